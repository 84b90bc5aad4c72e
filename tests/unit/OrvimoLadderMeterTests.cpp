/*
 * Checks the ladder meter first as plain arithmetic, from level to lit segments and from height to
 * segment height, and then as pixels of a rendered image. The paint tests share a fixture that
 * applies the theme and sets a size of 16 by 136. Each sets value, renders and samples the middle
 * column.
 */
#include "support/UiTestSupport.h"
#include "ui/OrvimoLadderMeter.h"
#include "ui/OrvimoLookAndFeel.h"
#include "ui/OrvimoPalette.h"

TEST (OrvimoLadderMeter, LightsThreeDecibelsPerSegmentFromMinus48)
{
    // Lit segments are (level + 48) / 3, held between 0 and 16: -24 gives 24 / 3 = 8.
    const std::pair<float, int> cases[] { { -100.0f, 0 }, { -48.0f, 0 }, { -45.0f, 1 }, { -24.0f, 8 },
                                          { -3.0f, 15 },  { 0.0f, 16 },  { 6.0f, 16 } };
    for (const auto& [level, lit] : cases)
        EXPECT_EQ (OrvimoLadderMeter::litSegments (level), lit) << level << " dBFS";
}

TEST (OrvimoLadderMeter, SegmentHeightLeavesRoomForFifteenGapsButNeverVanishes)
{
    // (136 - 15) / 16 is 7.56, cut to 7. At 20 px only 5 px are left for 16 segments, so the
    // minimum of 1 applies.
    EXPECT_EQ (OrvimoLadderMeter::segmentHeight (136), 7);
    EXPECT_EQ (OrvimoLadderMeter::segmentHeight (31), 1);
    EXPECT_EQ (OrvimoLadderMeter::segmentHeight (20), 1);
    EXPECT_EQ (OrvimoLadderMeter::segmentHeight (4), 1);
}

class LadderPaint : public ::testing::Test
{
protected:
    LadderPaint()
    {
        OrvimoThemeColours::apply (UiTest::productTheme());
        ladder.setSize (16, 136);
    }

    /** The colour in the middle of segment i (0 = bottom) of a 136 px ladder: 7 px segments, 1 px gaps. */
    juce::Colour segmentAt (const juce::Image& image, int i) const
    {
        // Segments repeat every 8 px from the bottom: segment 0 covers rows 129 to 135 and is read
        // at 132, segment 15 starts at row 9.
        const auto top = 136 + 1 - (i + 1) * 8;
        return UiTest::pixel (image, 8, top + 3);
    }

    OrvimoLadderMeter ladder;
};

TEST_F (LadderPaint, LitSegmentsFromTheBottomInAccentUnlitOnesFaint)
{
    ladder.value = -24.0f;
    const auto image = UiTest::render (ladder);
    UiTest::savePng (image, "ladder-minus-24");

    const auto unlit = juce::Colours::black.overlaidWith (OrvimoPalette::textDim.withAlpha (0.15f));
    for (int i = 0; i < 16; ++i)
    {
        const auto expected = i < 8 ? OrvimoThemeColours::accent : unlit;
        EXPECT_TRUE (UiTest::near (segmentAt (image, i), expected))
            << "segment " << i << ": " << UiTest::describe (segmentAt (image, i));
    }

    // The gaps between segments and the leftover rows at the top stay black.
    EXPECT_EQ (UiTest::pixel (image, 8, 136 - 8), juce::Colours::black);
    // 16 segments of 7 px and 15 gaps fill 127 rows, which leaves rows 0 to 8 empty.
    EXPECT_EQ (UiTest::pixel (image, 8, 2), juce::Colours::black);
}

TEST_F (LadderPaint, FullScaleShowsYellowThenRedAtTheTop)
{
    ladder.value = 0.0f;
    const auto image = UiTest::render (ladder);
    UiTest::savePng (image, "ladder-full-scale");

    EXPECT_TRUE (UiTest::near (segmentAt (image, 10), OrvimoThemeColours::accent));
    // At 3 dB each, segment 11 begins at -15 dBFS and segment 14, the first red one, at -6.
    for (int i : { 11, 12, 13 })
        EXPECT_TRUE (UiTest::near (segmentAt (image, i), juce::Colour (0xffffff00))) << "segment " << i;
    for (int i : { 14, 15 })
        EXPECT_TRUE (UiTest::near (segmentAt (image, i), OrvimoPalette::alertRed)) << "segment " << i;
}

TEST_F (LadderPaint, ShortLadderKeepsOnePixelSegmentsAndCutsThemAtItsTop)
{
    ladder.setSize (16, 20);
    ladder.value = 0.0f;
    const auto image = UiTest::render (ladder);
    EXPECT_FALSE (UiTest::firstPixelOutside (image).has_value());

    // 1 px segments every 2 px from the bottom: rows 19, 17, ... are lit, 18, 16, ... are gaps.
    EXPECT_TRUE (UiTest::near (UiTest::pixel (image, 8, 19), OrvimoThemeColours::accent));
    EXPECT_EQ (UiTest::pixel (image, 8, 18), juce::Colours::black);
    // Segment 9 sits on row 19 - 18 = 1. Segment 10 would fall on row -1, so it and those above
    // are cut off.
    EXPECT_TRUE (UiTest::near (UiTest::pixel (image, 8, 19 - 2 * 9), OrvimoThemeColours::accent)) << "segment 9";
}

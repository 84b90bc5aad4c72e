/*
 * Covers the spectrum display at two levels. SpectrumPainter's functions are called directly to
 * check the scale, the difference values, the plot geometry and the centred message. The paint
 * tests then render a ParlexSpectrumView and probe single pixels at positions computed with those
 * same functions, so a change in geometry moves the probes along with the drawing. Data goes in as
 * a SpectrumViewData record whose hasMix and hasRef flags decide which curves count, whatever the
 * band arrays contain.
 */
#include "support/UiTestSupport.h"
#include "ui/FormatMetric.h"
#include "ui/OrvimoLookAndFeel.h"
#include "ui/OrvimoPalette.h"
#include "ui/ParlexSpectrumView.h"
#include "ui/SpectrumPainter.h"

namespace
{
// Sets all bands to one level, so a test can then lift or lower single bands against a known
// background.
SpectrumBands flatBands (float level)
{
    SpectrumBands bands;
    bands.fill (level);
    return bands;
}

// hasRef keeps its default, so the reference takes no part in the scale or the drawing.
SpectrumViewData mixOnly (float level)
{
    SpectrumViewData data;
    data.hasMix = true;
    data.mixBands = flatBands (level);
    return data;
}
} // namespace

TEST (ParlexSpectrumView, ScaleTopSitsFiveToFifteenDecibelsAboveTheLoudestBand)
{
    // The top is the loudest band plus 5 dB, rounded up to the next value on a 10 dB grid that
    // ends in 5 (-25, -15, -5, 5). -20 + 5 is exactly -15 and stays there, while -19.9 + 5 is just
    // above it and moves up to -5.
    struct Case
    {
        float loudest;
        float expectedTop;
    };
    const Case cases[] {
        { -23.0f, -15.0f }, { -20.0f, -15.0f }, { -19.9f, -5.0f }, { 3.0f, 15.0f }, { -120.0f, -115.0f }
    };

    for (const auto& c : cases)
    {
        // The background of -130 lies below every level tried, so band 17 alone sets the scale,
        // even at -120.
        auto data = mixOnly (-130.0f);
        data.mixBands[17] = c.loudest;
        EXPECT_FLOAT_EQ (SpectrumPainter::scaleTop (data), c.expectedTop) << "loudest band " << c.loudest;
    }

    auto data = mixOnly (-23.0f);
    const auto top = SpectrumPainter::scaleTop (data);
    // The scale's labels come out as whole numbers; 50 dB below the top reads -65.
    EXPECT_EQ (formatMetric (top, 0, false), "-15");
    EXPECT_EQ (formatMetric (top - 50.0f, 0, false), "-65");
}

TEST (ParlexSpectrumView, ScaleCountsOffsetsAndOnlyTheCurvesDrawn)
{
    auto data = mixOnly (-40.0f);
    // -40 plus 20 gives -20, and the top lands on -15. Counting the undrawn reference at 0 dB
    // would have given 5.
    data.mixOffsetDb = 20.0f;
    data.refBands = flatBands (0.0f); // present in the record but not drawn
    EXPECT_FLOAT_EQ (SpectrumPainter::scaleTop (data), -15.0f);

    data.hasRef = true;
    // 0 minus 12 is -12, louder than the mix's -20, so the reference now sets the scale: -12 + 5
    // is -7, rounded up to -5.
    data.refOffsetDb = -12.0f;
    EXPECT_FLOAT_EQ (SpectrumPainter::scaleTop (data), -5.0f);
}

TEST (ParlexSpectrumView, DifferenceIsMixMinusReferenceWithOffsetsWithinTwelveDecibels)
{
    SpectrumViewData data;
    data.mixBands = flatBands (-30.0f);
    data.refBands = flatBands (-30.0f);
    data.mixBands[0] = -10.0f;
    data.mixBands[1] = -30.5f;
    data.refBands[2] = -5.0f;
    // Raises the reference to -29 in the flat bands, which is why equal bands such as band 3
    // differ by -1.
    data.refOffsetDb = 1.0f;

    // -10 minus -29 is 19, limited to 12.
    EXPECT_FLOAT_EQ (SpectrumPainter::bandDifference (data, 0), 12.0f);
    EXPECT_FLOAT_EQ (SpectrumPainter::bandDifference (data, 1), -1.5f);
    // -30 minus -4 is -26, limited to -12.
    EXPECT_FLOAT_EQ (SpectrumPainter::bandDifference (data, 2), -12.0f);
    EXPECT_FLOAT_EQ (SpectrumPainter::bandDifference (data, 3), -1.0f);

    // The limited value alone can't tell whether a band was cut, so that is asked separately.
    // Bands 0 and 2 go past the limit in opposite directions; band 1 at -1.5 does not.
    EXPECT_TRUE (SpectrumPainter::isDifferenceClipped (data, 0));
    EXPECT_FALSE (SpectrumPainter::isDifferenceClipped (data, 1));
    EXPECT_TRUE (SpectrumPainter::isDifferenceClipped (data, 2));
    data.mixBands[4] = -18.0f; // exactly +12 dB still fits the scale
    EXPECT_FALSE (SpectrumPainter::isDifferenceClipped (data, 4));
}

TEST (ParlexSpectrumView, PlotLeavesMarginsForLabelsAndShrinksToNothing)
{
    // The margins are 38 left, 24 top, 8 right and 26 bottom: 722 - 38 - 8 is 676 and 222 - 24 -
    // 26 is 172.
    EXPECT_EQ (SpectrumPainter::plotArea (722, 222), juce::Rectangle<float> (38.0f, 24.0f, 676.0f, 172.0f));
    // 46 is exactly the left and right margins together, so no width is left; one pixel more gives
    // a width of 1. The same holds for a height of 50.
    EXPECT_FLOAT_EQ (SpectrumPainter::plotArea (46, 222).getWidth(), 0.0f);
    EXPECT_FLOAT_EQ (SpectrumPainter::plotArea (47, 222).getWidth(), 1.0f);
    EXPECT_FLOAT_EQ (SpectrumPainter::plotArea (722, 50).getHeight(), 0.0f);
    EXPECT_TRUE (SpectrumPainter::plotArea (0, 0).isEmpty());

    const auto plot = SpectrumPainter::plotArea (722, 222);
    // The plot is split into 30 equal bands and x is a band's centre, hence the half: about 49.3
    // for band 0 and 702.7 for band 29.
    EXPECT_FLOAT_EQ (SpectrumPainter::bandX (plot, 0), 38.0f + 0.5f * 676.0f / 30.0f);
    EXPECT_FLOAT_EQ (SpectrumPainter::bandX (plot, 29), 38.0f + 29.5f * 676.0f / 30.0f);
}

TEST (ParlexSpectrumView, CentredMessageDependsOnWhatCanBeDrawn)
{
    SpectrumViewData data;
    EXPECT_EQ (SpectrumPainter::centredMessage (data, false),
               "REPRODUCI LA MEZCLA Y/O UNA REFERENCIA PARA VER EL ESPECTRO");
    data.hintText = "REPRODUCI PARA VER EL ESPECTRO EN TIEMPO REAL";
    // With neither curve present the hint is used in difference mode too, in place of the request
    // for both curves.
    EXPECT_EQ (SpectrumPainter::centredMessage (data, true), data.hintText);

    data.hasRef = true;
    // One curve is enough for the level display, so no message is needed; the difference display
    // still asks for the other one.
    EXPECT_EQ (SpectrumPainter::centredMessage (data, false), juce::String());
    EXPECT_EQ (SpectrumPainter::centredMessage (data, true), "HACEN FALTA LAS DOS CURVAS: MEZCLA Y REFERENCIA");
    data.hasMix = true;
    EXPECT_EQ (SpectrumPainter::centredMessage (data, true), juce::String());
}

//==============================================================================
class SpectrumPaint : public ::testing::Test
{
protected:
    SpectrumPaint()
    {
        view.setLookAndFeel (&lookAndFeel);
        view.setSize (722, 222);
    }

    ~SpectrumPaint() override { view.setLookAndFeel (nullptr); }

    // Truncates to the pixel that contains the point, so probes are kept a pixel or more away from
    // an edge that falls on a fraction.
    juce::Colour at (const juce::Image& image, float x, float y) const
    {
        return UiTest::pixel (image, (int) x, (int) y);
    }

    OrvimoLookAndFeel lookAndFeel { UiTest::productTheme() };
    ParlexSpectrumView view;
    // Must be computed from the same size as the view's, or the probes would miss what is drawn.
    const juce::Rectangle<float> plot = SpectrumPainter::plotArea (722, 222);
};

TEST_F (SpectrumPaint, DifferenceBarsRiseRedWhenTheMixIsLouderAndHangSoftWhenQuieter)
{
    SpectrumViewData data;
    data.hasMix = data.hasRef = true;
    data.mixBands = flatBands (-30.0f);
    data.refBands = flatBands (-30.0f);
    data.mixBands[5] = -10.0f;   // +20 dB, clamped to +12: a red bar up to the top of the plot
    data.mixBands[15] = -50.0f;  // -20 dB: a soft bar down to the bottom
    data.mixBands[10] = -30.5f;  // -0.5 dB: a short bar below the zero line
    data.mixBands[20] = -36.0f;  // -6 dB: halfway down
    data.mixBands[26] = -29.96f; // +0.04 dB: as good as equal, no bar
    data.mixBands[27] = -30.04f; // -0.04 dB: no bar either
    data.mixBands[28] = -29.7f;  // +0.3 dB: a short red bar above the zero line
    view.setData (data);
    view.showDifference = true;
    const auto image = UiTest::render (view);
    UiTest::savePng (image, "spectrum-difference");

    // The zero line is at 24 + 86 = 110, and 12 dB fill the 86 px on either side, so one dB is
    // about 7.2 px.
    const auto y0 = plot.getY() + plot.getHeight() / 2.0f;
    const auto perDb = plot.getHeight() / 2.0f / 12.0f;
    const auto red = OrvimoPalette::alertRed;
    const auto soft = OrvimoThemeColours::accentSoft;

    const auto x5 = SpectrumPainter::bandX (plot, 5);
    EXPECT_TRUE (UiTest::near (at (image, x5, plot.getY() + 10.0f), red));
    EXPECT_TRUE (UiTest::near (at (image, x5, y0 - 1.0f), red));
    EXPECT_FALSE (UiTest::near (at (image, x5, y0 + 3.0f), red)) << "a rising bar does not hang below the line";
    EXPECT_FALSE (UiTest::near (at (image, x5, plot.getY() - 2.0f), red)) << "clamped at +12 dB";

    const auto x10 = SpectrumPainter::bandX (plot, 10);
    // Half a dB is about 3.6 px, so the bar covers the first pixel below the line and has ended 2
    // px past that length.
    EXPECT_TRUE (UiTest::near (at (image, x10, y0 + 1.0f), soft)) << UiTest::describe (at (image, x10, y0 + 1.0f));
    EXPECT_FALSE (UiTest::near (at (image, x10, y0 - 2.0f), soft));
    EXPECT_FALSE (UiTest::near (at (image, x10, y0 + 0.5f * perDb + 2.0f), soft));

    const auto x20 = SpectrumPainter::bandX (plot, 20);
    // 6 dB is 43 px, so the bar ends at y = 153: one pixel before is still bar, two pixels after
    // is not.
    EXPECT_TRUE (UiTest::near (at (image, x20, y0 + 6.0f * perDb - 1.0f), soft));
    EXPECT_FALSE (UiTest::near (at (image, x20, y0 + 6.0f * perDb + 2.0f), soft));

    // Only the bars cut by the scale end in an arrow of the text colour.
    const auto x15 = SpectrumPainter::bandX (plot, 15);
    const auto text = OrvimoPalette::text;
    EXPECT_TRUE (UiTest::near (at (image, x5, plot.getY() + 2.0f), text)) << UiTest::describe (at (image, x5, plot.getY() + 2.0f));
    EXPECT_TRUE (UiTest::near (at (image, x15, plot.getBottom() - 2.0f), text));
    // Ten pixels up from the edge the arrow is over and the bar's own colour shows again.
    EXPECT_TRUE (UiTest::near (at (image, x15, plot.getBottom() - 10.0f), soft));
    // A bar that ends inside the scale keeps its colour right to the end.
    EXPECT_FALSE (UiTest::near (at (image, x20, y0 + 6.0f * perDb - 2.0f), text));

    // Bands within 0.05 dB of each other draw no bar; a small real difference draws a short one.
    for (const auto band : { 25, 26, 27 })
    {
        // Band 25 is exactly equal, while 26 and 27 are 0.04 dB off on either side; all three have
        // to look the same.
        const auto x = SpectrumPainter::bandX (plot, band);

        // Checks the zero line and the pixel above and below it, where even a very short bar would
        // show.
        for (const auto dy : { -1.0f, 0.0f, 1.0f })
        {
            EXPECT_FALSE (UiTest::near (at (image, x, y0 + dy), red)) << "band " << band << ", " << dy;
            EXPECT_FALSE (UiTest::near (at (image, x, y0 + dy), soft)) << "band " << band << ", " << dy;
        }
    }

    const auto x28 = SpectrumPainter::bandX (plot, 28);
    // 0.3 dB is about 2.2 px, so the probe at 1.5 px is inside the bar and the one at 4 px is
    // beyond it.
    EXPECT_TRUE (UiTest::near (at (image, x28, y0 - 1.5f), red)) << UiTest::describe (at (image, x28, y0 - 1.5f));
    EXPECT_FALSE (UiTest::near (at (image, x28, y0 - 4.0f), red));

    // Bars are 70 % of a band wide, centred on the band.
    const auto bandWidth = plot.getWidth() / 30.0f;
    // A 70 % bar reaches 0.35 of a band to either side of its centre; the probes at 0.3 and 0.4
    // lie just inside and just outside.
    EXPECT_TRUE (UiTest::near (at (image, x5 - 0.3f * bandWidth, y0 - 10.0f), red));
    EXPECT_FALSE (UiTest::near (at (image, x5 - 0.4f * bandWidth, y0 - 10.0f), red));
}

TEST_F (SpectrumPaint, DifferenceWithOneCurveDrawsNoBars)
{
    // Only the mix is present, so there is nothing to subtract from.
    auto data = mixOnly (-10.0f);
    view.setData (data);
    view.showDifference = true;
    const auto image = UiTest::render (view);
    UiTest::savePng (image, "spectrum-difference-one-curve");

    for (int k = 0; k < 30; ++k)
        EXPECT_FALSE (UiTest::near (at (image, SpectrumPainter::bandX (plot, k), plot.getY() + 20.0f),
                                    OrvimoPalette::alertRed));
}

TEST_F (SpectrumPaint, LevelCurvesFollowTheScaleAndQuietBandsSitOnTheBottomEdge)
{
    SpectrumViewData data;
    data.hasMix = data.hasRef = true;
    data.mixBands = flatBands (-23.0f); // top = -15: the mix lies 8 dB below the top edge
    // With the top at -15 the scale ends at -75, so -80 falls 5 dB below it and has to be held at
    // the edge.
    data.mixBands[15] = -80.0f;         // below the 60 dB scale
    data.refBands = flatBands (-45.0f);
    data.refBands[22] = spectrumSilenceDb;
    view.setData (data);
    const auto image = UiTest::render (view);
    UiTest::savePng (image, "spectrum-levels");

    const auto accent = OrvimoThemeColours::accent;
    // 8 of the 60 dB on 172 px put the mix about 23 px below the top, at roughly y = 47.
    const auto yMix = plot.getY() + 8.0f / 60.0f * plot.getHeight();
    const auto x5 = SpectrumPainter::bandX (plot, 5);
    EXPECT_TRUE (UiTest::near (at (image, x5, yMix), accent)) << UiTest::describe (at (image, x5, yMix));

    // The dip reaches down to the bottom edge (within the rounding of its corner) and no further.
    const auto x15 = SpectrumPainter::bandX (plot, 15);
    auto lowestAccent = -1;
    // Goes down the whole view, not just the plot, and keeps the last match, so a curve running
    // past the bottom edge would be noticed. If no pixel matches, -1 remains and the check fails.
    for (int y = 0; y < 222; ++y)
        if (UiTest::near (at (image, x15, (float) y), accent, 30))
            lowestAccent = y;
    EXPECT_NEAR (lowestAccent, plot.getBottom(), 4.0f);

    // The reference's silent band pulls its curve to the bottom edge too; the area under the
    // reference curve is shaded, above it the plot is bare.
    const auto x10 = SpectrumPainter::bandX (plot, 10);
    // -45 is 30 dB below the top, half the scale, so the reference runs at y = 110.
    const auto yRef = plot.getY() + 30.0f / 60.0f * plot.getHeight();
    // The shading is translucent, so the expected colour is the text colour at alpha 26 blended
    // over the plot background.
    const auto shade = OrvimoPalette::track.overlaidWith (OrvimoPalette::text.withAlpha ((juce::uint8) 26));
    EXPECT_TRUE (UiTest::near (at (image, x10 + 5.0f, yRef + 20.0f), shade))
        << UiTest::describe (at (image, x10 + 5.0f, yRef + 20.0f));
    // This point lies between the two curves, so it also shows that the area under the mix is not
    // filled.
    EXPECT_TRUE (UiTest::near (at (image, x10 + 5.0f, yRef - 20.0f), OrvimoPalette::track));
}

TEST_F (SpectrumPaint, BeforeTheFirstRefreshOnlyTheGridAndTheHintAreDrawn)
{
    // No data has been set, so the view paints its default record.
    const auto image = UiTest::render (view);
    UiTest::savePng (image, "spectrum-before-refresh");

    // Grid line of band 16 ("1k") over the plot, in textDim at alpha 46.
    const auto x16 = (float) (int) SpectrumPainter::bandX (plot, 16);
    const auto grid = OrvimoPalette::track.overlaidWith (OrvimoPalette::textDim.withAlpha ((juce::uint8) 46));
    EXPECT_TRUE (UiTest::near (at (image, x16, plot.getY() + 5.0f), grid))
        << UiTest::describe (at (image, x16, plot.getY() + 5.0f));

    // Covers every pixel of the view. The assertion ends the test at the first accent pixel,
    // rather than reporting one failure for each.
    for (int y = 0; y < 222; ++y)
        for (int x = 0; x < 722; ++x)
            ASSERT_FALSE (UiTest::near (UiTest::pixel (image, x, y), OrvimoThemeColours::accent, 30))
                << "no curve is drawn";
}

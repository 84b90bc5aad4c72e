/*
 * Tests a reference slot's button through its public state: flags and names go in, and status
 * text, tooltip, edge colour or rendered pixels come out. The first tests need no look and feel;
 * the painting ones share a fixture that supplies a look and feel and a fixed size. The order of
 * precedence is a recurring theme: an error beats loading in the text, while selection beats an
 * error in the outline. The last test covers how long file names are fitted into two lines.
 */
#include "support/UiTestSupport.h"
#include "ui/OrvimoLookAndFeel.h"
#include "ui/OrvimoPalette.h"
#include "ui/ParlexSlotButton.h"

TEST (ParlexSlotButton, StatusTextFollowsErrorThenLoadingThenTrack)
{
    // The three flags are independent, so several can be set at once and the text has to choose.
    struct Case
    {
        bool error, loading, track;
        const char* expected;
    };
    // The first row sets everything and the error wins; the second drops the error and loading
    // wins over the track. The last shows that a failure names its file even when no track is
    // loaded.
    const Case cases[] {
        { true, true, true, "ERROR AL CARGAR\nMix v3 final" },   { false, true, true, "CARGANDO..." },
        { false, false, true, "Mix v3 final" },                   { false, false, false, "vacio - click para cargar" },
        { true, false, false, "ERROR AL CARGAR\nMix v3 final" },
    };

    ParlexSlotButton button (0);
    button.displayName = "Mix v3 final";
    for (const auto& c : cases)
    {
        button.hasError = c.error;
        button.isLoading = c.loading;
        button.hasTrack = c.track;
        EXPECT_EQ (button.getStatusText(), juce::String (c.expected));
    }

    // With no name to show, the line break goes too, leaving a single line.
    button.displayName = {};
    button.hasError = true;
    EXPECT_EQ (button.getStatusText(), "ERROR AL CARGAR") << "a failure without a file name";
}

TEST (ParlexSlotButton, TipEndsWithTheFullPathOfTheSlotsFile)
{
    ParlexSlotButton button (0);
    button.setTooltip ("Reference slot 1");
    EXPECT_EQ (button.getTooltip(), "Reference slot 1") << "an empty slot names no file";

    // The path is joined on when the tip is asked for, below the text set with setTooltip.
    button.filePath = "/home/engineer/refs/Mix v3 final.wav";
    EXPECT_EQ (button.getTooltip(), "Reference slot 1\n/home/engineer/refs/Mix v3 final.wav");
}

TEST (ParlexSlotButton, EdgeIsAccentWhenSelectedRedAfterAFailureDimOtherwise)
{
    // No look and feel is created in this test, so the theme behind the accent colour is applied
    // directly.
    OrvimoThemeColours::apply (UiTest::productTheme());
    ParlexSlotButton button (4);
    EXPECT_EQ (button.getEdgeColour(), OrvimoPalette::textDim.withAlpha (0.5f));

    button.hasError = true;
    EXPECT_EQ (button.getEdgeColour(), OrvimoPalette::alertRed);

    // hasError is still set, so this also shows selection taking precedence over the red.
    button.isSelected = true;
    EXPECT_EQ (button.getEdgeColour(), OrvimoThemeColours::accent);
}

TEST (ParlexSlotButton, RightPressOnlyCallsItsHandler)
{
    ParlexSlotButton button (2);
    button.setSize (127, 46);
    button.setVisible (true);
    int rightClicks = 0;
    int clicks = 0;
    button.onRightClick = [&] { ++rightClicks; };
    button.onClick = [&] { ++clicks; };

    // Delivered through the component interface, as the framework does.
    juce::Component& target = button;
    const auto right = juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier);
    // The press and the release are both sent, because a click is only complete on release; the
    // right button must not trigger onClick at either point.
    target.mouseDown (UiTest::mouseAt (button, 60, 20, right));
    target.mouseUp (UiTest::mouseAt (button, 60, 20, right));
    EXPECT_EQ (rightClicks, 1);
    EXPECT_EQ (clicks, 0);
    // The press must not leave the button looking held down or toggled.
    EXPECT_EQ (button.getState(), juce::Button::buttonNormal);
    EXPECT_FALSE (button.getToggleState());

    const auto left = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);
    target.mouseDown (UiTest::mouseAt (button, 60, 20, left));
    target.mouseUp (UiTest::mouseAt (button, 60, 20, left));
    EXPECT_EQ (rightClicks, 1) << "a left press is left to the ordinary button handling";
}

// Supplies a themed button of 127 by 46. Tests that read fixed pixel positions depend on that
// size.
class SlotButtonPaint : public ::testing::Test
{
protected:
    SlotButtonPaint()
    {
        button.setLookAndFeel (&lookAndFeel);
        button.setSize (127, 46);
    }

    // Detaches the look and feel while both members still exist.
    ~SlotButtonPaint() override { button.setLookAndFeel (nullptr); }

    OrvimoLookAndFeel lookAndFeel { UiTest::productTheme() };
    ParlexSlotButton button { 4 };
};

TEST_F (SlotButtonPaint, OutlineShowsTheEdgeColour)
{
    button.hasError = true;
    const auto failed = UiTest::render (button);
    UiTest::savePng (failed, "slot-button-error");
    // Column 63 is the middle of the 127 px width and row 1 lies on the top outline, away from the
    // rounded corners, badge and text.
    EXPECT_TRUE (UiTest::near (UiTest::pixel (failed, 63, 1), OrvimoPalette::alertRed))
        << UiTest::describe (UiTest::pixel (failed, 63, 1));

    // The error flag stays on, so the accent has to replace the red.
    button.isSelected = true;
    button.hasTrack = true;
    button.displayName = "Reference";
    const auto selected = UiTest::render (button);
    UiTest::savePng (selected, "slot-button-selected");
    EXPECT_TRUE (UiTest::near (UiTest::pixel (selected, 63, 1), OrvimoThemeColours::accent))
        << UiTest::describe (UiTest::pixel (selected, 63, 1));
}

TEST_F (SlotButtonPaint, LongNamesStayRightOfTheNumberBadge)
{
    button.hasTrack = true;
    button.displayName = "An extremely long reference file name that needs two lines and then some more - master";
    const auto longName = UiTest::render (button);
    UiTest::savePng (longName, "slot-button-long-name");

    // Only the name changes between the two renders, so any other drawing cancels out in the
    // comparison.
    button.displayName = "Short";
    const auto shortName = UiTest::render (button);

    // Whatever differs between the two names is the status text; none of it may touch the badge.
    const auto badgeRight = 34; // the badge spans x = 1.5 to 33.5
    int differing = 0;
    for (int y = 0; y < 46; ++y)
        for (int x = 0; x < 127; ++x)
            if (UiTest::pixel (longName, x, y) != UiTest::pixel (shortName, x, y))
            {
                ++differing;
                // 34 is the first whole column to the right of the badge's edge at 33.5.
                EXPECT_GE (x, badgeRight) << "status text drawn over the badge at " << x << ", " << y;
            }
    // Guards against an empty comparison: if both renders were the same, the loop would check
    // nothing.
    EXPECT_GT (differing, 0);
}

TEST_F (SlotButtonPaint, LongFileNamesBreakAtPunctuationAndLoseTheirMiddleNotTheirExtension)
{
    // 105 px is a slot button's width at the smallest window.
    button.setSize (105, 46);
    button.hasTrack = true;

    struct Case
    {
        const char* name;
        const char* shown;
    };

    // A name that fits stays whole. Otherwise it breaks after an underscore, which stays on the
    // first line, or at a space, which is dropped. A name too long for two lines loses its middle
    // to "..." and keeps its end, so the extension can still be read.
    const Case cases[] {
        { "ref.opus", "ref.opus" },
        { "master_plus3_aac.opus", "master_plus3_\naac.opus" },
        { "Second Opinion.wav", "Second\nOpinion.wav" },
        { "An extremely long reference file name that needs more - master.flac",
          "An extremely lo\n... - master.flac" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        button.displayName = c.name;
        const auto shown = button.getStatusText();
        // Gives the font and area used for the status, so the widths are measured with the same
        // font as the drawn text.
        const auto status = button.getShownStatus();

        for (const auto& line : juce::StringArray::fromLines (shown))
            EXPECT_LE (status.font.getStringWidthFloat (line), status.area.getWidth()) << line;

        EXPECT_LE (juce::StringArray::fromLines (shown).size(), 2);
        // Holds for a broken or shortened name alike, since the extension sits at the end of the
        // last line.
        EXPECT_TRUE (shown.endsWith (juce::File (c.name).getFileExtension())) << shown;
        EXPECT_EQ (shown, c.shown);
    }

    UiTest::savePng (UiTest::render (button), "slot-button-long-name-shortened");
}

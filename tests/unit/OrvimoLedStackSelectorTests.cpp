/*
 * Drives an LED-style list selector with synthetic mouse events and rendered images. A pure
 * position-to-row function is checked by table. A fixture then releases the mouse at chosen
 * heights and collects every reported row, and a last test samples the painted LEDs. Theme colours
 * are static state, so the paint test installs them before rendering.
 */
#include "support/UiTestSupport.h"
#include "ui/OrvimoLedStackSelector.h"
#include "ui/OrvimoLookAndFeel.h"
#include "ui/OrvimoPalette.h"

#include <vector>

TEST (OrvimoLedStackSelector, RowUnderAPositionIsClampedToTheList)
{
    struct Case
    {
        int y, height, items, expectedRow;
    };
    const Case cases[] {
        { 0, 48, 2, 0 },   { 23, 48, 2, 0 },  { 24, 48, 2, 1 }, // 24 px rows
        { 200, 48, 2, 1 }, { -30, 48, 2, 0 },                   // beyond either end
        { 9, 10, 3, 2 },                                        // rows of 3 px leave a 1 px strip below the last
        { 3, 2, 4, 3 },                                         // rows shorter than a pixel still count as 1 px
    };

    // Row height is height / items, at least 1 px. For y 9 in 10 px with 3 items, 10 / 3 gives 3
    // px rows, 9 / 3 gives row 3, and clamping yields 2.
    for (const auto& c : cases)
        EXPECT_EQ (OrvimoLedStackSelector::rowAt (c.y, c.height, c.items), c.expectedRow)
            << "y " << c.y << " in " << c.height << " px with " << c.items << " items";
}

class LedStackInput : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Three items in 56 px make rows of 18 px, so y 25 and y 30 both fall in row 1.
        selector.setSize (110, 56);
        selector.setItems ({ "Stereo", "Mono", "Side" });
        selector.onChange = [this] (int row) { reported.push_back (row); };
    }

    void releaseAt (int y) { selector.mouseUp (UiTest::mouseAt (selector, 20, y)); }

    OrvimoLedStackSelector selector;
    std::vector<int> reported;
};

TEST_F (LedStackInput, ReleaseSelectsTheRowAndAlwaysReportsIt)
{
    releaseAt (25);
    EXPECT_EQ (selector.getSelectedIndex(), 1);

    // 500 clamps to row 2 and -4 to row 0, so releases beyond the edges still select and report.
    releaseAt (30);
    releaseAt (500);
    releaseAt (-4);
    EXPECT_EQ (reported, (std::vector<int> { 1, 1, 2, 0 })) << "an already selected row is reported again";
    EXPECT_EQ (selector.getSelectedIndex(), 0);
}

TEST_F (LedStackInput, PressAloneAndProgrammaticSelectionDoNotReport)
{
    // y 40 lies in row 2, so an index still at 0 shows that the press itself selects nothing.
    selector.mouseDown (UiTest::mouseAt (selector, 20, 40));
    EXPECT_EQ (selector.getSelectedIndex(), 0);

    selector.setSelectedIndex (2);
    EXPECT_EQ (selector.getSelectedIndex(), 2);
    EXPECT_TRUE (reported.empty());
}

TEST_F (LedStackInput, EmptySelectorIgnoresClicksAndPaintsNothing)
{
    selector.setItems ({});
    releaseAt (10);
    EXPECT_TRUE (reported.empty());
    EXPECT_EQ (selector.getSelectedIndex(), 0);

    const auto image = UiTest::render (selector);
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            ASSERT_EQ (image.getPixelAt (x, y).getAlpha(), 0);
}

TEST (OrvimoLedStackSelectorPaint, LightsOnlyTheSelectedRowsLed)
{
    OrvimoThemeColours::apply (UiTest::productTheme());
    OrvimoLedStackSelector selector;
    selector.setSize (110, 76);
    selector.setItems ({ "Full", "Low", "Mid", "High" });
    selector.setSelectedIndex (2);

    const auto image = UiTest::render (selector);
    UiTest::savePng (image, "led-stack-selector");

    // Rows of 19 px; the LED is the centre of the 19 px square at each row's left.
    for (int row = 0; row < 4; ++row)
    {
        // Row 2 is sampled at y = 2 * 19 + 9 = 47.
        const auto led = UiTest::pixel (image, 9, row * 19 + 9);
        const auto expected = row == 2 ? OrvimoThemeColours::accent : OrvimoPalette::textDim.withAlpha (0.4f);
        EXPECT_TRUE (UiTest::near (led, expected)) << "row " << row << ": " << UiTest::describe (led);
    }
}

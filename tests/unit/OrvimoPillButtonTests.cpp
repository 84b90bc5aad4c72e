/*
 * Renders a pill-shaped button in its idle, toggled, hovered and large-label states and compares
 * pixels with the palette. The fixture attaches a themed look to one button, and each test changes
 * that button's state before painting it.
 */
#include "support/UiTestSupport.h"
#include "ui/OrvimoLookAndFeel.h"
#include "ui/OrvimoPalette.h"
#include "ui/OrvimoPillButton.h"

class PillPaint : public ::testing::Test
{
protected:
    PillPaint()
    {
        pill.setLookAndFeel (&lookAndFeel);
        pill.setSize (90, 30);
    }

    ~PillPaint() override { pill.setLookAndFeel (nullptr); }

    /** A point of the face between the outline and the label. */
    juce::Colour face (const juce::Image& image) const { return UiTest::pixel (image, 4, 15); }

    // Declared before the button, so it is destroyed after it. The destructor body has detached
    // the two by then.
    OrvimoLookAndFeel lookAndFeel { UiTest::productTheme() };
    OrvimoPillButton pill { "PLAY" };
};

TEST_F (PillPaint, FaceIsLitWhileToggledOn)
{
    const auto off = UiTest::render (pill);
    UiTest::savePng (off, "pill-off");
    EXPECT_TRUE (UiTest::near (face (off), OrvimoPalette::panel)) << UiTest::describe (face (off));

    pill.setToggleState (true, juce::dontSendNotification);
    const auto on = UiTest::render (pill);
    UiTest::savePng (on, "pill-on");
    // The lit face is translucent accent, so its alpha is part of what is compared.
    EXPECT_TRUE (UiTest::near (face (on), OrvimoThemeColours::accent.withAlpha (0.16f)))
        << UiTest::describe (face (on));
}

TEST_F (PillPaint, HoverBrightensTheIdleFace)
{
    juce::Image image (juce::Image::ARGB, 90, 30, true, juce::SoftwareImageType());
    juce::Graphics g (image);
    // Painting directly with the hover flag set avoids having to simulate a pointer.
    pill.paintButton (g, true, false);
    EXPECT_TRUE (UiTest::near (image.getPixelAt (4, 15), OrvimoPalette::panel.brighter (0.15f)));
}

TEST_F (PillPaint, LargeLabelCoversMoreOfTheFace)
{
    // Counts pixels close to the text colour as a measure of label size. The wide tolerance of 60
    // also accepts pixels somewhat off that colour.
    const auto countLabelPixels = [this]
    {
        const auto image = UiTest::render (pill);
        int count = 0;
        for (int y = 0; y < 62; ++y)
            for (int x = 0; x < 150; ++x)
                if (UiTest::near (UiTest::pixel (image, x, y), OrvimoPalette::text, 60))
                    ++count;
        return count;
    };

    pill.setButtonText ("B");
    pill.setSize (150, 62);
    const auto normal = countLabelPixels();
    pill.isLarge = true;
    const auto large = countLabelPixels();
    EXPECT_GT (normal, 0);
    // Demands over one and a half times the area: a normal count of 100 would need more than 150.
    EXPECT_GT (large, normal * 3 / 2);
    UiTest::savePng (UiTest::render (pill), "pill-large");
}

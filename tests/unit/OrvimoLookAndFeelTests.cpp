/*
 * Checks the shared look through its fonts, theme colours, tooltip geometry and the pixels it
 * paints on stock controls. Tests attach the fixture's look to a control, render it to an image,
 * compare sampled pixels with the palette, and detach the look again. Constructing a look also
 * overwrites the static theme colours, so a test that builds one with another theme has to put the
 * product theme back.
 */
#include "support/UiTestSupport.h"
#include "ui/OrvimoLookAndFeel.h"
#include "ui/OrvimoPalette.h"
#include "ui/OrvimoPanelDrawing.h"

#include <functional>

namespace
{
// Each test gets a fresh look, and building it installs the product theme, so a test starts from
// known colours whatever ran before.
class LookAndFeelTest : public ::testing::Test
{
protected:
    OrvimoLookAndFeel lookAndFeel { UiTest::productTheme() };
};

/** The first row above maxRow in column x whose pixel has the hue of colour and at least minAlpha. */
std::optional<int> rowOfColourInColumn (const juce::Image& image, int x, juce::Colour colour, int minAlpha, int maxRow)
{
    // Alpha is judged first and then forced to 255, so a translucent pixel can still match on its
    // colour alone, within a tolerance of 4.
    for (int y = 0; y < maxRow; ++y)
    {
        const auto c = UiTest::pixel (image, x, y);
        if (c.getAlpha() >= minAlpha && UiTest::near (c.withAlpha ((juce::uint8) 255), colour, 4))
            return y;
    }
    return std::nullopt;
}
} // namespace

TEST_F (LookAndFeelTest, EmbeddedFacesAreLoaded)
{
    EXPECT_EQ (lookAndFeel.getUIFont (15.0f, false).getTypefaceName(), "Chakra Petch");
    EXPECT_EQ (lookAndFeel.getUIFont (15.0f, true).getTypefaceName(), "Chakra Petch");
    EXPECT_EQ (lookAndFeel.getUIFont (15.0f, true).getTypefaceStyle(), "Bold");
    EXPECT_EQ (lookAndFeel.getDisplayFont (18.0f).getTypefaceName(), "VT323");
    EXPECT_FLOAT_EQ (lookAndFeel.getDisplayFont (18.0f).getHeight(), 18.0f);
}

TEST_F (LookAndFeelTest, AccentedSpanishTextUsesRealGlyphsOfTheEmbeddedFaces)
{
    const auto text = juce::String::fromUTF8 ("Cargá");
    ASSERT_EQ (text.length(), 5) << "the literal must decode as UTF-8, not as Latin-1 mojibake";

    for (const auto& font : { lookAndFeel.getUIFont (40.0f, false), lookAndFeel.getDisplayFont (40.0f) })
    {
        juce::GlyphArrangement glyphs;
        // The extra plain "a" lands at index 5, right after the accented letter at index 4, so
        // both outlines come from the same font, size and baseline.
        glyphs.addLineOfText (font, text + "a", 0.0f, 0.0f);
        ASSERT_EQ (glyphs.getNumGlyphs(), 6);
        EXPECT_EQ (glyphs.getGlyph (4).getCharacter(), (juce::juce_wchar) 0xe1);

        // The accent makes the glyph reach higher than the plain letter; a missing glyph
        // would fall back to an empty or box shape of a different size.
        const auto outline = [&glyphs] (int index)
        {
            juce::Path path;
            glyphs.getGlyph (index).createPath (path);
            return path.getBounds();
        };
        const auto accented = outline (4);
        const auto plain = outline (5);
        // y grows downwards, so a smaller top means a taller glyph. The bottoms and widths must
        // still agree, which a substituted box shape would be unlikely to satisfy.
        EXPECT_LT (accented.getY(), plain.getY() - 2.0f) << font.getTypefaceName();
        EXPECT_NEAR (accented.getBottom(), plain.getBottom(), 1.0f) << font.getTypefaceName();
        EXPECT_NEAR (accented.getWidth(), plain.getWidth(), 2.0f) << font.getTypefaceName();
    }
}

TEST_F (LookAndFeelTest, FontsFallBackToTheDefaultFaceOutsideTheLook)
{
    // With no look attached, the component resolves to JUCE's default one. The font helpers must
    // cope with that and still honour the requested height.
    juce::Component plain;
    EXPECT_NE (OrvimoLookAndFeel::displayFontFor (plain, 14.0f).getTypefaceName(), "VT323");
    EXPECT_FLOAT_EQ (OrvimoLookAndFeel::displayFontFor (plain, 14.0f).getHeight(), 14.0f);

    plain.setLookAndFeel (&lookAndFeel);
    EXPECT_EQ (OrvimoLookAndFeel::displayFontFor (plain, 14.0f).getTypefaceName(), "VT323");
    EXPECT_EQ (OrvimoLookAndFeel::uiFontFor (plain, 13.0f, false).getTypefaceName(), "Chakra Petch");
    // A look must not be destroyed while a component still uses it, so the tests detach it
    // explicitly before they end.
    plain.setLookAndFeel (nullptr);

    // A null typeface is accepted too, and the height is kept.
    EXPECT_FLOAT_EQ (OrvimoLookAndFeel::makeFont (nullptr, 11.0f).getHeight(), 11.0f);
}

TEST_F (LookAndFeelTest, ConstructionInstallsTheThemeForEveryWidgetAndItOutlivesTheLook)
{
    // Three colours chosen to differ from one another, so mixed-up theme fields would show.
    const OrvimoTheme other { juce::Colour (0xff112233), juce::Colour (0xff445566), juce::Colour (0xff778899) };
    {
        // The inner scope destroys this look before the accent is read again below, which proves
        // that the installed colours are not tied to its lifetime.
        const OrvimoLookAndFeel second (other);
        EXPECT_EQ (OrvimoThemeColours::accent, other.accent);
        EXPECT_EQ (OrvimoThemeColours::accentDeep, other.accentDeep);
        EXPECT_EQ (OrvimoThemeColours::accentSoft, other.accentSoft);
        EXPECT_EQ (second.findColour (juce::PopupMenu::highlightedBackgroundColourId), other.accentDeep);
    }
    EXPECT_EQ (OrvimoThemeColours::accent, other.accent);

    // The static colours would otherwise leak into later tests in the same process. The first look
    // still answers with its own colours afterwards.
    OrvimoThemeColours::apply (UiTest::productTheme());
    EXPECT_EQ (lookAndFeel.findColour (juce::TextButton::textColourOnId), OrvimoPalette::background);
    EXPECT_EQ (lookAndFeel.findColour (juce::Slider::textBoxOutlineColourId), OrvimoPalette::textDim);
}

TEST (OrvimoLookAndFeelTooltip, OpensAwayFromTheNearestCornerAndStaysInside)
{
    const juce::Rectangle<int> screen (0, 0, 1000, 800);
    struct Case
    {
        juce::Point<int> pointer;
        juce::Rectangle<int> parent;
        juce::Rectangle<int> expected;
    };
    // The side is chosen separately for each axis, from the half of the area that holds the
    // pointer. For pointer (900, 700) and a 200 x 50 box, x is 900 - 12 - 200 = 688 and y is 700 -
    // 6 - 50 = 644. In the last case x would be 100 + 24 = 124, but the box must end by 250, so it
    // moves back to 50.
    const Case cases[] {
        // Top-left quarter: 24 px right of and 8 px below the pointer.
        { { 100, 100 }, screen, { 124, 108, 200, 50 } },
        // Bottom-right quarter: above and to the left, 12 px and 6 px away.
        { { 900, 700 }, screen, { 688, 644, 200, 50 } },
        // Right of the centre but high up: left of the pointer, below it.
        { { 990, 10 }, screen, { 778, 18, 200, 50 } },
        // Too close to the right edge of a small area: pushed back inside it.
        { { 100, 20 }, { 0, 0, 250, 200 }, { 50, 28, 200, 50 } },
    };

    for (const auto& c : cases)
        EXPECT_EQ (OrvimoLookAndFeel::placeTooltip (c.pointer, c.parent, 200, 50), c.expected)
            << "pointer " << c.pointer.toString();
}

TEST_F (LookAndFeelTest, TooltipBoxWrapsLongTextsWithinItsMaximumWidth)
{
    // The pointer at (10, 10) is in the top-left quarter, so both tips open to the right and
    // below, at (10 + 24, 10 + 8) = (34, 18).
    const juce::Rectangle<int> screen (0, 0, 1920, 1200);
    const auto shortTip = lookAndFeel.getTooltipBounds ("Answer: X is A.", { 10, 10 }, screen);
    const auto longTip = lookAndFeel.getTooltipBounds (
        "Finds the stretch of the reference that best matches (in tonal balance and level) the last seconds of your "
        "mix, and jumps there. Play your mix for about 5 seconds first.",
        { 10, 10 }, screen);

    EXPECT_EQ (shortTip.getPosition(), juce::Point<int> (34, 18));
    EXPECT_LT (shortTip.getWidth(), longTip.getWidth());
    EXPECT_LE (longTip.getWidth(), 340 + 20);
    EXPECT_GT (longTip.getHeight(), 2 * shortTip.getHeight() - 14) << "the long tip wraps over several lines";
}

TEST (OrvimoLookAndFeelRecordLed, PulsesBetweenFaintAndFull)
{
    // The extremes start swapped, so the first sample already replaces them where needed.
    auto lowest = 1.0f;
    auto highest = 0.0f;
    // 840 samples at 5 ms steps. The sampling may just miss the exact peak or trough, hence the
    // tolerance of 0.01 on both ends.
    for (double ms = 0.0; ms < 4200.0; ms += 5.0)
    {
        lowest = juce::jmin (lowest, OrvimoLookAndFeel::recordLedAlpha (ms));
        highest = juce::jmax (highest, OrvimoLookAndFeel::recordLedAlpha (ms));
    }
    EXPECT_NEAR (lowest, 0.1f, 0.01f);
    EXPECT_NEAR (highest, 1.0f, 0.01f);
}

TEST_F (LookAndFeelTest, ToggleShowsSteadyGreyLedWhenBypassedAndRedLedWhenRecording)
{
    juce::ToggleButton toggle ("ignored text");
    toggle.setLookAndFeel (&lookAndFeel);
    toggle.setSize (110, 38);

    // The on state stands for bypass and the off state for recording, so the red LED belongs to an
    // untoggled button.
    toggle.setToggleState (true, juce::dontSendNotification);
    const auto bypassed = UiTest::render (toggle);
    EXPECT_TRUE (UiTest::near (UiTest::pixel (bypassed, 19, 19), OrvimoPalette::textDim))
        << UiTest::describe (UiTest::pixel (bypassed, 19, 19));
    UiTest::savePng (bypassed, "toggle-bypass");

    toggle.setToggleState (false, juce::dontSendNotification);
    const auto recording = UiTest::render (toggle);
    const auto led = UiTest::pixel (recording, 19, 19);
    // Stops the test before the division below if the LED is missing. It also bounds the
    // tolerance: at the minimum alpha of 0.09 it is ceil (3 / 0.09) = 34, while at full alpha it
    // is 3.
    ASSERT_GE (led.getFloatAlpha(), 0.09f);
    // The LED pulses; at its faintest the stored (premultiplied) colour keeps only a few
    // levels per channel, so the tolerance grows as the alpha falls.
    EXPECT_TRUE (UiTest::near (led.withAlpha ((juce::uint8) 255), OrvimoPalette::alertRed,
                               (int) std::ceil (3.0f / led.getFloatAlpha())))
        << UiTest::describe (led);
    UiTest::savePng (recording, "toggle-rec");

    toggle.setLookAndFeel (nullptr);
}

TEST_F (LookAndFeelTest, FaderFillRunsFromTheZeroMarkToTheThumb)
{
    // Without a text box the track can use the component's whole height.
    juce::Slider fader (juce::Slider::LinearVertical, juce::Slider::NoTextBox);
    fader.setLookAndFeel (&lookAndFeel);
    fader.setSize (94, 136);
    fader.setRange (-24.0, 12.0);
    const auto trackX = fader.getWidth() / 2;

    // Tells whether a row of the centre column shows bare track. Returning an AssertionResult lets
    // a failed expectation print the row and the colour found there.
    const auto isTrack = [&] (const juce::Image& image, float y)
    {
        const auto colour = UiTest::pixel (image, trackX, (int) y);
        return testing::AssertionResult (UiTest::near (colour, OrvimoPalette::track, 6))
               << "row " << y << ": " << UiTest::describe (colour);
    };

    // One value on each side of zero, because the fill has to run upwards for the first and
    // downwards for the second.
    for (const auto value : { 4.0, -15.0 })
    {
        SCOPED_TRACE (value);
        fader.setValue (value);
        const auto image = UiTest::render (fader);
        // Both positions come from the slider itself, so the samples follow its layout instead of
        // fixed pixel rows.
        const auto zero = fader.getPositionOfValue (0.0);
        const auto thumb = fader.getPositionOfValue (value);
        // Larger values sit higher, at smaller y. At 4.0 the thumb is above the mark and the
        // direction is +1; at -15.0 it is below and the direction is -1. The same four checks then
        // serve both cases.
        const auto towardsZero = zero > thumb ? 1.0f : -1.0f;

        EXPECT_FALSE (isTrack (image, (zero + thumb) / 2.0f)) << "filled between the mark and the thumb";
        // 9 px from the thumb's centre on the zero side, the fill must already show, so there is
        // no gap of bare track next to the thumb.
        EXPECT_FALSE (isTrack (image, thumb + towardsZero * 9.0f));
        EXPECT_TRUE (isTrack (image, zero + towardsZero * 4.0f)) << "not filled beyond the mark";
        EXPECT_TRUE (isTrack (image, thumb - towardsZero * 13.0f)) << "not filled beyond the thumb and its shadow";
        UiTest::savePng (image, value > 0.0 ? "fader-fill-above-zero" : "fader-fill-below-zero");
    }

    fader.setLookAndFeel (nullptr);
}

TEST_F (LookAndFeelTest, FaderDrawsAZeroMarkOnlyWhenItsRangeStraddlesZero)
{
    juce::Slider fader (juce::Slider::LinearVertical, juce::Slider::NoTextBox);
    fader.setLookAndFeel (&lookAndFeel);
    fader.setSize (94, 136);
    const auto markColour = OrvimoPalette::textDim;
    // The thumb rests at the bottom in both cases; only rows above it are searched.
    const auto rowsAboveThumb = 105;

    // Zero is the middle of this range, so the mark is expected near row 136 / 2 = 68, well above
    // the thumb at the bottom.
    fader.setRange (-12.0, 12.0);
    fader.setValue (-12.0);
    const auto straddling = UiTest::render (fader);
    UiTest::savePng (straddling, "fader-zero-mark");
    // Column 2 is close to the left edge, far from the track at x 47, so neither track nor fill
    // can be taken for the mark.
    const auto markRow = rowOfColourInColumn (straddling, 2, markColour, 100, rowsAboveThumb);
    // Must be fatal, because the optional is dereferenced on the next line.
    ASSERT_TRUE (markRow.has_value());
    EXPECT_NEAR (*markRow, 136 / 2, 3);

    // Here zero is the lower end of the range rather than inside it, so no mark may appear.
    fader.setRange (0.0, 10.0);
    fader.setValue (0.0);
    EXPECT_FALSE (rowOfColourInColumn (UiTest::render (fader), 2, markColour, 100, rowsAboveThumb).has_value());

    fader.setLookAndFeel (nullptr);
}

TEST_F (LookAndFeelTest, StockControlsOfZeroSizeDrawNothing)
{
    juce::ToggleButton toggle;
    juce::TextButton textButton ("RESET");
    juce::ComboBox comboBox;
    juce::Slider fader (juce::Slider::LinearVertical, juce::Slider::NoTextBox);
    juce::Slider knob (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
    knob.setRange (-12.0, 12.0);
    fader.setRange (-24.0, 12.0);

    // Each control is attached, rendered and detached in turn, so none of them holds the look when
    // the loop ends.
    for (juce::Component* control :
         std::initializer_list<juce::Component*> { &toggle, &textButton, &comboBox, &fader, &knob })
    {
        control->setLookAndFeel (&lookAndFeel);
        control->setSize (0, 0);
        EXPECT_FALSE (UiTest::firstPixelOutside (UiTest::render (*control)).has_value());
        control->setLookAndFeel (nullptr);
    }

    // These functions are called directly, without a component to clip them. The canvas starts
    // transparent and is larger than the empty areas, so any stray drawing would leave a pixel
    // with non-zero alpha.
    juce::Image image (juce::Image::ARGB, 8, 8, true, juce::SoftwareImageType());
    juce::Graphics g (image);
    lookAndFeel.drawTooltip (g, "tip", 0, 0);
    drawPanel (g, {}, 14.0f);
    drawSection (g, {}, true, 8.0f);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            ASSERT_EQ (image.getPixelAt (x, y).getAlpha(), 0);
}

TEST_F (LookAndFeelTest, RendersAGalleryOfStockControlsAndPanelDrawing)
{
    juce::Component gallery;
    gallery.setSize (560, 300);
    gallery.setLookAndFeel (&lookAndFeel);

    juce::Slider fader (juce::Slider::LinearVertical, juce::Slider::TextBoxBelow);
    fader.setRange (-24.0, 12.0, 0.1);
    fader.setValue (-6.0);
    fader.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 56, 18);
    fader.setBounds (300, 30, 94, 160);

    juce::Slider knob (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::TextBoxBelow);
    knob.setRange (-12.0, 12.0, 0.1);
    knob.setValue (4.5);
    knob.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 70, 18);
    knob.setBounds (410, 30, 110, 160);

    juce::ComboBox combo;
    combo.addItem ("Mezcla del DAW", 1);
    combo.addItem (juce::String::fromUTF8 ("Cargá 1: (vacio)"), 2);
    combo.setSelectedId (2, juce::dontSendNotification);
    combo.setBounds (40, 40, 220, 30);

    juce::TextButton button ("RESET");
    button.setBounds (40, 90, 100, 30);

    juce::ToggleButton toggle;
    toggle.setBounds (150, 90, 110, 38);

    juce::Label label ({}, juce::String::fromUTF8 ("[ SEÑAL Y TONO: Cargá ]"));
    label.setBounds (40, 140, 240, 24);

    // The gallery does not own its children. They are locals declared after it, so they are
    // destroyed first and remove themselves from it.
    for (auto* child : std::initializer_list<juce::Component*> { &fader, &knob, &combo, &button, &toggle, &label })
        gallery.addAndMakeVisible (child);

    juce::Image image (juce::Image::ARGB, 560, 300, true, juce::SoftwareImageType());
    {
        // The panel decoration goes down first, because the gallery's children are painted over
        // it. The scope ends the graphics context before the image is saved and sampled.
        juce::Graphics g (image);
        const auto whole = gallery.getLocalBounds().toFloat();
        drawPanel (g, whole, 14.0f);
        drawRails (g, whole);
        drawScrews (g, whole, 12.0f);
        drawSection (g, { 30.0f, 30.0f, 250.0f, 150.0f }, false, 8.0f);
        drawSection (g, { 290.0f, 20.0f, 240.0f, 180.0f }, true, 8.0f);
        gallery.paintEntireComponent (g, false);
        // drawTooltip takes just a size and draws from the origin, so the origin is moved to place
        // it. This comes last because it shifts everything drawn afterwards.
        g.setOrigin ({ 40, 220 });
        lookAndFeel.drawTooltip (g, "Answer: X is A.", 130, 30);
    }
    UiTest::savePng (image, "look-and-feel-gallery");

    // The text button face is panel-coloured with a textDim frame; the combo arrow is the accent.
    EXPECT_TRUE (UiTest::near (image.getPixelAt (44, 94), OrvimoPalette::panel));
    // The button's bounds start at (40, 90). x 40 is its left frame column, while (44, 94) above
    // lies 4 px inside, clear of the frame.
    EXPECT_TRUE (UiTest::near (image.getPixelAt (40, 100), OrvimoPalette::textDim));

    gallery.setLookAndFeel (nullptr);
}

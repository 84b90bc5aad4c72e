#pragma once

#include "ui/OrvimoTheme.h"
#include "ui/OrvimoTypefaces.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** The dark rack-hardware style of the editor: palette colour IDs, the embedded fonts and
    the drawing of buttons, toggles, combo boxes, sliders and tooltips.

    Constructing one also makes its theme the process-wide accent theme (OrvimoThemeColours).
*/
class OrvimoLookAndFeel : public juce::LookAndFeel_V4
{
public:
    explicit OrvimoLookAndFeel (const OrvimoTheme& theme);
    ~OrvimoLookAndFeel() override = default;

    /** How much larger than their design size texts are drawn: 1 up to the window's default
        size; a larger window grows its texts, and the rows that hold them, up to a limit. */
    void setTextScale (float newScale) noexcept { textScale = newScale; }
    float getTextScale() const noexcept { return textScale; }

    /** The text scale of the component's look-and-feel when it is an OrvimoLookAndFeel, else 1. */
    static float textScaleFor (const juce::Component& component);

    /** The "Chakra Petch" face, regular or bold, at a height in pixels times the text scale. */
    juce::Font getUIFont (float height, bool bold) const;

    /** The "VT323" pixel face at a height in pixels times the text scale. */
    juce::Font getDisplayFont (float height) const;

    /** A font of the typeface at height; the default face when the typeface is null. */
    static juce::Font makeFont (const juce::Typeface::Ptr& typeface, float height);

    /** The UI face of the component's look-and-feel when it is an OrvimoLookAndFeel,
        otherwise the default face, at height. */
    static juce::Font uiFontFor (const juce::Component& component, float height, bool bold);

    /** The pixel face of the component's look-and-feel when it is an OrvimoLookAndFeel,
        otherwise the default face, at height. */
    static juce::Font displayFontFor (const juce::Component& component, float height);

    /** Where a tooltip of size w × h opens for a pointer at screenPos: left of the pointer when
        it is right of the area's centre, above it when it is below the centre, and always
        kept within parentArea. */
    static juce::Rectangle<int> placeTooltip (juce::Point<int> screenPos, juce::Rectangle<int> parentArea, int w,
                                              int h);

    /** Opacity of the pulsing record LED at a millisecond counter value. */
    static float recordLedAlpha (double milliseconds);

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    void drawToggleButton (juce::Graphics&, juce::ToggleButton&, bool shouldDrawButtonAsHighlighted,
                           bool shouldDrawButtonAsDown) override;

    void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown, int buttonX, int buttonY, int buttonW,
                       int buttonH, juce::ComboBox&) override;
    juce::Font getComboBoxFont (juce::ComboBox&) override;

    juce::Font getLabelFont (juce::Label&) override;

    void drawLinearSlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos, float minSliderPos,
                           float maxSliderPos, juce::Slider::SliderStyle, juce::Slider&) override;
    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPosProportional,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;

    juce::Rectangle<int> getTooltipBounds (const juce::String& tipText, juce::Point<int> screenPos,
                                           juce::Rectangle<int> parentArea) override;
    void drawTooltip (juce::Graphics&, const juce::String& text, int width, int height) override;

private:
    static void drawFader (juce::Graphics& g, juce::Rectangle<float> area, float sliderPos, float zeroPosition,
                           bool zeroMark, bool hot);
    static juce::TextLayout layoutTooltipText (const juce::String& text, juce::Colour colour);
    void setPaletteColours();

    juce::SharedResourcePointer<OrvimoTypefaces> typefaces;
    float textScale = 1.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OrvimoLookAndFeel)
};

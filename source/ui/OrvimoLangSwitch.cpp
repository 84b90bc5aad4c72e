#include "ui/OrvimoLangSwitch.h"

#include "ui/ClippedText.h"
#include "ui/OrvimoLookAndFeel.h"
#include "ui/OrvimoPalette.h"

OrvimoLangSwitch::OrvimoLangSwitch (const juce::String& name)
    : juce::Button (name)
{
}

void OrvimoLangSwitch::setShownLanguage (int language)
{
    if (language == shownLanguage)
        return;

    shownLanguage = language;
    repaint();
}

juce::Colour OrvimoLangSwitch::hoverFace (juce::Colour face)
{
    // Keeps about 87 % of the distance to white: a channel of 100 becomes 255 - 155 × 0.8696 =
    // 120.2, cut to 120.
    const auto lighten = [] (juce::uint8 c) { return (juce::uint8) (int) (255.0f - (255.0f - c) * 0.86956525f); };
    return juce::Colour (lighten (face.getRed()), lighten (face.getGreen()), lighten (face.getBlue()), face.getAlpha());
}

void OrvimoLangSwitch::paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool)
{
    const auto box = juce::Rectangle<float> (1.0f, 1.0f, (float) juce::jmax (getWidth() - 2, 0),
                                             (float) juce::jmax (getHeight() - 2, 0));
    if (box.isEmpty())
        return;

    g.setColour (shouldDrawButtonAsHighlighted ? hoverFace (OrvimoPalette::panel) : OrvimoPalette::panel);
    g.fillRoundedRectangle (box, 4.0f);

    // uiFontFor has a fallback of its own, but at the height passed in; testing the type here
    // gives the default face 12 instead of 13.
    if (dynamic_cast<const OrvimoLookAndFeel*> (&getLookAndFeel()) != nullptr)
        g.setFont (OrvimoLookAndFeel::uiFontFor (*this, 13.0f, false));
    else
        g.setFont (juce::Font (12.0f));

    const auto w = box.getWidth();
    const auto h = box.getHeight();
    // With a switch 62 px wide, box is 60 wide: EN covers x 1 to 31 and ES 31 to 61.
    const auto half = juce::jmin (w, w * 0.5f);
    paintSegment (g, "EN", { 1.0f, 1.0f, half, h },
                  { 2.5f, 2.5f, juce::jmax (half - 3.0f, 0.0f), juce::jmax (h - 3.0f, 0.0f) }, shownLanguage == 0);
    paintSegment (g, "ES", { 1.0f + half, 1.0f, w - half, h },
                  { 1.0f + half + 1.5f, 2.5f, juce::jmax (w - half - 3.0f, 0.0f), juce::jmax (h - 3.0f, 0.0f) },
                  shownLanguage == 1);

    g.setColour (OrvimoPalette::textDim.withAlpha ((juce::uint8) 0x8c));
    g.drawRoundedRectangle (box, 4.0f, 1.0f);
}

void OrvimoLangSwitch::paintSegment (juce::Graphics& g, const juce::String& caption, juce::Rectangle<float> half,
                                     juce::Rectangle<float> highlight, bool shown) const
{
    if (shown)
    {
        g.setColour (OrvimoThemeColours::accent.withAlpha ((juce::uint8) 0x38));
        g.fillRoundedRectangle (highlight, 3.0f);
    }

    g.setColour (shown ? OrvimoThemeColours::accent : OrvimoPalette::textDim);
    drawClippedText (g, caption, half, juce::Justification::centred, getLocalBounds());
}

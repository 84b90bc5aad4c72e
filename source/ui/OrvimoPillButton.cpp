#include "ui/OrvimoPillButton.h"

#include "ui/ClippedText.h"
#include "ui/OrvimoLookAndFeel.h"
#include "ui/OrvimoPalette.h"

OrvimoPillButton::OrvimoPillButton (const juce::String& caption)
    : juce::Button (caption)
{
}

void OrvimoPillButton::paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    // The 1 px inset makes room for the outline: at 1.6 px wide it reaches 0.8 px beyond r, still
    // within the bounds.
    const auto r = getLocalBounds().toFloat().reduced (1.0f);
    if (r.isEmpty())
        return;

    const bool on = getToggleState();
    if (on)
        g.setColour (OrvimoThemeColours::accent.withAlpha (0.16f));
    else
        g.setColour (shouldDrawButtonAsHighlighted ? OrvimoPalette::panel.brighter (0.15f) : OrvimoPalette::panel);
    g.fillRoundedRectangle (r, 5.0f);

    if (on)
        g.setColour (OrvimoThemeColours::accent);
    else
        g.setColour (OrvimoPalette::textDim.withAlpha (shouldDrawButtonAsDown ? 1.0f : 0.55f));
    g.drawRoundedRectangle (r, 5.0f, on ? 1.6f : 1.0f);

    const auto caption = getShownText();
    g.setFont (caption.font);
    g.setColour (on ? OrvimoThemeColours::accent : OrvimoPalette::text);
    drawClippedText (g, caption.text, caption.area, juce::Justification::centred, getLocalBounds());
}

ShownText OrvimoPillButton::getShownText() const
{
    return { getButtonText(), OrvimoLookAndFeel::displayFontFor (*this, isLarge ? 22.0f : 15.0f),
             getLocalBounds().toFloat().reduced (5.0f, 1.0f) };
}

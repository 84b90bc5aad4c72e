#include "ui/ParlexSlotButton.h"

#include "ui/ClippedText.h"
#include "ui/OrvimoLookAndFeel.h"
#include "ui/OrvimoPalette.h"

ParlexSlotButton::ParlexSlotButton (int index)
    : juce::Button ("slot")
    , slotIndex (index)
{
}

juce::String ParlexSlotButton::getStatusText() const
{
    if (hasError)
        return displayName.isEmpty() ? juce::String ("ERROR AL CARGAR") : "ERROR AL CARGAR\n" + displayName;
    if (isLoading)
        return "CARGANDO...";
    if (hasTrack)
        return displayName;
    return "vacio - click para cargar";
}

juce::String ParlexSlotButton::getTooltip()
{
    const auto tip = juce::Button::getTooltip();

    if (filePath.isEmpty())
        return tip;

    return tip + "\n" + filePath;
}

juce::Colour ParlexSlotButton::getEdgeColour() const
{
    if (isSelected)
        return OrvimoThemeColours::accent;
    if (hasError)
        return OrvimoPalette::alertRed;
    return OrvimoPalette::textDim.withAlpha (0.5f);
}

void ParlexSlotButton::mouseDown (const juce::MouseEvent& e)
{
    if (e.mods.isRightButtonDown())
    {
        if (onRightClick)
            onRightClick();
        return;
    }

    juce::Button::mouseDown (e);
}

void ParlexSlotButton::paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool)
{
    const auto r = getLocalBounds().toFloat().reduced (1.5f);
    if (r.isEmpty())
        return;

    if (isSelected)
        g.setColour (OrvimoThemeColours::accent.withAlpha (0.14f));
    else
        g.setColour (shouldDrawButtonAsHighlighted ? OrvimoPalette::panel.brighter (0.15f) : OrvimoPalette::panel);
    g.fillRoundedRectangle (r, 6.0f);

    g.setColour (getEdgeColour());
    g.drawRoundedRectangle (r, 6.0f, isSelected ? 1.8f : 1.0f);

    auto textArea = r;
    const auto badge = textArea.removeFromLeft (juce::jmin (r.getWidth(), 36.0f));
    g.setFont (OrvimoLookAndFeel::displayFontFor (*this, 28.0f));
    g.setColour (isSelected ? OrvimoThemeColours::accent : OrvimoPalette::text);
    drawClippedText (g, juce::String (slotIndex + 1), badge, juce::Justification::centred, getLocalBounds());

    juce::Graphics::ScopedSaveState keepTextInside (g);
    g.reduceClipRegion (getLocalBounds());
    g.setFont (OrvimoLookAndFeel::uiFontFor (*this, 13.0f, false));
    g.setColour (hasTrack ? OrvimoPalette::text : OrvimoPalette::textDim);
    g.drawFittedText (getStatusText(), textArea.reduced (2.0f, 6.0f).toNearestInt(), juce::Justification::centredLeft,
                      2);
}

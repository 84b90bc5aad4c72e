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
    {
        juce::StringArray lines { displayName };

        if (timelineNote.isNotEmpty())
            lines.add (timelineNote);

        if (isIncomplete)
            lines.add ("(archivo incompleto)");

        return lines.joinIntoString ("\n");
    }
    return "vacio - click para cargar";
}

juce::String ParlexSlotButton::getTooltip()
{
    const auto tip = juce::Button::getTooltip();

    if (filePath.isEmpty())
        return tip;

    return tip + "\n" + (fileFacts.isEmpty() ? filePath : fileFacts + "\n" + filePath);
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

    const auto badge = r.withWidth (juce::jmin (r.getWidth(), badgeWidth));
    g.setFont (OrvimoLookAndFeel::displayFontFor (*this, 28.0f));
    g.setColour (isSelected ? OrvimoThemeColours::accent : OrvimoPalette::text);
    drawClippedText (g, juce::String (slotIndex + 1), badge, juce::Justification::centred, getLocalBounds());

    juce::Graphics::ScopedSaveState keepTextInside (g);
    g.reduceClipRegion (getLocalBounds());
    const auto status = getShownStatus();
    g.setFont (status.font);
    g.setColour (hasTrack ? OrvimoPalette::text : OrvimoPalette::textDim);
    g.drawFittedText (status.text, status.area.toNearestInt(), juce::Justification::centredLeft, status.maxLines,
                      ShownText::wrapRatherThanSqueeze);
}

ShownText ParlexSlotButton::getShownStatus() const
{
    auto area = getLocalBounds().toFloat().reduced (1.5f);
    area.removeFromLeft (juce::jmin (area.getWidth(), badgeWidth));
    // Three lines fit the button at any window size: a failure's two lines on a narrow
    // button and the name of the file under them.
    return { getStatusText(), OrvimoLookAndFeel::uiFontFor (*this, 12.0f, false), area.reduced (2.0f, 3.0f), 3 };
}

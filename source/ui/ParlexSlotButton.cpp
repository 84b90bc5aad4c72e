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
    // The name takes the lines the notes under it leave, at most two.
    const auto fitted = [this] (int lines)
    { return fitName (displayName, statusFont(), statusArea().getWidth(), juce::jmin (2, lines)); };

    // Before the drop, the slot says whether its song would go.
    if (isDropTarget)
        return hasTrack || isLoading ? "REEMPLAZAR\n" + fitted (2) : juce::String ("SOLTAR PARA CARGAR");
    if (hasError)
        return displayName.isEmpty() ? juce::String ("ERROR AL CARGAR") : "ERROR AL CARGAR\n" + fitted (2);
    if (isLoading)
        return "CARGANDO...";
    if (hasTrack)
    {
        juce::StringArray notes;

        if (timelineNote.isNotEmpty())
            notes.add (timelineNote);

        if (isIncomplete)
            notes.add ("(archivo incompleto)");

        notes.insert (0, fitted (maxStatusLines - notes.size()));
        return notes.joinIntoString ("\n");
    }
    return "vacio - click para cargar";
}

juce::String ParlexSlotButton::fitName (const juce::String& name, const juce::Font& font, float width, int maxLines)
{
    const auto fits = [&font, width] (const juce::String& line) { return font.getStringWidthFloat (line) <= width; };

    if (width <= 0.0f || maxLines < 1 || fits (name))
        return name;

    if (maxLines >= 2)
    {
        // Where a reader expects a name to break: after a space or a punctuation mark, but
        // never inside the extension or just before it.
        const auto isBreak = [] (juce::juce_wchar c) { return c == ' ' || c == '_' || c == '-' || c == '.' || c == ','; };
        const auto extensionStart = name.lastIndexOfChar ('.');
        const auto breaksEnd = extensionStart > 0 ? extensionStart : name.length();
        auto lastBreak = -1;

        // Here i is where the second line would start, and the last break whose first line fits
        // wins: "My song_v2.wav" can become "My song_" over "v2.wav". An earlier break would leave
        // a longer rest, so if this rest is too wide no other break needs trying.
        for (int i = 1; i < breaksEnd; ++i)
            if (isBreak (name[i - 1]) && fits (name.substring (0, i).trimEnd()))
                lastBreak = i;

        if (lastBreak > 0 && fits (name.substring (lastBreak).trimStart()))
            return name.substring (0, lastBreak).trimEnd() + "\n" + name.substring (lastBreak).trimStart();
    }

    // Too long for its lines: the middle goes, so that the start and the extension stay.
    const juce::String dots ("...");

    if (maxLines >= 2)
    {
        auto head = name.length();
        while (head > 0 && ! fits (name.substring (0, head)))
            --head;

        auto tail = name.length() - head;
        while (tail > 0 && ! fits (dots + name.getLastCharacters (tail)))
            --tail;

        return name.substring (0, head) + "\n" + dots + name.getLastCharacters (tail);
    }

    // Each round drops one more character, and the start keeps the odd one: with kept at 7,
    // "abcdefghij" becomes "abcd...hij".
    for (auto kept = name.length() - 1; kept > 0; --kept)
    {
        const auto line = name.substring (0, kept - kept / 2) + dots + name.getLastCharacters (kept / 2);
        if (fits (line))
            return line;
    }

    return dots;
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
    if (isSelected || isDropTarget)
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
        // The press is swallowed even with no handler set. Passed on, it would put juce::Button in
        // its pressed state and the release could count as a click.
        return;
    }

    juce::Button::mouseDown (e);
}

void ParlexSlotButton::paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool)
{
    const auto r = getLocalBounds().toFloat().reduced (1.5f);
    if (r.isEmpty())
        return;

    if (isDropTarget)
        g.setColour (OrvimoThemeColours::accent.withAlpha (0.3f));
    else if (isSelected)
        g.setColour (OrvimoThemeColours::accent.withAlpha (0.14f));
    else
        g.setColour (shouldDrawButtonAsHighlighted ? OrvimoPalette::panel.brighter (0.15f) : OrvimoPalette::panel);
    g.fillRoundedRectangle (r, 6.0f);

    g.setColour (getEdgeColour());
    g.drawRoundedRectangle (r, 6.0f, isDropTarget ? 2.6f : isSelected ? 1.8f : 1.0f);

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

juce::Rectangle<float> ParlexSlotButton::statusArea() const
{
    // Cuts off the same strip that paintButton gives the number, so the two never overlap. A 200
    // by 60 button leaves 165 by 57 beside the number, and 161 by 51 inside the margins.
    auto area = getLocalBounds().toFloat().reduced (1.5f);
    area.removeFromLeft (juce::jmin (area.getWidth(), badgeWidth));
    return area.reduced (2.0f, 3.0f);
}

juce::Font ParlexSlotButton::statusFont() const
{
    return OrvimoLookAndFeel::uiFontFor (*this, 12.0f, false);
}

ShownText ParlexSlotButton::getShownStatus() const
{
    // Three lines fit the button at any window size: a failure's word and a name of two
    // lines under it, or a name and the notes under it.
    return { getStatusText(), statusFont(), statusArea(), maxStatusLines };
}

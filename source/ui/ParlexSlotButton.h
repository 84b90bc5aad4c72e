#pragma once

#include "ui/ShownText.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** The button of one reference slot: its number, its file name or loading state, and a lit
    face while it is the slot heard as B. A right-button press only calls onRightClick. */
class ParlexSlotButton : public juce::Button
{
public:
    explicit ParlexSlotButton (int slotIndex);

    /** Called on a press with the right mouse button, instead of any click. */
    std::function<void()> onRightClick;

    const int slotIndex;

    /** The name of the file given to the slot, loaded or not. */
    juce::String displayName;
    /** The full path of that file; the hover tip ends with it, so a missing file can be found. */
    juce::String filePath;
    bool hasTrack = false;
    /** Under the name of a slot locked to the timeline: its offset; empty otherwise. */
    juce::String timelineNote;
    bool isLoading = false;
    /** The loaded file holds less audio than its header claims. */
    bool isIncomplete = false;
    /** One line of what the loaded file holds (format, rate, depth, channels); empty without a track. */
    juce::String fileFacts;
    /** The last load failed and no load is under way. */
    bool hasError = false;
    /** The slot is the one heard as B. */
    bool isSelected = false;
    /** Files dragged over the window would land in this slot if dropped now. */
    bool isDropTarget = false;

    /** The text shown beside the number: an error with the file's name, the loading state, the
        name or the empty hint. */
    juce::String getStatusText() const;

    /** The status text with the font and the box right of the number it is drawn in. */
    ShownText getShownStatus() const;

    /** A file name as it fits lines of the given width: whole on one line, or broken after a
        space or punctuation onto a second, or, when even that is too long, shortened in the
        middle with "..." so that its start and its extension stay. Unchanged at no width. */
    static juce::String fitName (const juce::String& name, const juce::Font& font, float width, int maxLines);

    /** The registered tip, followed by what the loaded file holds and the file's full path
        when the slot names a file. */
    juce::String getTooltip() override;

    /** The outline colour: the accent when selected or a drop would land here, red after a
        failed load, dim otherwise. */
    juce::Colour getEdgeColour() const;

    void mouseDown (const juce::MouseEvent& e) override;
    void paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

private:
    juce::Rectangle<float> statusArea() const;
    juce::Font statusFont() const;

    static constexpr float badgeWidth = 32.0f;
    static constexpr int maxStatusLines = 3;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ParlexSlotButton)
};

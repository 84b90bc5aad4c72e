#pragma once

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

    /** The loaded file's name. */
    juce::String displayName;
    bool hasTrack = false;
    bool isLoading = false;
    /** The last load failed and no load is under way. */
    bool hasError = false;
    /** The slot is the one heard as B. */
    bool isSelected = false;

    /** The line shown beside the number: an error, the loading state, the name or the empty hint. */
    juce::String getStatusText() const;

    /** The outline colour: the accent when selected, red after a failed load, dim otherwise. */
    juce::Colour getEdgeColour() const;

    void mouseDown (const juce::MouseEvent& e) override;
    void paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ParlexSlotButton)
};

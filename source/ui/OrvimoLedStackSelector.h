#pragma once

#include "ui/ShownText.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** A vertical list of choices, each with an LED dot; the selected row's LED is lit.

    A choice is made when the mouse is released over a row.
*/
class OrvimoLedStackSelector : public juce::Component,
                               public juce::SettableTooltipClient
{
public:
    OrvimoLedStackSelector() = default;

    /** Called with the row released on, also when that row was already selected. */
    std::function<void (int)> onChange;

    /** Replaces the row texts, top row first. */
    void setItems (const juce::StringArray& newItems);

    /** Moves the lit LED without calling onChange. */
    void setSelectedIndex (int newIndex);

    int getSelectedIndex() const noexcept { return selectedIndex; }
    const juce::StringArray& getItems() const noexcept { return items; }

    /** The row under a y position in a selector of the given height: rows share the height
        equally (integer division) and positions beyond either end give the first or last row.
        Requires numItems > 0. */
    static int rowAt (int y, int height, int numItems);

    /** A row's text with the font and the box it is drawn in, right of the row's LED. */
    ShownText getItemText (int index) const;

    void paint (juce::Graphics& g) override;
    void mouseUp (const juce::MouseEvent& e) override;

private:
    juce::StringArray items;
    int selectedIndex = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OrvimoLedStackSelector)
};

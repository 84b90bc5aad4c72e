#pragma once

#include "ui/ShownText.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** A rounded command or mode button; lit in the accent colour while its toggle state is on. */
class OrvimoPillButton : public juce::Button
{
public:
    explicit OrvimoPillButton (const juce::String& caption);

    /** Draws the label at 22 px instead of 15 px (the big listening buttons). */
    bool isLarge = false;

    /** The caption with the font and the box it is drawn in. */
    ShownText getShownText() const;

    void paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OrvimoPillButton)
};

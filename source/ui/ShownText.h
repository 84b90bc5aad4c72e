#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** A text as a widget draws it: its font, its box in the widget's own coordinates and the
    number of lines it may wrap onto. Widgets describe their texts this way and draw from the
    same description, so a layout can be checked for texts that would be cut or squeezed. */
struct ShownText
{
    juce::String text;
    juce::Font font;
    juce::Rectangle<float> area;
    int maxLines = 1;

    /** The smallest horizontal scale to give drawFittedText: a text wraps onto its next line
        before the framework would squeeze its letters. */
    static constexpr float wrapRatherThanSqueeze = 1.0f;
};

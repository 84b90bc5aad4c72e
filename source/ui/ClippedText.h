#pragma once

#include <juce_graphics/juce_graphics.h>

/** Draws one line of text into area like juce::Graphics::drawText with an ellipsis, leaving
    every pixel outside limit untouched (glyphs of a font taller than the area would
    otherwise stick out of small components). */
void drawClippedText (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area,
                      juce::Justification justification, juce::Rectangle<int> limit);

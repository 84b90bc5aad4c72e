/*
 * Draws the text under a temporarily narrowed clip region, and skips the drawing when nothing of
 * limit is visible.
 */
#include "ui/ClippedText.h"

void drawClippedText (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area,
                      juce::Justification justification, juce::Rectangle<int> limit)
{
    juce::Graphics::ScopedSaveState savedState (g);
    if (g.reduceClipRegion (limit))
        g.drawText (text, area, justification, true);
}

#pragma once

#include <juce_graphics/juce_graphics.h>

/** The editor's background drawing: a brushed rack panel, the boxes of its sections, the
    four screw heads and the two side rails. Sizes that would turn negative count as 0. */

/** The rack face: a dark vertical gradient with a faint diagonal sheen, an outline and a top highlight. */
void drawPanel (juce::Graphics& g, juce::Rectangle<float> r, float cornerSize);

/** A recessed section box; highlighted sections are tinted with the deep accent. */
void drawSection (juce::Graphics& g, juce::Rectangle<float> r, bool highlighted, float cornerSize);

/** Four 13 px cross-head screws, inset from the corners of r. */
void drawScrews (juce::Graphics& g, juce::Rectangle<float> r, float inset);

/** Two grooved 16 px rails centred on the left and right edges of r. */
void drawRails (juce::Graphics& g, juce::Rectangle<float> r);

#pragma once

#include <juce_graphics/juce_graphics.h>

/** The three accent colours of a product's look. */
struct OrvimoTheme
{
    juce::Colour accent;
    juce::Colour accentDeep;
    juce::Colour accentSoft;
};

/** The accent colours every widget and view draws with, shared by the whole process.

    They start as a neutral cyan theme and are replaced by each OrvimoLookAndFeel that is
    constructed; widgets read them here rather than from a look-and-feel so that they can
    be drawn before one exists.
*/
namespace OrvimoThemeColours
{
extern juce::Colour accent;
extern juce::Colour accentDeep;
extern juce::Colour accentSoft;

/** Replaces the three process-wide accent colours. */
void apply (const OrvimoTheme& theme);
} // namespace OrvimoThemeColours

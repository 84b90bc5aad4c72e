/*
 * Keeps one set of accents for the process: the last apply wins for every widget, and nothing is
 * repainted here.
 */
#include "ui/OrvimoTheme.h"

namespace OrvimoThemeColours
{
juce::Colour accent { 0xffa6f0ff };
juce::Colour accentDeep { 0xff3d7bff };
juce::Colour accentSoft { 0xff7fa8ff };

void apply (const OrvimoTheme& theme)
{
    accent = theme.accent;
    accentDeep = theme.accentDeep;
    accentSoft = theme.accentSoft;
}
} // namespace OrvimoThemeColours

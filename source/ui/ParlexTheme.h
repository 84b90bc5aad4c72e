#pragma once

#include "ui/OrvimoTheme.h"

/** Parlex's lilac accents, shared by the editor and the tool's pictures of its views. */
inline const OrvimoTheme parlexTheme { juce::Colour (0xffe6a8ff), juce::Colour (0xff9b5cff),
                                       juce::Colour (0xffc08cff) };

#pragma once

#include <juce_graphics/juce_graphics.h>

/** What the X server shows in an area of the screen, as a person would see it: top-level
    windows with every embedded child window (a hosted plug-in's view among them). */
namespace ScreenCapture
{
/** The screen's pixels in the area, or an invalid image when there is no display. */
juce::Image grab (juce::Rectangle<int> screenArea);
} // namespace ScreenCapture

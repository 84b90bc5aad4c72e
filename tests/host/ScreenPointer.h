#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** The real pointer of the test's X display, moved and pressed through the XTEST extension
    as a hand would: the server sends the events to whichever window lies under it. */
namespace ScreenPointer
{
/** Presses the left button at from, moves to `to` in steps and releases it there, running
    betweenEvents after each event so that the windows handle what they were sent. False
    when the display has no XTEST. */
bool drag (juce::Point<int> from, juce::Point<int> to, const std::function<void()>& betweenEvents);
} // namespace ScreenPointer

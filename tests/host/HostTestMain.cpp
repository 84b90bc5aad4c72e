#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <X11/Xlib.h>
#include <cstdio>

namespace
{
// Under Xvfb without a window manager some atoms that plug-in code asks for do not
// exist, and Xlib's default handler ends the process on the first X error.
int reportXErrorWithoutExiting (Display*, XErrorEvent* event)
{
    if (event->error_code != BadAtom)
        std::fprintf (stderr, "X error %d ignored\n", (int) event->error_code);

    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    XInitThreads();
    XSetErrorHandler (reportXErrorWithoutExiting);

    ::testing::InitGoogleTest (&argc, argv);

    const juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}

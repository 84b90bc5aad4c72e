/*
 * Replaces Xlib's process-wide error handler with one that returns, staying silent for BadAtom and
 * printing other error codes to standard error.
 */
#include "support/XErrorTolerance.h"

#include <X11/Xlib.h>
#include <cstdio>

namespace
{
int reportXErrorWithoutExiting (Display*, XErrorEvent* event)
{
    if (event->error_code != BadAtom)
        std::fprintf (stderr, "X error %d ignored\n", (int) event->error_code);

    return 0;
}
} // namespace

void tolerateMissingWindowManagerAtoms()
{
    // Xlib wants this before any other of its calls.
    XInitThreads();
    XSetErrorHandler (reportXErrorWithoutExiting);
}

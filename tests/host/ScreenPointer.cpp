#include "host/ScreenPointer.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace ScreenPointer
{
bool drag (juce::Point<int> from, juce::Point<int> to, const std::function<void()>& betweenEvents)
{
    auto* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return false;

    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    const auto hasXTest = XTestQueryExtension (display, &eventBase, &errorBase, &major, &minor) != 0;

    if (hasXTest)
    {
        const auto send = [&] (auto&& fakeEvent)
        {
            fakeEvent();
            XFlush (display);
            betweenEvents();
        };

        constexpr int steps = 12;
        send ([&] { XTestFakeMotionEvent (display, -1, from.x, from.y, CurrentTime); });
        send ([&] { XTestFakeButtonEvent (display, Button1, True, CurrentTime); });

        for (int step = 1; step <= steps; ++step)
        {
            const auto at = from + (to - from) * step / steps;
            send ([&] { XTestFakeMotionEvent (display, -1, at.x, at.y, CurrentTime); });
        }

        send ([&] { XTestFakeButtonEvent (display, Button1, False, CurrentTime); });
    }

    XCloseDisplay (display);
    return hasXTest;
}
} // namespace ScreenPointer

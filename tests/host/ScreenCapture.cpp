/*
 * Copies a rectangle of the X root window into a JUCE image over a display connection of its own.
 * Pixels are moved one by one from Xlib's image into a software image; if Xlib hands back no
 * pixels, the result stays invalid.
 */
#include "host/ScreenCapture.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

juce::Image ScreenCapture::grab (juce::Rectangle<int> screenArea)
{
    auto* display = XOpenDisplay (nullptr);
    if (display == nullptr || screenArea.isEmpty())
        return {};

    XSync (display, False);
    auto* pixels =
        XGetImage (display, DefaultRootWindow (display), screenArea.getX(), screenArea.getY(),
                   (unsigned int) screenArea.getWidth(), (unsigned int) screenArea.getHeight(), AllPlanes, ZPixmap);
    juce::Image image;

    if (pixels != nullptr)
    {
        image = juce::Image (juce::Image::RGB, screenArea.getWidth(), screenArea.getHeight(), false,
                             juce::SoftwareImageType());

        for (int y = 0; y < screenArea.getHeight(); ++y)
            for (int x = 0; x < screenArea.getWidth(); ++x)
            {
                // Red, green and blue are taken from the low 24 bits: 0xe6a8ff gives 0xe6, 0xa8
                // and 0xff.
                const auto p = XGetPixel (pixels, x, y);
                image.setPixelAt (x, y,
                                  juce::Colour ((juce::uint8) ((p >> 16) & 0xff), (juce::uint8) ((p >> 8) & 0xff),
                                                (juce::uint8) (p & 0xff)));
            }

        XDestroyImage (pixels);
    }

    XCloseDisplay (display);
    return image;
}

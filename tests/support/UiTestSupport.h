#pragma once

#include "ui/OrvimoTheme.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>

/** Helpers for painting components into software images and reading the pixels back. */
namespace UiTest
{
/** The lilac theme the product's editor installs. */
inline OrvimoTheme productTheme()
{
    return { juce::Colour (0xffe6a8ff), juce::Colour (0xff9b5cff), juce::Colour (0xffc08cff) };
}

/** Space left around a component when it is painted, to catch drawing outside its bounds. */
inline constexpr int margin = 12;

/** Paints a component (and its children) into a transparent software image with the
    component placed margin pixels from the top-left corner. */
inline juce::Image render (juce::Component& component)
{
    juce::Image image (juce::Image::ARGB, component.getWidth() + 2 * margin, component.getHeight() + 2 * margin, true,
                       juce::SoftwareImageType());
    juce::Graphics g (image);
    g.setOrigin ({ margin, margin });
    component.paintEntireComponent (g, false);
    return image;
}

/** The first pixel of the margin around the component that is not fully transparent. */
inline std::optional<juce::Point<int>> firstPixelOutside (const juce::Image& image)
{
    const juce::Rectangle<int> inside (margin, margin, image.getWidth() - 2 * margin, image.getHeight() - 2 * margin);
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (! inside.contains (x, y) && image.getPixelAt (x, y).getAlpha() != 0)
                return juce::Point<int> (x - margin, y - margin);
    return std::nullopt;
}

/** The colour at a point of the component, in the component's own coordinates. */
inline juce::Colour pixel (const juce::Image& image, int x, int y)
{
    return image.getPixelAt (x + margin, y + margin);
}

/** Whether two colours agree within a tolerance on every channel (antialiasing and
    premultiplied storage cost a unit or two). */
inline bool near (juce::Colour a, juce::Colour b, int tolerance = 3)
{
    return std::abs (a.getRed() - b.getRed()) <= tolerance && std::abs (a.getGreen() - b.getGreen()) <= tolerance &&
           std::abs (a.getBlue() - b.getBlue()) <= tolerance && std::abs (a.getAlpha() - b.getAlpha()) <= tolerance;
}

/** Colour text for failure messages. */
inline std::string describe (juce::Colour c)
{
    return c.toDisplayString (true).toStdString();
}

/** Writes an image as PNG into the test output folder of the build tree, for a person to look at. */
inline void savePng (const juce::Image& image, const juce::String& name)
{
    const juce::File folder (PARLEX_TEST_OUTPUT_DIR);
    folder.createDirectory();
    const auto file = folder.getChildFile (name + ".png");
    file.deleteFile();
    juce::FileOutputStream stream (file);
    ASSERT_TRUE (stream.openedOk()) << file.getFullPathName();
    juce::PNGImageFormat png;
    ASSERT_TRUE (png.writeImageToStream (image, stream));
}

/** A mouse event on a component at a local position, as the framework would deliver it. */
inline juce::MouseEvent mouseAt (juce::Component& component, int x, int y, juce::ModifierKeys mods = {}, int clicks = 1,
                                 std::optional<juce::Point<int>> downAt = std::nullopt)
{
    const auto position = juce::Point<int> (x, y).toFloat();
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position, mods,
                             juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                             juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                             juce::MouseInputSource::defaultTiltY, &component, &component, now,
                             downAt.value_or (juce::Point<int> (x, y)).toFloat(), now, clicks, false);
}
} // namespace UiTest

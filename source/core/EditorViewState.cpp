/*
 * Holds the window's size and spectrum mode in atomics and carries them to and from XML. Values
 * are limited as they are stored, and a saved element goes through the same setters, so what is
 * read back or written out is in range.
 */
#include "core/EditorViewState.h"

namespace
{
const juce::Identifier widthAttribute { "width" };
const juce::Identifier heightAttribute { "height" };
const juce::Identifier spectrumModeAttribute { "spectrumMode" };
} // namespace

const juce::Identifier EditorViewState::tag { "PARLEX_VIEW" };

void EditorViewState::setSize (int width, int height) noexcept
{
    // The limits also make the packing hold, as both numbers then fit 16 bits: 1120 by 790 becomes
    // 1120 * 65536 + 790 = 73401110.
    size = pack (juce::jlimit (minWidth, maxWidth, width), juce::jlimit (minHeight, maxHeight, height));
}

int EditorViewState::getWidth() const noexcept
{
    return (int) (size.load() >> 16);
}

int EditorViewState::getHeight() const noexcept
{
    return (int) (size.load() & 0xffffu);
}

void EditorViewState::setSpectrumMode (int mode) noexcept
{
    spectrumMode = mode >= average && mode <= difference ? mode : average;
}

int EditorViewState::getSpectrumMode() const noexcept
{
    return spectrumMode.load();
}

void EditorViewState::writeTo (juce::XmlElement& parent) const
{
    // Read into locals, so that the values compared with the defaults are the ones written.
    const auto width = getWidth();
    const auto height = getHeight();
    const auto mode = getSpectrumMode();

    if (width == defaultWidth && height == defaultHeight && mode == average)
        return;

    auto* element = parent.createNewChildElement (tag);
    element->setAttribute (widthAttribute, width);
    element->setAttribute (heightAttribute, height);
    element->setAttribute (spectrumModeAttribute, mode);
}

void EditorViewState::readFrom (const juce::XmlElement* element)
{
    if (element == nullptr)
    {
        setSize (defaultWidth, defaultHeight);
        setSpectrumMode (average);
        return;
    }

    // A missing attribute takes its default by itself; the others still count.
    setSize (element->getIntAttribute (widthAttribute, defaultWidth),
             element->getIntAttribute (heightAttribute, defaultHeight));
    setSpectrumMode (element->getIntAttribute (spectrumModeAttribute, average));
}

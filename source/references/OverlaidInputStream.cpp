#include "references/OverlaidInputStream.h"

#include <cstring>

OverlaidInputStream::OverlaidInputStream (std::unique_ptr<juce::InputStream> sourceToUse, juce::int64 start,
                                          juce::MemoryBlock bytes)
    : source (std::move (sourceToUse))
    , overlayStart (start)
    , overlay (std::move (bytes))
{
    jassert (source != nullptr);
}

juce::int64 OverlaidInputStream::getTotalLength()
{
    return source->getTotalLength();
}

bool OverlaidInputStream::isExhausted()
{
    return source->isExhausted();
}

int OverlaidInputStream::read (void* destBuffer, int maxBytesToRead)
{
    const auto readStart = source->getPosition();
    const auto numRead = source->read (destBuffer, maxBytesToRead);

    const auto overlayEnd = overlayStart + (juce::int64) overlay.getSize();
    const auto from = juce::jmax (readStart, overlayStart);
    const auto to = juce::jmin (readStart + juce::jmax (0, numRead), overlayEnd);

    if (from < to)
        std::memcpy (static_cast<char*> (destBuffer) + (from - readStart),
                     static_cast<const char*> (overlay.getData()) + (from - overlayStart), (size_t) (to - from));

    return numRead;
}

juce::int64 OverlaidInputStream::getPosition()
{
    return source->getPosition();
}

bool OverlaidInputStream::setPosition (juce::int64 newPosition)
{
    return source->setPosition (newPosition);
}

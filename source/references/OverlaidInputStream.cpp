/*
 * Passes each call on to the wrapped stream and, after a read, copies patch bytes over whatever
 * part of them lies in the range just read; length and position stay the source's own.
 */
#include "references/OverlaidInputStream.h"

#include <cstring>

OverlaidInputStream::OverlaidInputStream (std::unique_ptr<juce::InputStream> sourceToUse, std::vector<Patch> toApply)
    : source (std::move (sourceToUse))
    , patches (std::move (toApply))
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
    const auto readEnd = readStart + juce::jmax (0, numRead);

    for (const auto& patch : patches)
    {
        // Bounds are absolute positions. Reading 10 bytes from 100 with a 4-byte patch at 108
        // gives 108 to 110: two bytes land at offset 8, the rest in the next read.
        const auto from = juce::jmax (readStart, patch.start);
        const auto to = juce::jmin (readEnd, patch.start + (juce::int64) patch.bytes.getSize());

        if (from < to)
            std::memcpy (static_cast<char*> (destBuffer) + (from - readStart),
                         static_cast<const char*> (patch.bytes.getData()) + (from - patch.start), (size_t) (to - from));
    }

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

#pragma once

#include <juce_core/juce_core.h>

#include <memory>

/** Reads as its source does, except for a few bytes at one place, which read as given.

    A file's header can be mended this way without copying the file: the framework's WAV and
    AIFF readers are shown a size field as it should have been written.
*/
class OverlaidInputStream final : public juce::InputStream
{
public:
    /** Reads source, but the bytes from overlayStart on read as overlay. */
    OverlaidInputStream (std::unique_ptr<juce::InputStream> source, juce::int64 overlayStart,
                         juce::MemoryBlock overlay);

    juce::int64 getTotalLength() override;
    bool isExhausted() override;
    int read (void* destBuffer, int maxBytesToRead) override;
    juce::int64 getPosition() override;
    bool setPosition (juce::int64 newPosition) override;

private:
    std::unique_ptr<juce::InputStream> source;
    juce::int64 overlayStart;
    juce::MemoryBlock overlay;
};

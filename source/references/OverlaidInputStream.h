#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <vector>

/** Reads as its source does, except for a few stretches of bytes, which read as given.

    A file's header can be mended this way without copying the file: the framework's WAV and
    AIFF readers are shown a size field as it should have been written, or a chunk they
    cannot read safely under a name they do not know.
*/
class OverlaidInputStream final : public juce::InputStream
{
public:
    /** Bytes that read in place of the source's from start on. */
    struct Patch
    {
        juce::int64 start = 0;
        juce::MemoryBlock bytes;
    };

    OverlaidInputStream (std::unique_ptr<juce::InputStream> source, std::vector<Patch> patches);

    juce::int64 getTotalLength() override;
    bool isExhausted() override;
    int read (void* destBuffer, int maxBytesToRead) override;
    juce::int64 getPosition() override;
    bool setPosition (juce::int64 newPosition) override;

private:
    std::unique_ptr<juce::InputStream> source;
    std::vector<Patch> patches;
};

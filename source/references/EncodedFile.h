#pragma once

#include <juce_core/juce_core.h>

#include <memory>

/** The bytes of an audio file, wherever they are: a file on disk, or a block in memory (a
    fuzz target's input, a test's patched copy).

    A reader opens as many streams on it as it needs, each reading from the start on its own.
    withoutFirst() drops a prefix the readers must not see (an ID3v2 tag in front of a file
    that has no place for one), so that every reader meets its own format at byte 0.
*/
class EncodedFile
{
public:
    /** The bytes of a file on disk, read afresh by every stream opened on it. */
    static EncodedFile onDisk (const juce::File& file);

    /** A copy of bytes in memory. */
    static EncodedFile inMemory (const void* data, size_t size);

    /** A new stream at the first byte; nullptr when the file cannot be opened (it was moved or
        deleted since). */
    std::unique_ptr<juce::InputStream> openStream() const;

    /** The number of bytes, after any that were dropped. */
    juce::int64 getSize() const noexcept { return size; }

    /** The same bytes without the first count (at most all of them). */
    EncodedFile withoutFirst (juce::int64 count) const;

    /** No bytes at all. */
    EncodedFile() = default;

private:
    juce::File file;
    std::shared_ptr<const juce::MemoryBlock> memory;
    juce::int64 start = 0;
    juce::int64 size = 0;
};

/*
 * Hands out an audio file's bytes, from disk or a shared memory block, as independent streams. The
 * start and size that withoutFirst() narrows on a copy take effect when openStream() builds a
 * stream.
 */
#include "references/EncodedFile.h"

namespace
{
/** A stream over bytes in memory that keeps them alive for as long as it reads them: a
    reader may outlive the EncodedFile it was opened from. */
class SharedMemoryInputStream final : public juce::MemoryInputStream
{
public:
    // The base reads the block in place and is initialised before owner, so bytes has not been
    // moved from when it is dereferenced.
    explicit SharedMemoryInputStream (std::shared_ptr<const juce::MemoryBlock> bytes)
        : juce::MemoryInputStream (*bytes, false)
        , owner (std::move (bytes))
    {
    }

private:
    std::shared_ptr<const juce::MemoryBlock> owner;
};
} // namespace

EncodedFile EncodedFile::onDisk (const juce::File& fileOnDisk)
{
    EncodedFile encoded;
    encoded.file = fileOnDisk;
    encoded.size = juce::jmax ((juce::int64) 0, fileOnDisk.getSize());
    return encoded;
}

EncodedFile EncodedFile::inMemory (const void* data, size_t numBytes)
{
    EncodedFile encoded;
    encoded.memory = std::make_shared<const juce::MemoryBlock> (data, numBytes);
    encoded.size = (juce::int64) numBytes;
    return encoded;
}

std::unique_ptr<juce::InputStream> EncodedFile::openStream() const
{
    std::unique_ptr<juce::InputStream> whole;

    if (memory != nullptr)
    {
        whole = std::make_unique<SharedMemoryInputStream> (memory);
    }
    else
    {
        auto onDisk = std::make_unique<juce::FileInputStream> (file);

        if (! onDisk->openedOk())
            return nullptr;

        whole = std::move (onDisk);
    }

    if (start == 0)
        return whole;

    // The subregion owns the whole stream from here and shows start as its position 0.
    return std::make_unique<juce::SubregionStream> (whole.release(), start, size, true);
}

EncodedFile EncodedFile::withoutFirst (juce::int64 count) const
{
    auto shorter = *this;
    // Clamping keeps start + size constant: from 1000 bytes, dropping 300 leaves start 300, size
    // 700; dropping 900 more leaves start 1000, size 0.
    const auto dropped = juce::jlimit ((juce::int64) 0, size, count);
    shorter.start += dropped;
    shorter.size -= dropped;
    return shorter;
}

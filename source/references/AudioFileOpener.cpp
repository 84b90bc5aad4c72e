#include "references/AudioFileOpener.h"

#include "references/Mp3FrameCheck.h"

#include <filesystem>

namespace AudioFileOpener
{
juce::String missingFileMessage()
{
    return "No existe el archivo";
}

juce::String unsupportedFormatMessage()
{
    return "Formato no soportado";
}

bool isSaneSampleRate (double rate)
{
    return rate >= minSampleRate && rate <= maxSampleRate;
}

bool existsAsRegularFile (const juce::File& file)
{
    const auto fullPath = file.getFullPathName();

    if (fullPath.isEmpty() || ! file.existsAsFile())
        return false;

    std::error_code errorCode;
    return std::filesystem::is_regular_file (std::filesystem::u8path (fullPath.toRawUTF8()), errorCode);
}

namespace
{
/** Beyond these, a header is taken as corrupt. Together they keep a frame within 512 bytes:
    JUCE's PCM readers read whole frames through a fixed 5760-byte buffer and never finish
    on a frame that does not fit into it. */
constexpr unsigned int maxFileChannels = 64;
constexpr unsigned int maxBitsPerSample = 64;

/** The most sample frames one byte of a compressed file may stand for. Digital silence, the
    best case, comes to about 240 frames per byte in FLAC at its usual block size, 1700 at its
    largest, and under 900 in Vorbis; a claim beyond this comes from a lying header and would
    only buy a huge buffer of zeros. */
constexpr juce::int64 maxFramesPerCompressedByte = 4096;

bool isUncompressedFormat (const juce::AudioFormatReader& reader)
{
    const auto formatName = reader.getFormatName();
    return formatName == juce::WavAudioFormat().getFormatName() ||
           formatName == juce::AiffAudioFormat().getFormatName();
}

/** Whether the audio the header claims could be stored in a file of this size. Uncompressed
    audio has an exact size; for compressed audio only an absurd claim can be caught. */
bool fileCanHoldClaimedLength (const juce::AudioFormatReader& reader, juce::int64 fileSize)
{
    if (isUncompressedFormat (reader))
    {
        const auto bytesPerFrame = (juce::int64) reader.numChannels * (juce::int64) reader.bitsPerSample / 8;
        return bytesPerFrame > 0 && reader.lengthInSamples <= fileSize / bytesPerFrame;
    }

    return reader.lengthInSamples / maxFramesPerCompressedByte <= fileSize;
}

bool hasPlausibleHeader (const juce::AudioFormatReader& reader, juce::int64 fileSize)
{
    return isSaneSampleRate (reader.sampleRate) && reader.lengthInSamples >= 1 && reader.numChannels >= 1 &&
           reader.numChannels <= maxFileChannels && reader.bitsPerSample <= maxBitsPerSample &&
           fileCanHoldClaimedLength (reader, fileSize);
}

/** MP3 is the one basic format whose reader accepts arbitrary bytes, so its stream is
    checked for real frames. */
bool holdsRealAudioStream (const juce::AudioFormatReader& reader, const juce::File& file)
{
    if (reader.getFormatName() != juce::MP3AudioFormat().getFormatName())
        return true;

    juce::FileInputStream stream (file);
    return stream.openedOk() && hasMp3FrameChain (stream);
}

std::unique_ptr<juce::AudioFormatReader> createReader (const juce::File& file)
{
    juce::AudioFormatManager formatManager;
    formatManager.registerBasicFormats();
    return std::unique_ptr<juce::AudioFormatReader> (formatManager.createReaderFor (file));
}

} // namespace

std::unique_ptr<juce::AudioFormatReader> open (const juce::File& file, juce::String& error)
{
    if (! existsAsRegularFile (file))
    {
        error = missingFileMessage();
        return nullptr;
    }

    auto reader = createReader (file);

    if (reader == nullptr || ! hasPlausibleHeader (*reader, file.getSize()) || ! holdsRealAudioStream (*reader, file))
    {
        error = unsupportedFormatMessage();
        return nullptr;
    }

    return reader;
}
} // namespace AudioFileOpener

#include "MixFile.h"

#include "references/Mp3FrameCheck.h"
#include "references/ReferenceTrack.h"

#include <filesystem>

namespace
{
constexpr unsigned int maxChannels = 64;

/** The most sample frames one byte of a compressed stream can stand for (digital silence in
    FLAC at its largest block size comes to about 1700); a larger claim is a lying header. */
constexpr juce::int64 maxFramesPerCompressedByte = 4096;

bool isRegularFile (const juce::File& file)
{
    std::error_code errorCode;
    return file.getFullPathName().isNotEmpty() &&
           std::filesystem::is_regular_file (std::filesystem::u8path (file.getFullPathName().toRawUTF8()), errorCode);
}

bool isUncompressed (const juce::AudioFormatReader& reader)
{
    const auto formatName = reader.getFormatName();
    return formatName == juce::WavAudioFormat().getFormatName() ||
           formatName == juce::AiffAudioFormat().getFormatName();
}

bool fileCanHoldLength (const juce::AudioFormatReader& reader, juce::int64 fileSize)
{
    if (! isUncompressed (reader))
        return reader.lengthInSamples / maxFramesPerCompressedByte <= fileSize;

    const auto bytesPerFrame = (juce::int64) reader.numChannels * (juce::int64) reader.bitsPerSample / 8;
    return bytesPerFrame > 0 && reader.lengthInSamples <= fileSize / bytesPerFrame;
}

bool hasPlausibleHeader (const juce::AudioFormatReader& reader, juce::int64 fileSize)
{
    return reader.sampleRate >= ReferenceTrack::minSampleRate && reader.sampleRate <= ReferenceTrack::maxSampleRate &&
           reader.lengthInSamples >= 1 && reader.numChannels >= 1 && reader.numChannels <= maxChannels &&
           fileCanHoldLength (reader, fileSize);
}

/** JUCE's MP3 reader accepts any bytes with one frame sync word in them; a real stream
    chains frame after frame. */
bool holdsRealAudioStream (const juce::AudioFormatReader& reader, const juce::File& file)
{
    if (reader.getFormatName() != juce::MP3AudioFormat().getFormatName())
        return true;

    juce::FileInputStream stream (file);
    return stream.openedOk() && hasMp3FrameChain (stream);
}
} // namespace

std::unique_ptr<juce::AudioFormatReader> openMixFile (const juce::File& file, juce::String& error)
{
    if (! isRegularFile (file))
    {
        error = "No existe el archivo";
        return nullptr;
    }

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));

    if (reader == nullptr || ! hasPlausibleHeader (*reader, file.getSize()) || ! holdsRealAudioStream (*reader, file))
    {
        error = "Formato no soportado";
        return nullptr;
    }

    return reader;
}

#include "references/StreamDecoderReader.h"

StreamDecoderReader::StreamDecoderReader (const juce::String& nameOfFormat)
    : juce::AudioFormatReader (nullptr, nameOfFormat)
{
    bitsPerSample = 32;
    usesFloatingPointData = true;
}

bool StreamDecoderReader::fetchBlockAt (juce::int64 sample)
{
    const auto blockEnd = blockStart + blockLength;

    if (sample != blockEnd && ! seekTo (sample))
    {
        blockLength = 0;
        return false;
    }

    blockStart = sample;
    blockLength = decodeNext (blockChannels);

    if (blockLength > 0)
        return true;

    audioEnd = juce::jmin (audioEnd, sample);
    return false;
}

bool StreamDecoderReader::readSamples (int* const* destSamples, int numDestChannels, int startOffsetInDestBuffer,
                                       juce::int64 startSampleInFile, int numSamples)
{
    auto* const* destination = reinterpret_cast<float* const*> (destSamples);
    const auto channelsToFill = juce::jmin (numDestChannels, (int) numChannels);
    auto position = startSampleInFile;
    auto written = 0;

    while (written < numSamples && position < getAudioEnd())
    {
        const auto inBlock = position >= blockStart && position < blockStart + blockLength;

        if (! inBlock && ! fetchBlockAt (position))
            break;

        const auto offsetInBlock = (int) (position - blockStart);
        const auto count = juce::jmin (numSamples - written, blockLength - offsetInBlock);

        for (int channel = 0; channel < channelsToFill; ++channel)
            if (destination[channel] != nullptr)
                juce::FloatVectorOperations::copy (destination[channel] + startOffsetInDestBuffer + written,
                                                   blockChannels[channel] + offsetInBlock, count);

        written += count;
        position += count;
    }

    for (int channel = 0; channel < numDestChannels; ++channel)
    {
        const auto filled = channel < channelsToFill ? written : 0;

        if (destination[channel] != nullptr)
            juce::FloatVectorOperations::clear (destination[channel] + startOffsetInDestBuffer + filled,
                                                numSamples - filled);
    }

    return true;
}

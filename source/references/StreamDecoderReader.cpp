/*
 * Serves reads at any position from a decoder that runs forward. readSamples copies out of the
 * current block, which covers blockStart up to blockStart + blockLength. For a position outside
 * it, fetchBlockAt decodes the next block, or seeks and lets skipTo decode up to the position.
 * fetchNextBlock passes what decodeNext yields through the shape converter, so positions count
 * samples at the declared rate. declareShape has to come before the first read, because it creates
 * that converter.
 */
#include "references/StreamDecoderReader.h"

StreamDecoderReader::StreamDecoderReader (const juce::String& nameOfFormat)
    : juce::AudioFormatReader (nullptr, nameOfFormat)
{
    bitsPerSample = 32;
    usesFloatingPointData = true;
}

StreamDecoderReader::~StreamDecoderReader() = default;

void StreamDecoderReader::declareShape (double rate, const juce::AudioChannelSet& layout, juce::int64 length)
{
    sampleRate = rate;
    numChannels = (unsigned int) layout.size();
    lengthInSamples = length;
    declaredLayout = layout;
    shape = std::make_unique<StreamShapeConverter> (rate, layout);
}

void StreamDecoderReader::declareStreamFormat (std::optional<int> bitDepth, bool floatingPoint)
{
    streamBitDepth = bitDepth;
    streamFloat = floatingPoint;

    // Without a bit depth the 32 set by the constructor stays.
    if (bitDepth.has_value())
        bitsPerSample = (unsigned int) *bitDepth;
}

int StreamDecoderReader::fetchNextBlock()
{
    // Keeps decodeNext from being called again after the end; only a seek clears the flag.
    if (streamEnded)
        return 0;

    try
    {
        for (;;)
        {
            DecodedBlock block;

            if (! decodeNext (block))
            {
                streamEnded = true;
                // The converter may still hold the last samples, so they go out as one more block
                // and the following call returns 0.
                const auto tail = shape->flush();
                blockChannels = shape->getChannels();
                return tail;
            }

            if (block.numSamples <= 0)
                continue;

            const auto count = shape->convert (block.channels, block.layout, block.sampleRate, block.numSamples);
            blockChannels = shape->getChannels();

            // A count of 0 here means the converter is still filling; returning it would be taken
            // for the end of the stream.
            if (count > 0)
                return count;
        }
    }
    catch (const std::bad_alloc&)
    {
        streamEnded = true;
        return 0;
    }
}

bool StreamDecoderReader::skipTo (juce::int64 sample, juce::int64 resumedAt)
{
    blockStart = resumedAt;
    blockLength = 0;

    // With sample 10000, resumedAt 0 and blocks of 4096, the loop stops at the block starting at
    // 8192, and reading begins 1808 samples into it.
    while (blockStart + blockLength <= sample)
    {
        blockStart += blockLength;
        blockLength = fetchNextBlock();

        // The stream ended before the sample: that is where its audio ends.
        if (blockLength <= 0)
        {
            blockLength = 0;
            audioEnd = juce::jmin (audioEnd, blockStart);
            return false;
        }
    }

    return true;
}

bool StreamDecoderReader::fetchBlockAt (juce::int64 sample)
{
    if (sample != blockStart + blockLength)
    {
        // What the converter holds belongs to the old position and must not run into the audio
        // after the seek.
        shape->reset();
        streamEnded = false;
        const auto resumedAt = seekTo (sample);

        // A move that cannot be made says nothing of where the audio ends.
        if (resumedAt < 0 || resumedAt > sample)
        {
            blockLength = 0;
            return false;
        }

        return skipTo (sample, resumedAt);
    }

    blockStart = sample;
    blockLength = fetchNextBlock();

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
        // The audio end is a limit too, since a converted block can reach past the declared
        // length.
        const auto count = (int) juce::jmin ((juce::int64) (numSamples - written),
                                             (juce::int64) (blockLength - offsetInBlock), getAudioEnd() - position);

        for (int channel = 0; channel < channelsToFill; ++channel)
            if (destination[channel] != nullptr)
                juce::FloatVectorOperations::copy (destination[channel] + startOffsetInDestBuffer + written,
                                                   blockChannels[channel] + offsetInBlock, count);

        written += count;
        position += count;
    }

    // Clears what was not filled: the end of a short read, and the whole range of channels the
    // stream does not have.
    for (int channel = 0; channel < numDestChannels; ++channel)
    {
        const auto filled = channel < channelsToFill ? written : 0;

        if (destination[channel] != nullptr)
            juce::FloatVectorOperations::clear (destination[channel] + startOffsetInDestBuffer + filled,
                                                numSamples - filled);
    }

    return true;
}

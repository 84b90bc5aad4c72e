#pragma once

#include "references/StreamShapeConverter.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>
#include <optional>

/** Base of the readers that decode a compressed stream front to back through a codec
    library, delivering float samples.

    Each reader declares at open the channel layout and rate its stream starts with, and the
    whole stream is delivered in that shape: a block that arrives in another layout or at
    another rate is converted (see StreamShapeConverter). Reads that continue where the
    previous one ended are served from the decoder's output as it comes; any other read seeks
    first. A stream that ends (or breaks off) before the length its header claims is not
    padded: getAudioEnd() then tells where the audio really stopped, and everything beyond
    reads as silence. A block that cannot be converted ends the stream in the same way.

    The samples always arrive as float (usesFloatingPointData); what the stream itself holds
    is told by getStreamBitDepth() and streamIsFloatingPoint().
*/
class StreamDecoderReader : public juce::AudioFormatReader
{
public:
    ~StreamDecoderReader() override;

    bool readSamples (int* const* destSamples, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) override;

    juce::AudioChannelSet getChannelLayout() override { return declaredLayout; }

    /** The number of samples the stream really holds as far as decoding has found out:
        lengthInSamples until a read met the end of the stream sooner. */
    juce::int64 getAudioEnd() const noexcept { return juce::jmin (audioEnd, lengthInSamples); }

    /** The bits per sample the stream was made with; empty for a lossy stream, which has none. */
    std::optional<int> getStreamBitDepth() const noexcept { return streamBitDepth; }

    /** Whether the stream holds floating-point samples (a float WavPack, say). */
    bool streamIsFloatingPoint() const noexcept { return streamFloat; }

protected:
    explicit StreamDecoderReader (const juce::String& nameOfFormat);

    /** One stretch of decoded audio, in the shape the stream has there. */
    struct DecodedBlock
    {
        const float* const* channels = nullptr;
        juce::AudioChannelSet layout;
        double sampleRate = 0.0;
        int numSamples = 0;
    };

    /** Sets the shape the whole stream is delivered in, and the length in samples at that
        rate; called once by each reader's open. */
    void declareShape (double rate, const juce::AudioChannelSet& layout, juce::int64 length);

    /** Records what the stream holds, for getStreamBitDepth() and streamIsFloatingPoint(). */
    void declareStreamFormat (std::optional<int> bitDepth, bool floatingPoint);

    /** Decodes the next stretch of the stream into block, whose pointers stay valid until the
        next call; false at the end of the stream or where damage ends it. */
    virtual bool decodeNext (DecodedBlock& block) = 0;

    /** Moves decoding to a sample of the stream, or as close before it as the decoder can;
        returns the sample decoding resumes from (the rest up to the sample is decoded and
        dropped), or -1 when the move cannot be made. */
    virtual juce::int64 seekTo (juce::int64 sample) = 0;

private:
    bool fetchBlockAt (juce::int64 sample);
    int fetchNextBlock();
    bool skipTo (juce::int64 sample, juce::int64 resumedAt);

    juce::AudioChannelSet declaredLayout;
    std::unique_ptr<StreamShapeConverter> shape;
    std::optional<int> streamBitDepth;
    bool streamFloat = false;
    bool streamEnded = false;

    const float* const* blockChannels = nullptr;
    juce::int64 blockStart = 0;
    int blockLength = 0;
    juce::int64 audioEnd = std::numeric_limits<juce::int64>::max();
};

#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

/** Base of the readers that decode a compressed stream front to back through a codec
    library, delivering float samples.

    Reads that continue where the previous one ended are served from the decoder's output as
    it comes; any other read seeks first. A stream that ends (or breaks off) before the
    length its header claims is not padded: getAudioEnd() then tells where the audio
    really stopped, and everything beyond reads as silence.
*/
class StreamDecoderReader : public juce::AudioFormatReader
{
public:
    bool readSamples (int* const* destSamples, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) override;

    /** The number of samples the stream really holds as far as decoding has found out:
        lengthInSamples until a read met the end of the stream sooner. */
    juce::int64 getAudioEnd() const noexcept { return juce::jmin (audioEnd, lengthInSamples); }

protected:
    explicit StreamDecoderReader (const juce::String& nameOfFormat);

    /** Decodes the next stretch of the stream. Points channels at numChannels arrays of
        float samples, valid until the next call, and returns how many there are; 0 at the
        end of the stream or where damage ends it. */
    virtual int decodeNext (const float* const*& channels) = 0;

    /** Moves decoding to a sample of the stream; false when that cannot be done. */
    virtual bool seekTo (juce::int64 sample) = 0;

private:
    bool fetchBlockAt (juce::int64 sample);

    const float* const* blockChannels = nullptr;
    juce::int64 blockStart = 0;
    int blockLength = 0;
    juce::int64 audioEnd = std::numeric_limits<juce::int64>::max();
};

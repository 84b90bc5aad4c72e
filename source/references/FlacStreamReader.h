#pragma once

#include "references/EncodedFile.h"
#include "references/StreamDecoderReader.h"

#include <functional>
#include <memory>

/** Decodes native FLAC files through libFLAC, frame by frame, so that a file cut short or
    broken off is known by where its frames really end rather than by what STREAMINFO
    claims. A stream whose STREAMINFO leaves the length open is counted by decoding it once.

    Damage inside the stream keeps the timing: libFLAC hands over silence for the frames it
    lost, and that silence stays in place. libFLAC does not hold a frame to STREAMINFO, so
    each frame is read in its own channel count, depth and rate, and the base class brings
    it to the shape STREAMINFO declares.
*/
class FlacStreamReader final : public StreamDecoderReader
{
public:
    /** A reader for the file, or nullptr when it does not start as a FLAC stream or when
        shouldCancel returned true while a length left open was being counted. The count
        stops once it passes maxSeconds of audio: the song is cut there anyway. */
    static std::unique_ptr<FlacStreamReader> open (const EncodedFile& file, const std::function<bool()>& shouldCancel,
                                                   double maxSeconds);

    ~FlacStreamReader() override;

    /** The channels of a FLAC stream of this many channels, in the order FLAC fixes for them. */
    static juce::AudioChannelSet layoutFor (int numChannels);

protected:
    bool decodeNext (DecodedBlock& block) override;
    juce::int64 seekTo (juce::int64 sample) override;

private:
    struct Decoder;

    explicit FlacStreamReader (std::unique_ptr<Decoder> decoder);

    std::unique_ptr<Decoder> decoder;
};

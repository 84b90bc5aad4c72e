#pragma once

#include "references/StreamDecoderReader.h"

#include <functional>
#include <memory>

/** Decodes native FLAC files through libFLAC, frame by frame, so that a file cut short or
    broken off is known by where its frames really end rather than by what STREAMINFO
    claims. A stream whose STREAMINFO leaves the length open is counted by decoding it once.

    Damage inside the stream keeps the timing: libFLAC hands over silence for the frames it
    lost, and that silence stays in place. A frame whose channel count or sample depth differs
    from STREAMINFO ends the stream there, as a file cut short would.
*/
class FlacStreamReader final : public StreamDecoderReader
{
public:
    /** A reader for the file, or nullptr when it does not start as a FLAC stream or when
        shouldCancel returned true while a length left open was being counted. The count
        stops once it passes maxSeconds of audio: the song is cut there anyway. */
    static std::unique_ptr<FlacStreamReader> open (const juce::File& file, const std::function<bool()>& shouldCancel,
                                                   double maxSeconds);

    ~FlacStreamReader() override;

protected:
    int decodeNext (const float* const*& channels) override;
    bool seekTo (juce::int64 sample) override;

private:
    struct Decoder;

    explicit FlacStreamReader (std::unique_ptr<Decoder> decoder);

    std::unique_ptr<Decoder> decoder;
};

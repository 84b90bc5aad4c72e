#pragma once

#include "references/StreamDecoderReader.h"

#include <memory>

/** Decodes native FLAC files through libFLAC, frame by frame, so that a file cut short or
    broken off is known by where its frames really end rather than by what STREAMINFO
    claims. A stream whose STREAMINFO leaves the length open is counted by decoding it once.
*/
class FlacStreamReader final : public StreamDecoderReader
{
public:
    /** A reader for the file, or nullptr when it does not start as a FLAC stream. */
    static std::unique_ptr<FlacStreamReader> open (const juce::File& file);

    ~FlacStreamReader() override;

protected:
    int decodeNext (const float* const*& channels) override;
    bool seekTo (juce::int64 sample) override;

private:
    struct Decoder;

    explicit FlacStreamReader (std::unique_ptr<Decoder> decoder);

    std::unique_ptr<Decoder> decoder;
};

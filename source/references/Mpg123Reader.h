#pragma once

#include "references/EncodedFile.h"
#include "references/StreamDecoderReader.h"

#include <functional>
#include <memory>

/** Decodes MPEG audio (MP3 and its layer I and II relatives) through libmpg123 with
    gapless decoding on: the encoder delay and padding recorded in a LAME/Xing header are
    removed, so the decoded song lines up with the audio it was made from, sample for sample,
    and has its length. Frames are decoded in their own channel count and rate (a stream
    stitched from parts may change both); the base class keeps the shape of the first.
*/
class Mpg123Reader final : public StreamDecoderReader
{
public:
    /** A reader for the file, or nullptr when its first bytes show another kind of file, when
        libmpg123 finds no MPEG audio stream in it, or when shouldCancel returned true while a
        stream without an Info tag was being counted.
        The count stops once it passes maxSeconds of audio: the song is cut there anyway. */
    static std::unique_ptr<Mpg123Reader> open (const EncodedFile& file, const std::function<bool()>& shouldCancel,
                                               double maxSeconds);

    ~Mpg123Reader() override;

protected:
    bool decodeNext (DecodedBlock& block) override;
    juce::int64 seekTo (juce::int64 sample) override;

private:
    struct Handle;

    explicit Mpg123Reader (std::unique_ptr<Handle> handle);

    std::unique_ptr<Handle> handle;
};

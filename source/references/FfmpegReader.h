#pragma once

#include "references/AudioFileKind.h"
#include "references/EncodedFile.h"
#include "references/StreamDecoderReader.h"

#include <functional>
#include <memory>

/** Decodes AAC and ALAC in MP4/M4A, raw AAC (ADTS), Opus in Ogg and WavPack through
    FFmpeg's libraries.

    The demuxer is chosen from the file's sniffed kind and reads the file's bytes through the
    reader's own I/O, so nothing in a file can make the library probe other formats or reach
    other files or the network. Decoding is gapless: the encoder's priming, as the container
    records it (an MP4 edit list, the Opus pre-skip), is dropped by the library, and the song
    ends at the length the container gives, so its padding is dropped too. A lossless stream
    decodes to the samples it was made from. Each frame is handed on in its own layout and
    at its own rate; the base class keeps the stream in the shape it declared.
*/
class FfmpegReader final : public StreamDecoderReader
{
public:
    /** A reader for a file of one of the kinds above, or nullptr when the file holds no
        stream of the codec its container promises, or when shouldCancel returned true while
        a raw AAC stream was being counted (the count stops past maxSeconds). */
    static std::unique_ptr<FfmpegReader> open (const EncodedFile& file, AudioFileKind kind,
                                               const std::function<bool()>& shouldCancel, double maxSeconds);

    ~FfmpegReader() override;

protected:
    bool decodeNext (DecodedBlock& block) override;
    juce::int64 seekTo (juce::int64 sample) override;

private:
    struct Handle;

    FfmpegReader (std::unique_ptr<Handle> handle, const juce::String& nameOfFormat);

    std::unique_ptr<Handle> handle;
};

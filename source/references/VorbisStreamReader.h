#pragma once

#include "references/EncodedFile.h"
#include "references/StreamDecoderReader.h"

#include <memory>

/** Decodes Ogg Vorbis through libvorbisfile, link by link: a chained stream (two songs, or a
    stereo and a mono part, joined with cat) is read in the channels and rate of each link and
    brought by the base class to the shape of the first. The links before a damaged one play;
    the length comes from VorbisStreamLength. Vorbis orders the channels of a
    surround stream its own way (left, centre, right, ...); they are handed on under the
    framework's names, so the downmix puts each where it belongs.
*/
class VorbisStreamReader final : public StreamDecoderReader
{
public:
    /** A reader for the file, or nullptr when libvorbisfile finds no Vorbis stream in it. */
    static std::unique_ptr<VorbisStreamReader> open (const EncodedFile& file);

    ~VorbisStreamReader() override;

    /** Whether the decoding ends at a link that cannot be decoded, before the file's last page. */
    bool endsAtADamagedLink() const noexcept { return cutShortByDamage; }

protected:
    bool decodeNext (DecodedBlock& block) override;
    juce::int64 seekTo (juce::int64 sample) override;

private:
    struct Decoder;

    explicit VorbisStreamReader (std::unique_ptr<Decoder> decoder);

    std::unique_ptr<Decoder> decoder;
    bool cutShortByDamage = false;
};

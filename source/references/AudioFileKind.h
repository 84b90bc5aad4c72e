#pragma once

#include "references/EncodedFile.h"

#include <juce_core/juce_core.h>

/** What an audio file is, by its first bytes rather than its name. */
enum class AudioFileKind
{
    wav,
    aiff,
    flac,
    oggVorbis,
    oggOpus,
    mp4,       ///< an MP4/M4A container (AAC or ALAC inside)
    wavPack,
    adtsAac,   ///< a raw AAC stream with ADTS headers
    mpegAudio, ///< an MPEG audio frame
    unknown    ///< none of these: only MPEG audio without a clean start is still possible
};

/** What a file is and where its format starts. */
struct SniffedAudio
{
    AudioFileKind kind = AudioFileKind::unknown;

    /** The first byte after the ID3v2 tags in front of the format; 0 when there are none, or
        when the kind is unknown (a reader that searches for its stream then sees it all). */
    juce::int64 formatStart = 0;
};

/** The kind of a file from the bytes at its start, after every ID3v2 tag in front of them
    (taggers put them before any format, cover art and all): the container's magic number, an
    Ogg stream's first codec header, or an MPEG or ADTS frame header. */
SniffedAudio sniffAudio (const EncodedFile& file);

/** The kind from bytes already read from where a format would start (after any tag). */
AudioFileKind sniffAudioBytes (const juce::uint8* bytes, size_t size);

#pragma once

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
    mpegAudio, ///< an MPEG audio frame (after any ID3v2 tag)
    unknown    ///< none of these: only MPEG audio without a clean start is still possible
};

/** The kind of a file from the bytes at its start: the container's magic number, an Ogg
    stream's first codec header, or an MPEG or ADTS frame header after any ID3v2 tag. */
AudioFileKind sniffAudioFile (const juce::File& file);

/** The same for bytes already read from the start of a file. */
AudioFileKind sniffAudioBytes (const juce::uint8* bytes, size_t size);

#include "references/AudioFileKind.h"

#include <cstring>

namespace
{
constexpr size_t bytesSniffed = 4096;

bool startsWith (const juce::uint8* bytes, size_t size, size_t offset, const char* text)
{
    const auto length = std::strlen (text);
    return size >= offset + length && std::memcmp (bytes + offset, text, length) == 0;
}

/** Whether a text occurs in the first page of an Ogg stream (its first codec header). */
bool oggFirstPageHolds (const juce::uint8* bytes, size_t size, const char* text)
{
    const auto length = std::strlen (text);
    const auto end = juce::jmin (size, (size_t) 256);

    for (size_t offset = 27; offset + length <= end; ++offset)
        if (std::memcmp (bytes + offset, text, length) == 0)
            return true;

    return false;
}

/** The size of an ID3v2 tag at the start, header included; 0 when there is none. */
size_t id3TagSize (const juce::uint8* bytes, size_t size)
{
    if (! startsWith (bytes, size, 0, "ID3") || size < 10)
        return 0;

    const auto syncsafe = ((size_t) (bytes[6] & 0x7f) << 21) | ((size_t) (bytes[7] & 0x7f) << 14) |
                          ((size_t) (bytes[8] & 0x7f) << 7) | (size_t) (bytes[9] & 0x7f);
    const auto hasFooter = (bytes[5] & 0x10) != 0;
    return 10 + syncsafe + (hasFooter ? 10 : 0);
}

/** ADTS: a 12-bit sync word and layer bits 00; MPEG audio: an 11-bit sync, a valid version
    and a layer other than 00. */
AudioFileKind frameKindAt (const juce::uint8* bytes, size_t size, size_t offset)
{
    if (size < offset + 4 || bytes[offset] != 0xff)
        return AudioFileKind::unknown;

    const auto second = bytes[offset + 1];

    if ((second & 0xf6) == 0xf0)
        return AudioFileKind::adtsAac;

    const auto version = (second >> 3) & 0x03;
    const auto layer = (second >> 1) & 0x03;

    if ((second & 0xe0) == 0xe0 && version != 0x01 && layer != 0x00)
        return AudioFileKind::mpegAudio;

    return AudioFileKind::unknown;
}
} // namespace

AudioFileKind sniffAudioBytes (const juce::uint8* bytes, size_t size)
{
    if ((startsWith (bytes, size, 0, "RIFF") || startsWith (bytes, size, 0, "RF64") ||
         startsWith (bytes, size, 0, "BW64")) &&
        startsWith (bytes, size, 8, "WAVE"))
        return AudioFileKind::wav;

    if (startsWith (bytes, size, 0, "FORM") && (startsWith (bytes, size, 8, "AIFF") || startsWith (bytes, size, 8, "AIFC")))
        return AudioFileKind::aiff;

    if (startsWith (bytes, size, 0, "fLaC"))
        return AudioFileKind::flac;

    if (startsWith (bytes, size, 0, "OggS"))
    {
        if (oggFirstPageHolds (bytes, size, "OpusHead"))
            return AudioFileKind::oggOpus;

        if (oggFirstPageHolds (bytes, size, "\x01vorbis"))
            return AudioFileKind::oggVorbis;

        return AudioFileKind::unknown;
    }

    if (startsWith (bytes, size, 4, "ftyp"))
        return AudioFileKind::mp4;

    if (startsWith (bytes, size, 0, "wvpk"))
        return AudioFileKind::wavPack;

    const auto tag = id3TagSize (bytes, size);

    if (tag > 0 && startsWith (bytes, size, tag, "fLaC"))
        return AudioFileKind::flac;

    return frameKindAt (bytes, size, tag);
}

AudioFileKind sniffAudioFile (const juce::File& file)
{
    juce::FileInputStream stream (file);

    if (! stream.openedOk())
        return AudioFileKind::unknown;

    juce::HeapBlock<juce::uint8> bytes (bytesSniffed);
    const auto read = stream.read (bytes.get(), (int) bytesSniffed);

    if (read <= 0)
        return AudioFileKind::unknown;

    // A long ID3v2 tag (cover art) can push the first frame past what was read.
    const auto tag = id3TagSize (bytes.get(), (size_t) read);

    if (tag + 4 > (size_t) read && tag < (size_t) file.getSize() && stream.setPosition ((juce::int64) tag))
    {
        juce::uint8 frame[4] {};

        if (stream.read (frame, 4) == 4)
            return frameKindAt (frame, 4, 0);
    }

    return sniffAudioBytes (bytes.get(), (size_t) read);
}

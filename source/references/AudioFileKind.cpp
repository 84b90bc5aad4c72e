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

/** ID3v2 tags that follow each other are read past up to this many; more is no tagger's. */
constexpr int maxTagsSkipped = 16;

/** The size of an ID3v2 tag whose header starts the bytes, header and footer included; 0 when
    they hold no such header (its version and size bytes have fixed ranges). */
juce::int64 id3TagSize (const juce::uint8* bytes, size_t size)
{
    if (! startsWith (bytes, size, 0, "ID3") || size < 10 || bytes[3] == 0xff || bytes[4] == 0xff)
        return 0;

    if (((bytes[6] | bytes[7] | bytes[8] | bytes[9]) & 0x80) != 0)
        return 0;

    const auto syncsafe = ((juce::int64) bytes[6] << 21) | ((juce::int64) bytes[7] << 14) |
                          ((juce::int64) bytes[8] << 7) | (juce::int64) bytes[9];
    const auto hasFooter = (bytes[5] & 0x10) != 0;
    return 10 + syncsafe + (hasFooter ? 10 : 0);
}

/** The first byte after the ID3v2 tags at the start of the stream. */
juce::int64 skipId3Tags (juce::InputStream& stream, juce::int64 fileSize)
{
    juce::int64 offset = 0;

    for (int tag = 0; tag < maxTagsSkipped; ++tag)
    {
        juce::uint8 header[10] {};

        if (! stream.setPosition (offset) || stream.read (header, (int) sizeof (header)) != (int) sizeof (header))
            break;

        const auto size = id3TagSize (header, sizeof (header));

        if (size == 0 || offset + size >= fileSize)
            break;

        offset += size;
    }

    return offset;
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

    return frameKindAt (bytes, size, 0);
}

SniffedAudio sniffAudio (const EncodedFile& file)
{
    const auto stream = file.openStream();

    if (stream == nullptr)
        return {};

    const auto formatStart = skipId3Tags (*stream, file.getSize());
    juce::uint8 bytes[bytesSniffed];

    if (! stream->setPosition (formatStart))
        return {};

    const auto read = stream->read (bytes, (int) bytesSniffed);
    const auto kind = read > 0 ? sniffAudioBytes (bytes, (size_t) read) : AudioFileKind::unknown;
    return { kind, kind == AudioFileKind::unknown ? 0 : formatStart };
}

/*
 * Decides whether a stream holds MPEG audio by looking for consecutive frame headers that agree,
 * rather than trusting a single sync pattern. Any ID3v2 tag is skipped first, then a block is read
 * into memory and each byte offset in the search window is tried as the start of a chain. Each
 * header gives its frame's length, which says where the next header must be.
 */
#include "references/Mp3FrameCheck.h"

#include <array>

namespace
{
constexpr int searchWindowBytes = 65536;

/** Room for the chain beyond the search window; MPEG audio frames are under 2 KB. */
constexpr int chainMarginBytes = 8192;

// The sync pattern is only 11 bits and turns up by chance in other data; four headers at the
// computed distances rarely do.
constexpr int framesInChain = 4;
constexpr int id3HeaderSize = 10;

struct FrameHeader
{
    int versionBits = 0;
    int layerBits = 0;
    int rateIndex = 0;
    int frameBytes = 0;
};

/** Bit rates in kbit/s for indices 1 to 14: MPEG-1 layers I, II, III, then MPEG-2/2.5
    layer I and layers II/III. */
constexpr std::array<std::array<int, 14>, 5> bitRates { {
    { 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448 },
    { 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384 },
    { 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320 },
    { 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256 },
    { 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160 },
} };

// MPEG-2 halves the MPEG-1 rates and MPEG-2.5 quarters them, so 44100 becomes 22050 or 11025.
// rateIndex must be 0 to 2; parseHeader refuses 3 beforehand.
int sampleRateOf (int versionBits, int rateIndex)
{
    constexpr std::array<int, 3> mpeg1Rates { 44100, 48000, 32000 };
    const auto divisor = versionBits == 3 ? 1 : (versionBits == 2 ? 2 : 4);
    return mpeg1Rates[(size_t) rateIndex] / divisor;
}

// Reads four bytes, which the caller must have checked are there. On failure header is left
// untouched.
bool parseHeader (const juce::uint8* bytes, FrameHeader& header)
{
    const auto word = juce::ByteOrder::bigEndianInt (bytes);
    const auto versionBits = (int) ((word >> 19) & 3); // 0: MPEG-2.5, 1: reserved, 2: MPEG-2, 3: MPEG-1
    const auto layerBits = (int) ((word >> 17) & 3);   // 1: layer III, 2: layer II, 3: layer I, 0: reserved
    const auto bitRateIndex = (int) ((word >> 12) & 15);
    const auto rateIndex = (int) ((word >> 10) & 3);
    const auto padding = (int) ((word >> 9) & 1);

    // Free-format streams (bit rate index 0) have no computable frame size and are not accepted.
    if ((word >> 21) != 0x7ff || versionBits == 1 || layerBits == 0 || bitRateIndex == 0 || bitRateIndex == 15 ||
        rateIndex == 3)
        return false;

    const auto isMpeg1 = versionBits == 3;
    const auto layer = 4 - layerBits;
    const auto table = isMpeg1 ? layer - 1 : (layer == 1 ? 3 : 4);
    const auto bitRate = bitRates[(size_t) table][(size_t) (bitRateIndex - 1)] * 1000;
    const auto sampleRate = sampleRateOf (versionBits, rateIndex);

    if (layer == 1)
        header.frameBytes = (12 * bitRate / sampleRate + padding) * 4;
    else if (layer == 3 && ! isMpeg1)
        header.frameBytes = 72 * bitRate / sampleRate + padding;
    else
        header.frameBytes = 144 * bitRate / sampleRate + padding;

    header.versionBits = versionBits;
    header.layerBits = layerBits;
    header.rateIndex = rateIndex;
    return true;
}

bool chainStartsAt (const juce::MemoryBlock& data, size_t position)
{
    const auto* bytes = static_cast<const juce::uint8*> (data.getData());
    FrameHeader first;

    if (position + 4 > data.getSize() || ! parseHeader (bytes + position, first))
        return false;

    auto next = position + (size_t) first.frameBytes;

    for (int frame = 1; frame < framesInChain; ++frame)
    {
        FrameHeader header;

        // Version, layer and sample rate must stay the same, while bit rate and padding may change
        // from frame to frame. Only the last header has to lie within the data, not the rest of
        // its frame.
        if (next + 4 > data.getSize() || ! parseHeader (bytes + next, header) ||
            header.versionBits != first.versionBits || header.layerBits != first.layerBits ||
            header.rateIndex != first.rateIndex)
            return false;

        next += (size_t) header.frameBytes;
    }

    return true;
}

/** Moves the stream past an ID3v2 tag, whose size is stored as a 28-bit sync-safe integer. */
void skipId3Tag (juce::InputStream& stream)
{
    const auto start = stream.getPosition();
    juce::uint8 tag[id3HeaderSize] {};

    if (stream.read (tag, id3HeaderSize) == id3HeaderSize && tag[0] == 'I' && tag[1] == 'D' && tag[2] == '3' &&
        ((tag[6] | tag[7] | tag[8] | tag[9]) & 0x80) == 0)
    {
        // Each byte carries seven bits, so the bytes 0, 0, 2, 1 mean 2 * 128 + 1 = 257. The size
        // leaves out the header and the optional footer, which are added below.
        const auto size = ((juce::int64) tag[6] << 21) | ((juce::int64) tag[7] << 14) | ((juce::int64) tag[8] << 7) |
                          (juce::int64) tag[9];
        const auto hasFooter = (tag[5] & 0x10) != 0;
        stream.setPosition (start + id3HeaderSize + size + (hasFooter ? id3HeaderSize : 0));
        return;
    }

    // Without a tag the bytes just read may already be audio, so the search has to begin with
    // them.
    stream.setPosition (start);
}
} // namespace

bool hasMp3FrameChain (juce::InputStream& stream)
{
    skipId3Tag (stream);

    juce::MemoryBlock data;
    stream.readIntoMemoryBlock (data, searchWindowBytes + chainMarginBytes);

    // Starts are limited to the window, so that a chain beginning near its end can still be
    // followed into the margin. A shorter stream is searched as far as it goes.
    for (size_t position = 0; position < (size_t) searchWindowBytes && position < data.getSize(); ++position)
        if (chainStartsAt (data, position))
            return true;

    return false;
}

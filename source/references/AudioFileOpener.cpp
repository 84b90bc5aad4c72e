#include "references/AudioFileOpener.h"

#include "references/AudioFileKind.h"
#include "references/FfmpegReader.h"
#include "references/FlacStreamReader.h"
#include "references/Mpg123Reader.h"
#include "references/OverlaidInputStream.h"
#include "references/VorbisStreamReader.h"

#include <cstring>
#include <filesystem>
#include <vector>

namespace AudioFileOpener
{
bool isSaneSampleRate (double rate)
{
    return rate >= minSampleRate && rate <= maxSampleRate;
}

namespace
{
/** Beyond these, a header is taken as corrupt. Together they keep a frame within 512 bytes:
    JUCE's PCM readers read whole frames through a fixed 5760-byte buffer and never finish
    on a frame that does not fit into it. */
constexpr unsigned int maxFileChannels = 64;
constexpr unsigned int maxBitsPerSample = 64;

/** The most sample frames one byte of a compressed file may stand for. Digital silence, the
    best case, comes to about 240 frames per byte in FLAC at its usual block size, 1700 at its
    largest, and under 900 in Vorbis; a claim beyond this comes from a lying header and would
    only buy a huge buffer of zeros. */
constexpr juce::int64 maxFramesPerCompressedByte = 4096;

/** An Ogg page header: capture pattern, version, flags, granule position, serial number,
    sequence number, checksum and the number of segments. */
constexpr int oggPageHeaderBytes = 27;
constexpr juce::uint8 oggEndOfStreamFlag = 4;

/** The last page of an Ogg stream lies within this many bytes of the end of the file. */
constexpr juce::int64 oggTailBytes = 65536 + oggPageHeaderBytes + 255;

bool isFormat (const juce::AudioFormatReader& reader, const juce::AudioFormat& format)
{
    return reader.getFormatName() == format.getFormatName();
}

/** What the chunk list of a WAV or AIFF file shows, as far as it leads. */
struct ChunkList
{
    /** The file offset of the first sample frame: the body of a WAV "data" chunk, or of an
        AIFF "SSND" chunk after its offset field; -1 when the list does not lead there. */
    juce::int64 sampleDataStart = -1;

    /** The file offset of the samples chunk's size field when that size was never filled in
        (0); -1 otherwise. The framework's reader would walk such samples as if they were
        chunks, and any marker or "adtl" list it met there would cost it as dearly as a real
        one. */
    juce::int64 unfilledSampleSizeField = -1;

    /** The samples' size is all ones in a WAV or AIFF that is not RF64, as a writer that
        cannot seek back leaves it. */
    bool sizeLeftToTheStream = false;

    /** The file offsets of the ids of the chunks the framework's reader must not read (see
        isHiddenFromTheFramework). They are shown to it under a name it does not know, so
        that it skips them. */
    std::vector<juce::int64> hiddenChunkIds;

    /** A chunk other than the samples claims more bytes than the whole file holds. The
        framework's reader allocates what some chunks claim ("bext", "smpl", "cue "...) before
        reading them, so a lie of a few gigabytes would cost as much memory. */
    bool claimsTooMuch = false;

    /** The channel count of the format chunk ("fmt " or "COMM"); 0 when there is none. */
    int numChannels = 0;

    /** A BW64 file: RF64 under the name the broadcast standard gives it, which the
        framework's reader does not know; it is shown that reader as RF64. */
    bool isBw64 = false;

    /** Where the framework's reader must stop: the start of the first chunk it cannot read
        safely, or the end of the file. Its WAV reader loops for ever on an "adtl" list that
        runs past the end of the file, and its AIFF reader takes up to 65535 rounds of
        metadata from each marker or comment chunk, whatever the chunk holds; neither is
        needed for the samples. */
    juce::int64 readableEnd = 0;

    /** Whether the framework's reader may be handed the file, up to readableEnd. Beyond a few
        hundred channels it names them with values its own channel type cannot hold
        (undefined behaviour), and such a count is refused later in any case. A file whose
        samples chunk is missing, or comes after a chunk that cannot be read, has nothing to
        play: its AIFF reader would play the header as sound from the frame count of the
        format chunk, and divide by zero on frames of less than a byte. */
    bool canBeReadSafely() const noexcept
    {
        return ! claimsTooMuch && numChannels <= (int) maxFileChannels && sampleDataStart >= 0;
    }
};

/** Metadata chunks that the framework's readers read past the end of their buffers when the
    chunk is damaged: an AIFF "cate" chunk whose tags stop short, and the XML of a WAV "axml"
    or "iXML" chunk that ends inside a character. None of them is needed to play the file. */
bool isHiddenFromTheFramework (const juce::String& chunkId, bool isAiff)
{
    return isAiff ? chunkId == "cate" : (chunkId == "axml" || chunkId == "iXML");
}

/** Whether a marker or comment chunk of an AIFF file holds as many entries as it claims: each
    takes at least 8 bytes after the chunk's 2-byte count. */
bool holdsItsEntries (juce::InputStream& stream, juce::int64 size)
{
    const auto entries = (juce::int64) (juce::uint16) stream.readShortBigEndian();
    return 2 + entries * 8 <= size;
}

ChunkList readChunkList (const EncodedFile& file, bool isAiff)
{
    ChunkList list;
    list.readableEnd = file.getSize();
    const auto input = file.openStream();

    if (input == nullptr)
        return list;

    char formId[4] {};
    const auto form = ! isAiff && input->read (formId, 4) == 4 ? juce::String (formId, 4) : juce::String();
    list.isBw64 = form == "BW64";
    const auto sizesInDs64 = form == "RF64" || form == "BW64";

    if (! input->setPosition (12))
        return list;

    auto& stream = *input;
    const auto dataChunk = juce::String (isAiff ? "SSND" : "data");

    while (! stream.isExhausted())
    {
        char id[4] {};

        if (stream.read (id, 4) != 4)
            break;

        const auto size = (juce::int64) (juce::uint32) (isAiff ? stream.readIntBigEndian() : stream.readInt());
        const auto bodyStart = stream.getPosition();
        const auto isSamples = juce::String (id, 4) == dataChunk;

        if (isHiddenFromTheFramework (juce::String (id, 4), isAiff))
            list.hiddenChunkIds.push_back (bodyStart - 8);

        if (juce::String (id, 4) == (isAiff ? "COMM" : "fmt "))
        {
            // WAV's channel count follows the 16-bit format tag; AIFF's comes first.
            stream.skipNextBytes (isAiff ? 0 : 2);
            const auto channels = isAiff ? stream.readShortBigEndian() : stream.readShort();
            list.numChannels = juce::jmax (list.numChannels, (int) (juce::uint16) channels);
        }

        if (isSamples && list.sampleDataStart < 0)
        {
            // The SSND body starts with the offset of the first frame and a block size.
            list.sampleDataStart = isAiff ? bodyStart + 8 + (juce::uint32) stream.readIntBigEndian() : bodyStart;

            if (size == 0)
                list.unfilledSampleSizeField = bodyStart - 4;

            // RF64 keeps its real sizes in its "ds64" chunk and all ones here.
            list.sizeLeftToTheStream = size == 0xffffffff && ! sizesInDs64;

            // A size never filled in (0, or all ones) or past the end: the rest is samples.
            if (size == 0 || bodyStart + size > file.getSize())
                break;
        }
        else if (size > file.getSize())
        {
            list.claimsTooMuch = true;
            break;
        }
        else if (bodyStart + size > file.getSize() ||
                 (isAiff && (juce::String (id, 4) == "MARK" || juce::String (id, 4) == "COMT") &&
                  ! holdsItsEntries (stream, size)))
        {
            list.readableEnd = bodyStart - 8;
            break;
        }

        if (! stream.setPosition (bodyStart + size + (size & 1)))
            break;
    }

    return list;
}

/** Cuts an uncompressed file's length to the whole frames that are really there: a data
    size never filled in (0, or all ones) or larger than the file reads to its end. Returns
    whether the file holds less than its header claims, which a size left at 0 always counts
    as, and a streamed one's (all ones) only when its last frame is broken. */
bool trimToFramesPresent (juce::AudioFormatReader& reader, const EncodedFile& file, bool isAiff)
{
    const auto bytesPerFrame = (juce::int64) reader.numChannels * (juce::int64) reader.bitsPerSample / 8;
    const auto chunks = readChunkList (file, isAiff);

    if (bytesPerFrame <= 0 || chunks.sampleDataStart < 0)
        return false;

    const auto framesPresent = juce::jmax ((juce::int64) 0, (file.getSize() - chunks.sampleDataStart) / bytesPerFrame);

    // A program writing to a pipe (ffmpeg -f wav -) cannot go back to fill the sizes in and
    // leaves them all ones: the samples run to the end, and only a broken last frame shows a cut.
    if (chunks.sizeLeftToTheStream)
    {
        reader.lengthInSamples = framesPresent;
        return (file.getSize() - chunks.sampleDataStart) % bytesPerFrame != 0;
    }

    if (reader.lengthInSamples >= 1 && reader.lengthInSamples <= framesPresent)
        return chunks.unfilledSampleSizeField >= 0;

    reader.lengthInSamples = framesPresent;
    return true;
}

/** What the framework's reader is shown in place of the file's own bytes: the ids of hidden
    chunks as a name it does not know, and an unfilled samples size as the bytes that follow
    it (in the file's byte order), so that its walk of the chunks ends at the end of the file
    instead of inside the samples. */
std::vector<OverlaidInputStream::Patch> patchesFor (const ChunkList& chunks, juce::int64 fileSize, bool isAiff)
{
    std::vector<OverlaidInputStream::Patch> patches;

    if (chunks.isBw64)
        patches.push_back ({ 0, juce::MemoryBlock ("RF64", 4) });

    for (const auto idStart : chunks.hiddenChunkIds)
        patches.push_back ({ idStart, juce::MemoryBlock ("    ", 4) });

    if (const auto sizeField = chunks.unfilledSampleSizeField; sizeField >= 0)
    {
        const auto size = (juce::uint32) juce::jmin (fileSize - (sizeField + 4), (juce::int64) 0xffffffff);
        const auto stored = isAiff ? juce::ByteOrder::swapIfLittleEndian (size) : juce::ByteOrder::swapIfBigEndian (size);
        patches.push_back ({ sizeField, juce::MemoryBlock (&stored, 4) });
    }

    return patches;
}

/** Whether the last Ogg page in the file is whole and marks the end of the stream. A file cut
    short ends in a broken page or one without the flag; the framework's reader then stops at
    the last whole page. */
bool endsWithOggEndOfStream (const EncodedFile& file)
{
    const auto stream = file.openStream();
    const auto fileSize = file.getSize();
    const auto tailStart = juce::jmax ((juce::int64) 0, fileSize - oggTailBytes);
    juce::MemoryBlock tail;

    if (stream == nullptr || ! stream->setPosition (tailStart) || stream->readIntoMemoryBlock (tail) == 0)
        return false;

    const auto* bytes = static_cast<const juce::uint8*> (tail.getData());
    const auto size = (int) tail.getSize();

    for (auto page = size - oggPageHeaderBytes; page >= 0; --page)
    {
        if (std::memcmp (bytes + page, "OggS", 4) != 0)
            continue;

        const auto segments = (int) bytes[page + 26];

        if (page + oggPageHeaderBytes + segments > size)
            return false;

        auto pageBytes = oggPageHeaderBytes + segments;

        for (int segment = 0; segment < segments; ++segment)
            pageBytes += bytes[page + oggPageHeaderBytes + segment];

        return page + pageBytes == size && (bytes[page + 5] & oggEndOfStreamFlag) != 0;
    }

    return false;
}

/** Whether a compressed file's claimed length is not absurd for its size. */
bool compressedFileCanHoldClaimedLength (const juce::AudioFormatReader& reader, juce::int64 fileSize)
{
    return reader.lengthInSamples / maxFramesPerCompressedByte <= fileSize;
}

bool isCompressed (const juce::AudioFormatReader& reader)
{
    return ! isFormat (reader, juce::WavAudioFormat()) && ! isFormat (reader, juce::AiffAudioFormat());
}

/** The framework's PCM readers divide by the bytes of a frame: a frame of less than a byte
    would end the process. They also read every floating-point WAV as 32-bit floats, so one
    that claims 8, 16 or 24 bits would play its bytes as noise some 120 dB above full
    scale. */
bool hasPlausibleHeader (const juce::AudioFormatReader& reader)
{
    return isSaneSampleRate (reader.sampleRate) && reader.numChannels >= 1 && reader.numChannels <= maxFileChannels &&
           reader.bitsPerSample <= maxBitsPerSample &&
           (isCompressed (reader) || reader.numChannels * reader.bitsPerSample >= 8) &&
           ! (isFormat (reader, juce::WavAudioFormat()) && reader.usesFloatingPointData && reader.bitsPerSample < 32);
}

/** WAV and AIFF through the framework's reader for the kind, unless their chunks show that
    the reader could not take them safely. */
std::unique_ptr<juce::AudioFormatReader> createFrameworkReader (const EncodedFile& file, AudioFileKind kind)
{
    const auto isAiff = kind == AudioFileKind::aiff;
    const auto chunks = readChunkList (file, isAiff);
    std::unique_ptr<juce::InputStream> stream = file.openStream();

    if (stream == nullptr || ! chunks.canBeReadSafely())
        return nullptr;

    if (auto patches = patchesFor (chunks, file.getSize(), isAiff); ! patches.empty())
        stream = std::make_unique<OverlaidInputStream> (std::move (stream), std::move (patches));

    if (chunks.readableEnd < file.getSize())
        stream = std::make_unique<juce::SubregionStream> (stream.release(), 0, chunks.readableEnd, true);

    const auto read = [&stream] (juce::AudioFormat&& format)
    { return std::unique_ptr<juce::AudioFormatReader> (format.createReaderFor (stream.release(), true)); };

    return kind == AudioFileKind::wav ? read (juce::WavAudioFormat()) : read (juce::AiffAudioFormat());
}

bool isAiffC (const EncodedFile& file)
{
    const auto stream = file.openStream();
    char form[12] {};
    return stream != nullptr && stream->read (form, 12) == 12 && juce::String (form + 8, 4) == "AIFC";
}

/** The reader for the format's bytes, which start at byte 0 of format. */
std::unique_ptr<juce::AudioFormatReader> createReader (const EncodedFile& format, AudioFileKind kind,
                                                       const CancelCheck& shouldCancel)
{
    // A file goes to the reader of what its bytes are, whatever its name says: a reader handed
    // a file of another kind may still find something in it (libmpg123 finds "MP3 frames"
    // inside an MP4 container).
    switch (kind)
    {
        case AudioFileKind::wav:
            return createFrameworkReader (format, kind);

        case AudioFileKind::aiff:
            if (auto reader = createFrameworkReader (format, kind); reader != nullptr || ! isAiffC (format))
                return reader;

            // An AIFF-C coding the framework's reader does not know (mu-law, A-law, 64-bit
            // float, "in24"...).
            return FfmpegReader::open (format, kind, shouldCancel, ReferenceTrack::maxSeconds);

        case AudioFileKind::oggVorbis:
            return VorbisStreamReader::open (format);

        case AudioFileKind::flac:
            return FlacStreamReader::open (format, shouldCancel, ReferenceTrack::maxSeconds);

        case AudioFileKind::mp4:
        case AudioFileKind::oggOpus:
        case AudioFileKind::wavPack:
        case AudioFileKind::adtsAac:
            return FfmpegReader::open (format, kind, shouldCancel, ReferenceTrack::maxSeconds);

        case AudioFileKind::mpegAudio:
        case AudioFileKind::unknown:
            break;
    }

    // MPEG audio may start after junk, so a file of no known kind may still be one:
    // libmpg123 looks for a run of frames that agree with each other, which random bytes do
    // not give it.
    return Mpg123Reader::open (format, shouldCancel, ReferenceTrack::maxSeconds);
}

bool endsWhereItsSamplesStart (const juce::AudioFormatReader& reader, const EncodedFile& file)
{
    if (isCompressed (reader))
        return false;

    const auto chunks = readChunkList (file, isFormat (reader, juce::AiffAudioFormat()));
    return chunks.sampleDataStart >= 0 && chunks.sampleDataStart >= file.getSize();
}

/** Fits the reader's length to the audio the file really holds where that can be known
    before decoding; returns whether it holds less than its header claims. */
bool findDamage (juce::AudioFormatReader& reader, const EncodedFile& file)
{
    if (isFormat (reader, juce::WavAudioFormat()))
        return trimToFramesPresent (reader, file, false);

    if (isFormat (reader, juce::AiffAudioFormat()))
        return trimToFramesPresent (reader, file, true);

    if (const auto* vorbis = dynamic_cast<const VorbisStreamReader*> (&reader))
        return vorbis->endsAtADamagedLink() || ! endsWithOggEndOfStream (file);

    if (reader.getFormatName() == "Opus")
        return ! endsWithOggEndOfStream (file);

    return false;
}
} // namespace

bool existsAsRegularFile (const juce::File& file)
{
    const auto fullPath = file.getFullPathName();

    if (fullPath.isEmpty() || ! file.existsAsFile())
        return false;

    std::error_code errorCode;
    return std::filesystem::is_regular_file (std::filesystem::u8path (fullPath.toRawUTF8()), errorCode);
}

std::unique_ptr<juce::AudioFormatReader> open (const juce::File& file, LoadError& error, bool& incomplete,
                                               const CancelCheck& shouldCancel)
{
    error = LoadError::none;
    incomplete = false;

    if (! existsAsRegularFile (file))
    {
        error = LoadError::missingFile;
        return nullptr;
    }

    return open (EncodedFile::onDisk (file), error, incomplete, shouldCancel);
}

std::unique_ptr<juce::AudioFormatReader> open (const EncodedFile& file, LoadError& error, bool& incomplete,
                                               const CancelCheck& shouldCancel)
{
    error = LoadError::none;
    incomplete = false;

    if (file.getSize() == 0)
    {
        error = LoadError::emptyFile;
        return nullptr;
    }

    // A file can only be told from another by its bytes once the ID3v2 tags in front of
    // them are passed, and each reader reads past those from its own start.
    const auto sniffed = sniffAudio (file);
    const auto format = file.withoutFirst (sniffed.formatStart);
    auto reader = createReader (format, sniffed.kind, shouldCancel);

    if (reader == nullptr && shouldCancel())
    {
        error = LoadError::none;
        return nullptr;
    }

    if (reader != nullptr && hasPlausibleHeader (*reader))
    {
        incomplete = findDamage (*reader, format);

        const auto lengthIsPossible =
            ! isCompressed (*reader) || compressedFileCanHoldClaimedLength (*reader, format.getSize());

        if (reader->lengthInSamples >= 1 && lengthIsPossible)
            return reader;

        // A WAV or AIFF file that ends where its samples would start is empty, not of an
        // unknown kind; one that holds a part of a frame is damaged.
        if (reader->lengthInSamples == 0 && endsWhereItsSamplesStart (*reader, format))
        {
            error = LoadError::emptyFile;
            return nullptr;
        }
    }

    error = LoadError::unsupportedFormat;
    incomplete = false;
    return nullptr;
}

std::unique_ptr<juce::AudioFormatReader> open (const juce::File& file, LoadError& error)
{
    auto incomplete = false;
    return open (file, error, incomplete, [] { return false; });
}

AudioFileFacts factsOf (juce::AudioFormatReader& reader)
{
    AudioFileFacts facts;
    facts.format = reader.getFormatName().upToLastOccurrenceOf (" file", false, true).trim();
    facts.sampleRate = reader.sampleRate;
    facts.channels = (int) reader.numChannels;

    if (const auto* decoder = dynamic_cast<const StreamDecoderReader*> (&reader))
    {
        facts.bitDepth = decoder->getStreamBitDepth();
        facts.floatingPoint = decoder->streamIsFloatingPoint();
    }
    else
    {
        facts.bitDepth = (int) reader.bitsPerSample;
        facts.floatingPoint = reader.usesFloatingPointData;
    }

    return facts;
}

juce::int64 audioEndFound (const juce::AudioFormatReader& reader)
{
    if (const auto* decoder = dynamic_cast<const StreamDecoderReader*> (&reader))
        return decoder->getAudioEnd();

    return reader.lengthInSamples;
}
} // namespace AudioFileOpener

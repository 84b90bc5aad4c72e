/*
 * Feeds a file's bytes to libFLAC and hands the decoded audio to the base class as blocks of float
 * samples. Opening reads the metadata, counts the samples if the stream gives no total, and only
 * then declares the shape. libFLAC answers through callbacks: a process or seek call may run
 * writeFrame, which adds to the samples buffer and raises frameLength. That counter is the state
 * shared by decoding and seeking: it tells decodeNext whether a frame is already waiting, and it
 * has to be 0 before another one is decoded.
 */
#include "references/FlacStreamReader.h"

#include <FLAC/stream_decoder.h>

#include <limits>

// The callbacks get this object's address as their client data, so an instance must stay where it
// is once open() has run. The reader therefore holds it by pointer and moves only the pointer.
struct FlacStreamReader::Decoder
{
    // This body runs before the members are destroyed, so input and samples still exist while
    // libFLAC shuts down.
    ~Decoder()
    {
        if (stream != nullptr)
            FLAC__stream_decoder_delete (stream);
    }

    bool open (const EncodedFile& file)
    {
        input = file.openStream();
        stream = FLAC__stream_decoder_new();

        // The order matters: the decoder is used only once both pointers are known to be good, and
        // the rate and channel count are tested after readMetadata has had its chance to fill them
        // in. Without a STREAMINFO they stay 0 and the open fails.
        return input != nullptr && stream != nullptr &&
               FLAC__stream_decoder_init_stream (stream, readBytes, seekBytes, tellBytes, lengthInBytes, endOfBytes,
                                                 writeFrame, readMetadata, noteError,
                                                 this) == FLAC__STREAM_DECODER_INIT_STATUS_OK &&
               FLAC__stream_decoder_process_until_end_of_metadata (stream) && sampleRate > 0 && numChannels > 0;
    }

    /** Decodes until a frame arrives or the stream ends; the frame's length, or 0. */
    int decodeFrame()
    {
        // writeFrame appends at frameLength, so without this reset the new frame would land behind
        // the previous one.
        frameLength = 0;

        while (frameLength == 0)
        {
            // process_single also returns true when it yields no audio, and keeps doing so at the
            // end of the stream or after an abort. Without the test of the state the loop would
            // never finish there.
            const auto state = FLAC__stream_decoder_get_state (stream);

            if (state == FLAC__STREAM_DECODER_END_OF_STREAM || state == FLAC__STREAM_DECODER_ABORTED ||
                ! FLAC__stream_decoder_process_single (stream))
                break;
        }

        return frameLength;
    }

    /** The length of a stream whose STREAMINFO does not give it, at the rate it declares, by
        decoding it through up to just past limit; -1 when cancelled. */
    juce::int64 countSamples (const std::function<bool()>& shouldCancel, juce::int64 limit)
    {
        double total = 0.0;

        while (total <= (double) limit)
        {
            if (shouldCancel())
                return -1;

            const auto count = decodeFrame();

            if (count <= 0)
                break;

            // A frame is counted by its duration: 4096 samples at 48000 Hz in a stream declared at
            // 44100 Hz add 3763.2. The total is a double so that such fractions are not lost at
            // each frame.
            total += count * (double) sampleRate / (double) frameRate;
        }

        // A refused frame leaves the decoder aborted; a flush makes it seekable again.
        return total >= 1.0 && FLAC__stream_decoder_flush (stream) && FLAC__stream_decoder_seek_absolute (stream, 0)
                   ? (juce::int64) std::llround (total)
                   : 0;
    }

    /** A frame that can be read: libFLAC checks its header, but a depth beyond 32 bits or a
        rate outside what files have is refused here. */
    static bool isReadable (const FLAC__FrameHeader& header) noexcept
    {
        // The depth limits keep the shift in writeFrame between 3 and 31, and the rate limit keeps
        // countSamples from dividing by 0.
        return header.channels >= 1 && header.channels <= FLAC__MAX_CHANNELS && header.bits_per_sample >= 4 &&
               header.bits_per_sample <= 32 && header.sample_rate >= 1;
    }

    static FLAC__StreamDecoderWriteStatus writeFrame (const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                                      const FLAC__int32* const buffer[], void* clientData)
    {
        auto& self = *static_cast<Decoder*> (clientData);
        const auto& header = frame->header;
        const auto channels = (int) header.channels;

        // Frames lost to damage come as silence through further calls within the same
        // process_single and are appended, so that the audio after them keeps its time; one
        // of another shape among them cannot be appended and ends the stream there.
        if (! isReadable (header) ||
            (self.frameLength > 0 && (channels != self.frameChannels || header.sample_rate != self.frameRate)))
            return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;

        const auto start = self.frameLength;
        const auto length = (int) header.blocksize;
        // Brings integers of any accepted depth to the range from -1 to just under 1. At 16 bits
        // the scale is 1/32768, so -32768 becomes -1.0 and 16384 becomes 0.5.
        const auto scale = 1.0f / (float) (1u << (header.bits_per_sample - 1));

        // The buffer's content is kept when it grows, because earlier pieces from the same call
        // lie before start.
        if (self.samples.getNumChannels() < channels || self.samples.getNumSamples() < start + length)
            self.samples.setSize (juce::jmax (channels, self.samples.getNumChannels()), start + length, true, false,
                                  true);

        for (int channel = 0; channel < channels; ++channel)
        {
            auto* destination = self.samples.getWritePointer (channel, start);

            for (int k = 0; k < length; ++k)
                destination[k] = (float) buffer[channel][k] * scale;
        }

        // The next piece in the same call is compared with this shape, and decodeNext reports it
        // for the whole block.
        self.frameChannels = channels;
        self.frameRate = header.sample_rate;
        self.frameLength = start + length;
        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    }

    static void readMetadata (const FLAC__StreamDecoder*, const FLAC__StreamMetadata* metadata, void* clientData)
    {
        if (metadata->type != FLAC__METADATA_TYPE_STREAMINFO)
            return;

        auto& self = *static_cast<Decoder*> (clientData);
        const auto& info = metadata->data.stream_info;
        self.sampleRate = info.sample_rate;
        self.numChannels = (int) info.channels;
        self.bitsPerSample = info.bits_per_sample;
        self.totalSamples = (juce::int64) info.total_samples;
        // Room for the largest block the stream declares; writeFrame enlarges the buffer if a
        // frame turns out longer or has more channels.
        self.samples.setSize (self.numChannels, (int) juce::jmax (info.max_blocksize, 16u));
    }

    /** Damage inside the stream: libFLAC skips to the next frame it can trust. */
    static void noteError (const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void*) {}

    /** The file's bytes as libFLAC reads them. */
    static juce::InputStream& streamOf (void* clientData) { return *static_cast<Decoder*> (clientData)->input; }

    static FLAC__StreamDecoderReadStatus readBytes (const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes,
                                                    void* clientData)
    {
        // The cap of 1 MiB keeps the size within an int; libFLAC accepts fewer bytes than it asked
        // for.
        const auto read = streamOf (clientData).read (buffer, (int) juce::jmin (*bytes, (size_t) (1 << 20)));
        *bytes = (size_t) juce::jmax (0, read);
        // A failed read, which gives a negative count, is reported as 0 bytes and ends the stream
        // just as the real end does.
        return read > 0 ? FLAC__STREAM_DECODER_READ_STATUS_CONTINUE : FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
    }

    static FLAC__StreamDecoderSeekStatus seekBytes (const FLAC__StreamDecoder*, FLAC__uint64 offset, void* clientData)
    {
        // An offset beyond the signed range would turn negative in the cast, so it is refused
        // first.
        return offset <= (FLAC__uint64) std::numeric_limits<juce::int64>::max() &&
                       streamOf (clientData).setPosition ((juce::int64) offset)
                   ? FLAC__STREAM_DECODER_SEEK_STATUS_OK
                   : FLAC__STREAM_DECODER_SEEK_STATUS_ERROR;
    }

    static FLAC__StreamDecoderTellStatus tellBytes (const FLAC__StreamDecoder*, FLAC__uint64* offset, void* clientData)
    {
        *offset = (FLAC__uint64) streamOf (clientData).getPosition();
        return FLAC__STREAM_DECODER_TELL_STATUS_OK;
    }

    // The framework gives an unknown length as -1; it is raised to 0 here, as the cast would make
    // it a huge unsigned number.
    static FLAC__StreamDecoderLengthStatus lengthInBytes (const FLAC__StreamDecoder*, FLAC__uint64* length,
                                                          void* clientData)
    {
        *length = (FLAC__uint64) juce::jmax ((juce::int64) 0, streamOf (clientData).getTotalLength());
        return FLAC__STREAM_DECODER_LENGTH_STATUS_OK;
    }

    static FLAC__bool endOfBytes (const FLAC__StreamDecoder*, void* clientData)
    {
        return streamOf (clientData).isExhausted();
    }

    std::unique_ptr<juce::InputStream> input;
    FLAC__StreamDecoder* stream = nullptr;
    unsigned int sampleRate = 0;
    unsigned int bitsPerSample = 0;
    int numChannels = 0;
    // 0 means that STREAMINFO leaves the length open.
    juce::int64 totalSamples = 0;
    juce::AudioBuffer<float> samples;
    // Samples per channel waiting at the start of the buffer, or 0 when none are.
    int frameLength = 0;
    int frameChannels = 0;
    unsigned int frameRate = 0;
};

juce::AudioChannelSet FlacStreamReader::layoutFor (int numChannels)
{
    using Set = juce::AudioChannelSet;

    // FLAC's orders for 3 to 8 channels, by its format's definition; the framework's
    // usual layouts for 7 channels differ (it has no LFE there).
    if (numChannels == 7)
        return Set::channelSetWithChannels ({ Set::left, Set::right, Set::centre, Set::LFE, Set::centreSurround,
                                              Set::leftSurroundSide, Set::rightSurroundSide });

    // An AudioChannelSet orders its channels by the framework's own channel numbers, not by this
    // list. The types used here rise in FLAC's order, so replacing one could shift the channels
    // after it.
    if (numChannels == 8)
        return Set::channelSetWithChannels ({ Set::left, Set::right, Set::centre, Set::LFE, Set::leftSurround,
                                              Set::rightSurround, Set::leftSurroundSide, Set::rightSurroundSide });

    return Set::canonicalChannelSet (numChannels);
}

std::unique_ptr<FlacStreamReader> FlacStreamReader::open (const EncodedFile& file,
                                                          const std::function<bool()>& shouldCancel, double maxSeconds)
{
    auto decoder = std::make_unique<Decoder>();

    if (! decoder->open (file))
        return nullptr;

    // The limit is in samples at the declared rate: 600 seconds at 44100 Hz give 26460000.
    const auto limit = (juce::int64) (decoder->sampleRate * maxSeconds);
    const auto length = decoder->totalSamples > 0 ? decoder->totalSamples : decoder->countSamples (shouldCancel, limit);

    // Catches both a cancelled count (-1) and a stream without audio (0).
    if (length < 1)
        return nullptr;

    // These are read now because the decoder pointer is null once it has been moved into the
    // reader.
    const auto rate = (double) decoder->sampleRate;
    const auto layout = layoutFor (decoder->numChannels);
    const auto depth = (int) decoder->bitsPerSample;

    std::unique_ptr<FlacStreamReader> reader (new FlacStreamReader (std::move (decoder)));
    reader->declareShape (rate, layout, length);
    reader->declareStreamFormat (depth, false);
    return reader;
}

FlacStreamReader::FlacStreamReader (std::unique_ptr<Decoder> decoderToUse)
    : StreamDecoderReader (juce::FlacAudioFormat().getFormatName())
    , decoder (std::move (decoderToUse))
{
}

// Defaulted here, where Decoder is a complete type, as its unique_ptr needs that to delete it.
FlacStreamReader::~FlacStreamReader() = default;

bool FlacStreamReader::decodeNext (DecodedBlock& block)
{
    // A seek leaves the frame holding its target behind, already cut to start there.
    const auto count = decoder->frameLength > 0 ? std::exchange (decoder->frameLength, 0) : decoder->decodeFrame();
    decoder->frameLength = 0;

    if (count <= 0)
        return false;

    // The block points straight into the decoder's buffer, so its samples last only until the next
    // decode or seek writes there.
    block.channels = decoder->samples.getArrayOfReadPointers();
    block.layout = layoutFor (decoder->frameChannels);
    block.sampleRate = decoder->frameRate;
    block.numSamples = count;
    return true;
}

juce::int64 FlacStreamReader::seekTo (juce::int64 sample)
{
    // The seek itself runs writeFrame with the frame holding the target, which must start at index
    // 0 for decodeNext to find it.
    decoder->frameLength = 0;

    // After a failed seek libFLAC stays in this state until it is flushed, and would not decode or
    // seek further.
    if (FLAC__stream_decoder_get_state (decoder->stream) == FLAC__STREAM_DECODER_SEEK_ERROR)
        FLAC__stream_decoder_flush (decoder->stream);

    return FLAC__stream_decoder_seek_absolute (decoder->stream, (FLAC__uint64) sample) ? sample : -1;
}

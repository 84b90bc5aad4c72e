#include "references/FlacStreamReader.h"

#include <FLAC/stream_decoder.h>

struct FlacStreamReader::Decoder
{
    ~Decoder()
    {
        if (stream != nullptr)
            FLAC__stream_decoder_delete (stream);
    }

    bool openFile (const juce::File& file)
    {
        stream = FLAC__stream_decoder_new();

        return stream != nullptr &&
               FLAC__stream_decoder_init_file (stream, file.getFullPathName().toRawUTF8(), writeFrame, readMetadata,
                                               noteError, this) == FLAC__STREAM_DECODER_INIT_STATUS_OK &&
               FLAC__stream_decoder_process_until_end_of_metadata (stream) && sampleRate > 0 && numChannels > 0;
    }

    /** Decodes until a frame arrives or the stream ends; the frame's length, or 0. */
    int decodeFrame()
    {
        frameLength = 0;

        while (frameLength == 0)
        {
            const auto state = FLAC__stream_decoder_get_state (stream);

            if (state == FLAC__STREAM_DECODER_END_OF_STREAM || state == FLAC__STREAM_DECODER_ABORTED ||
                ! FLAC__stream_decoder_process_single (stream))
                break;
        }

        return frameLength;
    }

    /** The length of a stream whose STREAMINFO does not give it, by decoding it through up
        to just past limit; -1 when cancelled. */
    juce::int64 countSamples (const std::function<bool()>& shouldCancel, juce::int64 limit)
    {
        juce::int64 total = 0;

        while (total <= limit)
        {
            if (shouldCancel())
                return -1;

            const auto count = decodeFrame();

            if (count <= 0)
                break;

            total += count;
        }

        // A refused frame leaves the decoder aborted; a flush makes it seekable again.
        return total > 0 && FLAC__stream_decoder_flush (stream) && FLAC__stream_decoder_seek_absolute (stream, 0)
                   ? total
                   : 0;
    }

    /** libFLAC does not hold a frame to STREAMINFO: a frame with fewer channels than the
        header names comes with null pointers for the rest, and one of another depth would
        be scaled wrongly. Such a frame ends the stream where it stands. */
    bool matchesStreamInfo (const FLAC__FrameHeader& header) const noexcept
    {
        return (int) header.channels == numChannels && header.bits_per_sample == bitsPerSample;
    }

    static FLAC__StreamDecoderWriteStatus writeFrame (const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                                      const FLAC__int32* const buffer[], void* clientData)
    {
        auto& self = *static_cast<Decoder*> (clientData);

        if (! self.matchesStreamInfo (frame->header))
            return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;

        // Frames lost to damage come as silence through further calls within the same
        // process_single; each is appended, so that the audio after them keeps its time.
        const auto start = self.frameLength;
        const auto length = (int) frame->header.blocksize;
        const auto scale = 1.0f / (float) (1u << (frame->header.bits_per_sample - 1));

        if (self.samples.getNumSamples() < start + length)
            self.samples.setSize (self.numChannels, start + length, true, false, true);

        for (int channel = 0; channel < self.numChannels; ++channel)
        {
            auto* destination = self.samples.getWritePointer (channel, start);

            for (int k = 0; k < length; ++k)
                destination[k] = (float) buffer[channel][k] * scale;
        }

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
        self.samples.setSize (self.numChannels, (int) juce::jmax (info.max_blocksize, 16u));
    }

    /** Damage inside the stream: libFLAC skips to the next frame it can trust. */
    static void noteError (const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void*) {}

    FLAC__StreamDecoder* stream = nullptr;
    unsigned int sampleRate = 0;
    unsigned int bitsPerSample = 0;
    int numChannels = 0;
    juce::int64 totalSamples = 0;
    juce::AudioBuffer<float> samples;
    int frameLength = 0;
};

std::unique_ptr<FlacStreamReader> FlacStreamReader::open (const juce::File& file,
                                                          const std::function<bool()>& shouldCancel,
                                                          double maxSeconds)
{
    auto decoder = std::make_unique<Decoder>();

    if (! decoder->openFile (file))
        return nullptr;

    const auto limit = (juce::int64) (decoder->sampleRate * maxSeconds);
    const auto length = decoder->totalSamples > 0 ? decoder->totalSamples : decoder->countSamples (shouldCancel, limit);

    if (length < 1)
        return nullptr;

    std::unique_ptr<FlacStreamReader> reader (new FlacStreamReader (std::move (decoder)));
    reader->sampleRate = reader->decoder->sampleRate;
    reader->numChannels = (unsigned int) reader->decoder->numChannels;
    reader->lengthInSamples = length;
    return reader;
}

FlacStreamReader::FlacStreamReader (std::unique_ptr<Decoder> decoderToUse)
    : StreamDecoderReader (juce::FlacAudioFormat().getFormatName())
    , decoder (std::move (decoderToUse))
{
}

FlacStreamReader::~FlacStreamReader() = default;

int FlacStreamReader::decodeNext (const float* const*& channels)
{
    // A seek leaves the frame holding its target behind, already cut to start there.
    const auto count = decoder->frameLength > 0 ? std::exchange (decoder->frameLength, 0) : decoder->decodeFrame();
    decoder->frameLength = 0;
    channels = decoder->samples.getArrayOfReadPointers();
    return count;
}

bool FlacStreamReader::seekTo (juce::int64 sample)
{
    decoder->frameLength = 0;
    return FLAC__stream_decoder_seek_absolute (decoder->stream, (FLAC__uint64) sample);
}

#include "references/FfmpegReader.h"

extern "C"
{
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
}

#include <vector>

namespace
{
/** Packets read between two cancellation checks while a raw AAC stream is counted. */
constexpr int packetsPerCancelCheck = 256;

/** The library's messages would go to the host's standard error; failures are reported as
    values instead. */
void silenceLibraryOnce()
{
    [[maybe_unused]] static const auto silenced = []
    {
        av_log_set_level (AV_LOG_QUIET);
        return true;
    }();
}

const char* demuxerFor (AudioFileKind kind)
{
    switch (kind)
    {
        case AudioFileKind::mp4:
            return "mov";
        case AudioFileKind::oggOpus:
            return "ogg";
        case AudioFileKind::wavPack:
            return "wv";
        case AudioFileKind::adtsAac:
            return "aac";
        default:
            return nullptr;
    }
}

bool isCodecOf (AudioFileKind kind, AVCodecID codec)
{
    switch (kind)
    {
        case AudioFileKind::mp4:
            return codec == AV_CODEC_ID_AAC || codec == AV_CODEC_ID_ALAC;
        case AudioFileKind::oggOpus:
            return codec == AV_CODEC_ID_OPUS;
        case AudioFileKind::wavPack:
            return codec == AV_CODEC_ID_WAVPACK;
        case AudioFileKind::adtsAac:
            return codec == AV_CODEC_ID_AAC;
        default:
            return false;
    }
}

juce::String formatNameOf (AudioFileKind kind, AVCodecID codec)
{
    switch (kind)
    {
        case AudioFileKind::mp4:
            return codec == AV_CODEC_ID_ALAC ? "M4A/ALAC" : "M4A/AAC";
        case AudioFileKind::oggOpus:
            return "Opus";
        case AudioFileKind::wavPack:
            return "WavPack";
        default:
            return "AAC";
    }
}

/** Opens the file with the one demuxer its kind calls for, through the file protocol only. */
AVFormatContext* openContainer (const juce::File& file, AudioFileKind kind)
{
    const auto* demuxer = av_find_input_format (demuxerFor (kind));

    if (demuxer == nullptr)
        return nullptr;

    AVDictionary* options = nullptr;
    av_dict_set (&options, "protocol_whitelist", "file", 0);
    av_dict_set (&options, "format_whitelist", demuxerFor (kind), 0);

    AVFormatContext* format = nullptr;
    const auto url = "file:" + file.getFullPathName();
    const auto opened = avformat_open_input (&format, url.toRawUTF8(), demuxer, &options);
    av_dict_free (&options);

    if (opened < 0)
        return nullptr;

    if (avformat_find_stream_info (format, nullptr) < 0)
    {
        avformat_close_input (&format);
        return nullptr;
    }

    return format;
}

/** The samples of a raw AAC stream, by counting its packets on a context of its own, up to
    just past limit; -1 when cancelled. */
juce::int64 countRawAacSamples (const juce::File& file, int sampleRate, const std::function<bool()>& shouldCancel,
                                juce::int64 limit)
{
    auto* format = openContainer (file, AudioFileKind::adtsAac);

    if (format == nullptr)
        return 0;

    auto* packet = av_packet_alloc();
    juce::int64 total = 0;
    const auto& timeBase = format->streams[0]->time_base;

    for (int count = 0; packet != nullptr && total <= limit; ++count)
    {
        if (count % packetsPerCancelCheck == 0 && shouldCancel())
        {
            total = -1;
            break;
        }

        if (av_read_frame (format, packet) < 0)
            break;

        // An AAC frame holds 1024 samples when the demuxer cannot say.
        total += packet->duration > 0 ? av_rescale_q (packet->duration, timeBase, { 1, sampleRate }) : 1024;
        av_packet_unref (packet);
    }

    av_packet_free (&packet);
    avformat_close_input (&format);
    return total;
}

/** One sample of any of the formats the decoders hand out, as a float. */
float sampleAt (const AVFrame& frame, int channel, int index, int numChannels)
{
    const auto format = (AVSampleFormat) frame.format;
    const auto planar = av_sample_fmt_is_planar (format) != 0;
    const auto* data = frame.extended_data[planar ? channel : 0];
    const auto position = planar ? index : index * numChannels + channel;

    switch (av_get_packed_sample_fmt (format))
    {
        case AV_SAMPLE_FMT_FLT:
            return reinterpret_cast<const float*> (data)[position];
        case AV_SAMPLE_FMT_DBL:
            return (float) reinterpret_cast<const double*> (data)[position];
        case AV_SAMPLE_FMT_S16:
            return (float) reinterpret_cast<const juce::int16*> (data)[position] / 32768.0f;
        case AV_SAMPLE_FMT_S32:
            return (float) ((double) reinterpret_cast<const juce::int32*> (data)[position] / 2147483648.0);
        case AV_SAMPLE_FMT_U8:
            return ((float) data[position] - 128.0f) / 128.0f;
        default:
            return 0.0f;
    }
}
} // namespace

struct FfmpegReader::Handle
{
    ~Handle() { close(); }

    bool open (const juce::File& fileToOpen, AudioFileKind kindOfFile)
    {
        close();
        file = fileToOpen;
        kind = kindOfFile;
        format = openContainer (file, kind);

        if (format == nullptr)
            return false;

        stream = av_find_best_stream (format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);

        if (stream < 0 || ! isCodecOf (kind, format->streams[stream]->codecpar->codec_id))
            return false;

        const auto* parameters = format->streams[stream]->codecpar;
        const auto* decoder = avcodec_find_decoder (parameters->codec_id);
        codec = decoder != nullptr ? avcodec_alloc_context3 (decoder) : nullptr;
        packet = av_packet_alloc();
        frame = av_frame_alloc();

        if (codec == nullptr || packet == nullptr || frame == nullptr ||
            avcodec_parameters_to_context (codec, parameters) < 0)
            return false;

        // The loader runs one song at a time on its own thread; the decoder adds none.
        codec->thread_count = 1;

        if (avcodec_open2 (codec, decoder, nullptr) < 0)
            return false;

        position = 0;
        inputEnded = false;
        return codec->sample_rate > 0 && codec->ch_layout.nb_channels > 0;
    }

    void close()
    {
        av_frame_free (&frame);
        av_packet_free (&packet);
        avcodec_free_context (&codec);

        if (format != nullptr)
            avformat_close_input (&format);

        stream = -1;
    }

    /** The song's length as the container records it, after priming and padding. */
    juce::int64 recordedLength() const
    {
        const auto* audio = format->streams[stream];
        const AVRational perSample { 1, codec->sample_rate };

        // An Ogg stream's last granule position counts the Opus pre-skip, which the decoder
        // drops; an MP4's duration is already the edit list's.
        const auto priming = kind == AudioFileKind::oggOpus ? (juce::int64) audio->codecpar->initial_padding : 0;

        if (audio->duration != AV_NOPTS_VALUE && audio->duration > 0)
            return av_rescale_q (audio->duration, audio->time_base, perSample) - priming;

        if (format->duration != AV_NOPTS_VALUE && format->duration > 0)
            return av_rescale_q (format->duration, AV_TIME_BASE_Q, perSample);

        return 0;
    }

    /** Decodes the next frame into planar; its sample count, or 0 at the end of the stream
        or where damage ends it. */
    int decodeFrame()
    {
        for (;;)
        {
            const auto received = avcodec_receive_frame (codec, frame);

            if (received == 0)
                return convertFrame();

            if (received != AVERROR (EAGAIN) || inputEnded)
                return 0;

            if (av_read_frame (format, packet) < 0)
            {
                avcodec_send_packet (codec, nullptr);
                inputEnded = true;
                continue;
            }

            // A packet the decoder refuses is skipped, as a damaged frame of any format is.
            if (packet->stream_index == stream)
                avcodec_send_packet (codec, packet);

            av_packet_unref (packet);
        }
    }

    int convertFrame()
    {
        const auto numChannels = codec->ch_layout.nb_channels;
        const auto count = frame->nb_samples;

        if (planar.getNumChannels() != numChannels || planar.getNumSamples() < count)
            planar.setSize (numChannels, count, false, false, true);

        for (int channel = 0; channel < numChannels; ++channel)
        {
            auto* destination = planar.getWritePointer (channel);

            for (int i = 0; i < count; ++i)
                destination[i] = sampleAt (*frame, channel, i, numChannels);
        }

        av_frame_unref (frame);
        return count;
    }

    juce::File file;
    AudioFileKind kind = AudioFileKind::unknown;
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    int stream = -1;
    bool inputEnded = false;

    juce::int64 length = 0;       ///< samples of the song
    juce::int64 position = 0;     ///< the song's sample that the next decoded frame starts at
    juce::int64 discardUntil = 0; ///< samples before this one are decoded but not handed out
    juce::AudioBuffer<float> planar;
    std::vector<const float*> pointers;
};

std::unique_ptr<FfmpegReader> FfmpegReader::open (const juce::File& file, AudioFileKind kind,
                                                  const std::function<bool()>& shouldCancel, double maxSeconds)
{
    silenceLibraryOnce();

    if (demuxerFor (kind) == nullptr)
        return nullptr;

    auto handle = std::make_unique<Handle>();

    if (! handle->open (file, kind))
        return nullptr;

    const auto rate = handle->codec->sample_rate;
    const auto limit = (juce::int64) ((double) rate * maxSeconds);
    handle->length = kind == AudioFileKind::adtsAac ? countRawAacSamples (file, rate, shouldCancel, limit)
                                                    : handle->recordedLength();

    if (handle->length < 1)
        return nullptr;

    const auto codecId = handle->codec->codec_id;
    const auto channels = handle->codec->ch_layout.nb_channels;
    handle->pointers.resize ((size_t) channels);

    std::unique_ptr<FfmpegReader> reader (new FfmpegReader (std::move (handle), formatNameOf (kind, codecId)));
    reader->sampleRate = (double) rate;
    reader->numChannels = (unsigned int) channels;
    reader->lengthInSamples = reader->handle->length;

    // The samples arrive as float either way; a lossless stream still reports the depth it
    // was made with, as a FLAC file does.
    if (const auto depth = reader->handle->codec->bits_per_raw_sample; depth > 0 && depth <= 32)
        reader->bitsPerSample = (unsigned int) depth;

    return reader;
}

FfmpegReader::FfmpegReader (std::unique_ptr<Handle> handleToUse, const juce::String& formatName)
    : StreamDecoderReader (formatName)
    , handle (std::move (handleToUse))
{
}

FfmpegReader::~FfmpegReader() = default;

int FfmpegReader::decodeNext (const float* const*& channels)
{
    auto& h = *handle;

    // A seek that could not reopen the file (it was moved or deleted meanwhile) leaves no
    // decoder: the rest of the stream is silence.
    if (h.codec == nullptr || h.format == nullptr)
        return 0;

    while (h.position < h.length)
    {
        const auto count = h.decodeFrame();

        if (count <= 0)
            return 0;

        const auto frameStart = h.position;
        h.position += count;

        // The song ends at its recorded length: whatever the last frame holds beyond it is
        // the encoder's padding.
        const auto first = juce::jmax (frameStart, h.discardUntil);
        const auto end = juce::jmin (h.position, h.length);

        if (first >= end)
            continue;

        for (size_t channel = 0; channel < h.pointers.size(); ++channel)
            h.pointers[channel] = h.planar.getReadPointer ((int) channel) + (first - frameStart);

        channels = h.pointers.data();
        return (int) (end - first);
    }

    return 0;
}

bool FfmpegReader::seekTo (juce::int64 sample)
{
    // Rare (a track reads front to back): decode again from the start, which drops the
    // priming exactly as the first pass did, and hand out nothing before the sample.
    const auto file = handle->file;
    const auto kind = handle->kind;

    if (! handle->open (file, kind))
    {
        handle->close();
        return false;
    }

    handle->discardUntil = sample;
    return true;
}

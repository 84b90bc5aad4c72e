#include "references/FfmpegReader.h"

#include "references/AudioFileOpener.h"

extern "C"
{
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
}

#include <cmath>
#include <iterator>
#include <utility>
#include <vector>

namespace
{
/** Packets read between two cancellation checks while a raw AAC stream is counted. */
constexpr int packetsPerCancelCheck = 256;

/** The buffer the demuxer reads the file through. */
constexpr int ioBufferSize = 32768;

/** The most channels a frame may carry; the opener refuses files with more. */
constexpr int maxFrameChannels = 64;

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

/** The sample codings of AIFF-C that FFmpeg reads: those the framework's reader leaves out
    (mu-law, A-law, 64-bit float, 24-bit "in24"...) and the ones it takes. */
bool isAiffSampleCoding (AVCodecID codec)
{
    switch (codec)
    {
        case AV_CODEC_ID_PCM_MULAW:
        case AV_CODEC_ID_PCM_ALAW:
        case AV_CODEC_ID_PCM_F32BE:
        case AV_CODEC_ID_PCM_F64BE:
        case AV_CODEC_ID_PCM_S8:
        case AV_CODEC_ID_PCM_S16BE:
        case AV_CODEC_ID_PCM_S16LE:
        case AV_CODEC_ID_PCM_S24BE:
        case AV_CODEC_ID_PCM_S24LE:
        case AV_CODEC_ID_PCM_S32BE:
        case AV_CODEC_ID_PCM_S32LE:
            return true;
        default:
            return false;
    }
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
        case AudioFileKind::aiff:
            return "aiff";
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
        case AudioFileKind::aiff:
            return isAiffSampleCoding (codec);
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
        case AudioFileKind::aiff:
            return "AIFF-C";
        default:
            return "AAC";
    }
}

bool isLossless (AVCodecID codec)
{
    return codec == AV_CODEC_ID_ALAC || codec == AV_CODEC_ID_WAVPACK || isAiffSampleCoding (codec);
}

bool isFloatFormat (int format)
{
    const auto packed = av_get_packed_sample_fmt ((AVSampleFormat) format);
    return packed == AV_SAMPLE_FMT_FLT || packed == AV_SAMPLE_FMT_DBL;
}

/** The framework's name for a channel FFmpeg names; unknown for those it has none for. */
juce::AudioChannelSet::ChannelType channelTypeOf (AVChannel channel)
{
    using Set = juce::AudioChannelSet;

    switch (channel)
    {
        case AV_CHAN_FRONT_LEFT:
            return Set::left;
        case AV_CHAN_FRONT_RIGHT:
            return Set::right;
        case AV_CHAN_FRONT_CENTER:
            return Set::centre;
        case AV_CHAN_LOW_FREQUENCY:
            return Set::LFE;
        case AV_CHAN_BACK_LEFT:
            return Set::leftSurround;
        case AV_CHAN_BACK_RIGHT:
            return Set::rightSurround;
        case AV_CHAN_FRONT_LEFT_OF_CENTER:
            return Set::leftCentre;
        case AV_CHAN_FRONT_RIGHT_OF_CENTER:
            return Set::rightCentre;
        case AV_CHAN_BACK_CENTER:
            return Set::centreSurround;
        case AV_CHAN_SIDE_LEFT:
            return Set::leftSurroundSide;
        case AV_CHAN_SIDE_RIGHT:
            return Set::rightSurroundSide;
        case AV_CHAN_TOP_CENTER:
            return Set::topMiddle;
        case AV_CHAN_TOP_FRONT_LEFT:
            return Set::topFrontLeft;
        case AV_CHAN_TOP_FRONT_CENTER:
            return Set::topFrontCentre;
        case AV_CHAN_TOP_FRONT_RIGHT:
            return Set::topFrontRight;
        case AV_CHAN_TOP_BACK_LEFT:
            return Set::topRearLeft;
        case AV_CHAN_TOP_BACK_CENTER:
            return Set::topRearCentre;
        case AV_CHAN_TOP_BACK_RIGHT:
            return Set::topRearRight;
        case AV_CHAN_LOW_FREQUENCY_2:
            return Set::LFE2;
        case AV_CHAN_WIDE_LEFT:
            return Set::wideLeft;
        case AV_CHAN_WIDE_RIGHT:
            return Set::wideRight;
        default:
            return Set::unknown;
    }
}

/** The layout as the framework names it. The framework orders a layout's channels by type,
    which FFmpeg's native order follows; any other order, or a channel it has no name for,
    gives the usual layout for the count. */
juce::AudioChannelSet layoutOf (const AVChannelLayout& layout)
{
    const auto count = layout.nb_channels;

    if (layout.order == AV_CHANNEL_ORDER_NATIVE)
    {
        juce::AudioChannelSet named;
        auto previous = juce::AudioChannelSet::unknown;

        for (int index = 0; index < count; ++index)
        {
            const auto type = channelTypeOf (av_channel_layout_channel_from_index (&layout, (unsigned int) index));

            if (type == juce::AudioChannelSet::unknown || type <= previous)
                return juce::AudioChannelSet::canonicalChannelSet (count);

            named.addChannel (type);
            previous = type;
        }

        return named;
    }

    return juce::AudioChannelSet::canonicalChannelSet (count);
}

/** The file's bytes as the demuxer reads them. */
struct StreamIo
{
    static int read (void* opaque, uint8_t* buffer, int size)
    {
        auto& stream = *static_cast<juce::InputStream*> (opaque);
        const auto read = stream.read (buffer, size);
        return read > 0 ? read : AVERROR_EOF;
    }

    static int64_t seek (void* opaque, int64_t offset, int whence)
    {
        auto& stream = *static_cast<juce::InputStream*> (opaque);

        if (whence == AVSEEK_SIZE)
            return stream.getTotalLength();

        const auto base = (whence & ~AVSEEK_FORCE) == SEEK_CUR   ? stream.getPosition()
                          : (whence & ~AVSEEK_FORCE) == SEEK_END ? stream.getTotalLength()
                                                                 : 0;

        if (offset > std::numeric_limits<int64_t>::max() - base || base + offset < 0 ||
            ! stream.setPosition (base + offset))
            return -1;

        return stream.getPosition();
    }
};

/** A demuxer over the file's bytes, with the I/O it reads through; everything is freed with it. */
struct Container
{
    Container() = default;
    Container (const Container&) = delete;
    Container& operator= (const Container&) = delete;

    ~Container()
    {
        if (format != nullptr)
            avformat_close_input (&format);

        if (io != nullptr)
        {
            av_freep (&io->buffer);
            avio_context_free (&io);
        }
    }

    /** Opens the file with the one demuxer its kind calls for. */
    bool open (const EncodedFile& file, AudioFileKind kind)
    {
        const auto* demuxer = av_find_input_format (demuxerFor (kind));
        stream = file.openStream();

        if (demuxer == nullptr || stream == nullptr)
            return false;

        auto* buffer = static_cast<unsigned char*> (av_malloc (ioBufferSize));

        if (buffer == nullptr)
            return false;

        io = avio_alloc_context (buffer, ioBufferSize, 0, stream.get(), StreamIo::read, nullptr, StreamIo::seek);

        if (io == nullptr)
        {
            av_free (buffer);
            return false;
        }

        format = avformat_alloc_context();

        if (format == nullptr)
            return false;

        format->pb = io;
        format->flags |= AVFMT_FLAG_CUSTOM_IO;

        AVDictionary* options = nullptr;
        av_dict_set (&options, "format_whitelist", demuxerFor (kind), 0);
        const auto opened = avformat_open_input (&format, nullptr, demuxer, &options);
        av_dict_free (&options);

        // On failure the library has freed the context already.
        if (opened < 0)
        {
            format = nullptr;
            return false;
        }

        // The stream's parameters are not probed: the reader takes its shape from the first
        // frame it decodes, and a probing decoder would cost as much again as the reader's own.
        return format->nb_streams > 0;
    }

    std::unique_ptr<juce::InputStream> stream;
    AVIOContext* io = nullptr;
    AVFormatContext* format = nullptr;
};

/** The first audio stream. The library's own choice of the best one skips a stream whose
    rate and channels are not known yet, as a raw stream's are not before it is decoded. */
int firstAudioStream (const AVFormatContext& format)
{
    for (unsigned int index = 0; index < format.nb_streams; ++index)
        if (format.streams[index]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO)
            return (int) index;

    return -1;
}

/** The samples one ADTS packet decodes to at the given rate: 1024 per raw data block at the
    rate its header names, so that a stream which changes rate on the way counts at the rate
    it is delivered at (a stream with SBR doubles both alike). 0 when the packet does not
    start with a header. */
double adtsPacketSamples (const AVPacket& packet, int sampleRate)
{
    static constexpr int rates[] { 96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                   22050, 16000, 12000, 11025, 8000,  7350 };

    if (packet.size < 7 || packet.data[0] != 0xff || (packet.data[1] & 0xf6) != 0xf0)
        return 0.0;

    const auto rateIndex = (size_t) ((packet.data[2] >> 2) & 0x0f);
    const auto blocks = (packet.data[6] & 0x03) + 1;

    if (rateIndex >= std::size (rates))
        return 0.0;

    return 1024.0 * blocks * (double) sampleRate / (double) rates[rateIndex];
}

/** The samples of a raw AAC stream at the given rate, by counting its packets on a
    container of its own, up to just past limit; -1 when cancelled. */
juce::int64 countRawAacSamples (const EncodedFile& file, int sampleRate, const std::function<bool()>& shouldCancel,
                                juce::int64 limit)
{
    Container container;

    if (! container.open (file, AudioFileKind::adtsAac))
        return 0;

    auto* packet = av_packet_alloc();
    double total = 0.0;
    const auto& timeBase = container.format->streams[0]->time_base;

    for (int count = 0; packet != nullptr && total <= (double) limit; ++count)
    {
        if (count % packetsPerCancelCheck == 0 && shouldCancel())
        {
            total = -1.0;
            break;
        }

        if (av_read_frame (container.format, packet) < 0)
            break;

        // An AAC frame holds 1024 samples when neither its header nor the demuxer can say.
        const auto fromHeader = adtsPacketSamples (*packet, sampleRate);
        total += fromHeader > 0.0       ? fromHeader
                 : packet->duration > 0 ? (double) av_rescale_q (packet->duration, timeBase, { 1, sampleRate })
                                        : 1024.0;
        av_packet_unref (packet);
    }

    av_packet_free (&packet);
    return total < 0.0 ? -1 : (juce::int64) std::llround (total);
}

/** Converts count samples of one channel, stride apart, to float. */
template <typename Sample>
void convertSamples (const uint8_t* data, int stride, int count, float scale, float offset, float* destination)
{
    const auto* samples = reinterpret_cast<const Sample*> (data);

    for (int i = 0; i < count; ++i)
        destination[i] = ((float) samples[i * stride] - offset) * scale;
}

/** One channel of a frame in any of the formats the decoders hand out, as float. */
void convertChannel (const AVFrame& frame, int channel, int numChannels, float* destination)
{
    const auto format = (AVSampleFormat) frame.format;
    const auto planar = av_sample_fmt_is_planar (format) != 0;
    const auto stride = planar ? 1 : numChannels;
    const auto count = frame.nb_samples;

    switch (av_get_packed_sample_fmt (format))
    {
        case AV_SAMPLE_FMT_FLT:
            return convertSamples<float> (frame.extended_data[planar ? channel : 0] + (planar ? 0 : channel * 4), stride,
                                          count, 1.0f, 0.0f, destination);
        case AV_SAMPLE_FMT_DBL:
        {
            const auto* samples = reinterpret_cast<const double*> (frame.extended_data[planar ? channel : 0]) +
                                  (planar ? 0 : channel);

            for (int i = 0; i < count; ++i)
                destination[i] = (float) samples[i * stride];

            return;
        }
        case AV_SAMPLE_FMT_S16:
            return convertSamples<juce::int16> (frame.extended_data[planar ? channel : 0] + (planar ? 0 : channel * 2),
                                                stride, count, 1.0f / 32768.0f, 0.0f, destination);
        case AV_SAMPLE_FMT_S32:
        {
            const auto* samples = reinterpret_cast<const juce::int32*> (frame.extended_data[planar ? channel : 0]) +
                                  (planar ? 0 : channel);

            for (int i = 0; i < count; ++i)
                destination[i] = (float) ((double) samples[i * stride] / 2147483648.0);

            return;
        }
        case AV_SAMPLE_FMT_U8:
            return convertSamples<uint8_t> (frame.extended_data[planar ? channel : 0] + (planar ? 0 : channel), stride,
                                            count, 1.0f / 128.0f, 128.0f, destination);
        default:
            juce::FloatVectorOperations::clear (destination, count);
    }
}

/** Whether a decoded frame can be handed on: a layout of a sane size, a rate a file can
    have, and samples of a format known here. */
bool isConvertible (const AVFrame& frame)
{
    const auto channels = frame.ch_layout.nb_channels;
    const auto packed = av_get_packed_sample_fmt ((AVSampleFormat) frame.format);
    return channels >= 1 && channels <= maxFrameChannels && AudioFileOpener::isSaneSampleRate (frame.sample_rate) &&
           frame.nb_samples >= 0 && frame.extended_data != nullptr &&
           (packed == AV_SAMPLE_FMT_FLT || packed == AV_SAMPLE_FMT_DBL || packed == AV_SAMPLE_FMT_S16 ||
            packed == AV_SAMPLE_FMT_S32 || packed == AV_SAMPLE_FMT_U8);
}
} // namespace

struct FfmpegReader::Handle
{
    ~Handle() { close(); }

    bool open (const EncodedFile& fileToOpen, AudioFileKind kindOfFile)
    {
        close();
        file = fileToOpen;
        kind = kindOfFile;
        container = std::make_unique<Container>();

        if (! container->open (file, kind))
            return false;

        auto* format = container->format;
        stream = firstAudioStream (*format);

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

        inputEnded = false;
        firstFrameWaiting = false;
        return true;
    }

    void close()
    {
        av_frame_free (&frame);
        av_packet_free (&packet);
        avcodec_free_context (&codec);
        container.reset();
        stream = -1;
    }

    /** The song's length at the given rate as the container records it, after priming and
        padding. */
    juce::int64 recordedLength (int sampleRate) const
    {
        const auto* format = container->format;
        const auto* audio = format->streams[stream];
        const AVRational perSample { 1, sampleRate };

        // An Ogg stream's last granule position counts the Opus pre-skip, which the decoder
        // drops; an MP4's duration is already the edit list's.
        const auto priming = kind == AudioFileKind::oggOpus ? (juce::int64) audio->codecpar->initial_padding : 0;

        if (audio->duration != AV_NOPTS_VALUE && audio->duration > 0)
            return av_rescale_q (audio->duration, audio->time_base, perSample) - priming;

        if (format->duration != AV_NOPTS_VALUE && format->duration > 0)
            return av_rescale_q (format->duration, AV_TIME_BASE_Q, perSample);

        return 0;
    }

    /** Decodes the next frame; false at the end of the stream or where damage ends it. */
    bool decodeFrame()
    {
        for (;;)
        {
            const auto received = avcodec_receive_frame (codec, frame);

            if (received == 0)
                return true;

            if (received != AVERROR (EAGAIN) || inputEnded)
                return false;

            if (av_read_frame (container->format, packet) < 0)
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

    /** The decoded frame as planar float in its own layout; false when it cannot be. */
    bool convertFrame (DecodedBlock& block)
    {
        if (! isConvertible (*frame))
        {
            av_frame_unref (frame);
            return false;
        }

        const auto numChannels = frame->ch_layout.nb_channels;
        const auto count = frame->nb_samples;

        if (planar.getNumChannels() != numChannels || planar.getNumSamples() < count)
            planar.setSize (numChannels, count, false, false, true);

        for (int channel = 0; channel < numChannels; ++channel)
            convertChannel (*frame, channel, numChannels, planar.getWritePointer (channel));

        block.channels = planar.getArrayOfReadPointers();
        block.layout = layoutOf (frame->ch_layout);
        block.sampleRate = frame->sample_rate;
        block.numSamples = count;
        av_frame_unref (frame);
        return true;
    }

    EncodedFile file;
    AudioFileKind kind = AudioFileKind::unknown;
    std::unique_ptr<Container> container;
    AVCodecContext* codec = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    int stream = -1;
    bool inputEnded = false;

    /** The first frame, decoded while opening to learn the stream's shape, is yet to be handed on. */
    bool firstFrameWaiting = false;
    juce::AudioBuffer<float> planar;
};

std::unique_ptr<FfmpegReader> FfmpegReader::open (const EncodedFile& file, AudioFileKind kind,
                                                  const std::function<bool()>& shouldCancel, double maxSeconds)
{
    silenceLibraryOnce();

    if (demuxerFor (kind) == nullptr)
        return nullptr;

    auto handle = std::make_unique<Handle>();

    // The stream's shape is the first frame's: a container's parameters may name the core
    // rate of an AAC stream whose SBR doubles it, and a raw stream has none to name.
    if (! handle->open (file, kind) || ! handle->decodeFrame() || ! isConvertible (*handle->frame))
        return nullptr;

    handle->firstFrameWaiting = true;
    const auto* codec = handle->codec;
    const auto rate = handle->frame->sample_rate;
    const auto layout = layoutOf (handle->frame->ch_layout);
    const auto limit = (juce::int64) ((double) rate * maxSeconds);
    const auto length = kind == AudioFileKind::adtsAac ? countRawAacSamples (file, rate, shouldCancel, limit)
                                                       : handle->recordedLength (rate);

    if (length < 1)
        return nullptr;

    // Known once a frame is decoded: WavPack learns its sample format from its first block.
    const auto codecId = codec->codec_id;
    const auto depth = codec->bits_per_raw_sample;
    const auto floatingPoint = isLossless (codecId) && isFloatFormat (codec->sample_fmt);

    std::unique_ptr<FfmpegReader> reader (new FfmpegReader (std::move (handle), formatNameOf (kind, codecId)));
    reader->declareShape ((double) rate, layout, length);

    // A lossless stream reports the depth it was made with, as a FLAC file does: a float
    // WavPack 32 bits, an integer one the bits its samples really have.
    if (isLossless (codecId))
        reader->declareStreamFormat (
            floatingPoint ? 32 : (depth > 0 && depth <= 32 ? std::optional<int> (depth) : std::nullopt), floatingPoint);

    return reader;
}

FfmpegReader::FfmpegReader (std::unique_ptr<Handle> handleToUse, const juce::String& nameOfFormat)
    : StreamDecoderReader (nameOfFormat)
    , handle (std::move (handleToUse))
{
}

FfmpegReader::~FfmpegReader() = default;

bool FfmpegReader::decodeNext (DecodedBlock& block)
{
    auto& h = *handle;

    // A seek that could not reopen the file (it was moved or deleted meanwhile) leaves no
    // decoder: the rest of the stream is silence.
    if (h.codec == nullptr || h.container == nullptr)
        return false;

    if (std::exchange (h.firstFrameWaiting, false))
        return h.convertFrame (block);

    return h.decodeFrame() && h.convertFrame (block);
}

juce::int64 FfmpegReader::seekTo (juce::int64)
{
    // Rare (a track reads front to back): decode again from the start with a fresh demuxer
    // and decoder, which drops the priming exactly as the first pass did (a flushed decoder
    // does not quite: AAC comes out a little different).
    const auto file = handle->file;

    if (! handle->open (file, handle->kind))
    {
        handle->close();
        return -1;
    }

    return 0;
}

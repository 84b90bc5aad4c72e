/*
 * Sends a stereo signal through a real encoder and decoder and queues what comes back, at the
 * signal's own rate and in step with what went in. Input collects into whole encoder frames; each
 * full frame is encoded, its packets are decoded at once, and the result waits until it is pulled.
 * When the codec runs at another rate, one converter sits before the encoder and one after the
 * decoder. Counts of samples pushed and delivered let the end be trimmed to the input's length.
 * Push and pull may alternate freely, but after finishing only pulling has an effect.
 */
#include "engine/CodecRoundTrip.h"

#include "references/RateConverter.h"

// These are C headers without linkage guards of their own; without this block the C++ linker would
// look for mangled names.
extern "C"
{
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
}

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace
{
// MP3 uses the float decoder, so peaks above full scale survive decoding instead of being clipped
// to an integer range.
const char* decoderNameOf (LossyCodec::Kind kind) noexcept
{
    switch (kind)
    {
        case LossyCodec::Kind::aac:
            return "aac";
        case LossyCodec::Kind::opus:
            return "opus";
        case LossyCodec::Kind::vorbis:
            return "vorbis";
        case LossyCodec::Kind::mp3:
            return "mp3float";
        case LossyCodec::Kind::none:
            break;
    }

    return "";
}

/** The signal's own rate when the codec takes it, else 48 kHz, else the codec's first. */
int codecRateFor (const AVCodec& encoder, double sampleRate)
{
    // Hosts give the rate as a double, while the encoder lists integers.
    const auto wanted = (int) std::lround (sampleRate);

    // A null list means that the encoder states no restriction, so no conversion is asked for.
    if (encoder.supported_samplerates == nullptr)
        return wanted;

    // The list ends with a zero. An MP3 encoder offered 96000 finds no match here and gets 48000
    // from the next loop.
    for (const auto* rate = encoder.supported_samplerates; *rate != 0; ++rate)
        if (*rate == wanted)
            return wanted;

    for (const auto* rate = encoder.supported_samplerates; *rate != 0; ++rate)
        if (*rate == 48000)
            return 48000;

    return encoder.supported_samplerates[0];
}

/** Float formats first: an integer one would clip a side that plays above full scale. */
AVSampleFormat sampleFormatFor (const AVCodec& encoder)
{
    const AVSampleFormat preferred[] { AV_SAMPLE_FMT_FLTP, AV_SAMPLE_FMT_FLT, AV_SAMPLE_FMT_S32P, AV_SAMPLE_FMT_S16P,
                                       AV_SAMPLE_FMT_S16 };

    // Our order is the outer loop, so it wins over the order in which the encoder lists its
    // formats. A format added here needs a case in writeSample too, or its frames would never be
    // filled.
    for (const auto format : preferred)
        for (const auto* offered = encoder.sample_fmts; offered != nullptr && *offered != AV_SAMPLE_FMT_NONE; ++offered)
            if (*offered == format)
                return format;

    throw std::runtime_error ("the encoder takes no sample format this round trip writes");
}

/** How much input, at the codec's rate, an encoder takes in before the packet that completes a
    sample comes out, at most: found by pushing music through each in small pieces, rounded up
    to whole frames. LAME looks furthest ahead; libvorbis works in blocks of 2048. */
int samplesHeldByEncoder (LossyCodec::Kind kind, int frameSize) noexcept
{
    // With MP3's 1152-sample frames this gives 5760, and with AAC's 1024 the fallback gives 3072.
    // Too low a figure would make the lookahead promise samples that are not decoded yet.
    switch (kind)
    {
        case LossyCodec::Kind::mp3:
            return 5 * frameSize;
        case LossyCodec::Kind::vorbis:
            return 4096;
        case LossyCodec::Kind::aac:
        case LossyCodec::Kind::opus:
        case LossyCodec::Kind::none:
            break;
    }

    return 3 * frameSize;
}

/** libsoxr hands its output on in bursts: the two conversions together hold back at most this. */
constexpr double converterHoldSeconds = 0.04;

float toIntegerRange (float sample, float fullScale) noexcept
{
    // Clamping comes before scaling because an integer conversion out of range has no usable
    // result. For 32 bits the caller passes 2147483520, the largest float below 2^31; 2147483647
    // would round up to 2^31 and overflow at a sample of 1.0.
    return std::clamp (sample, -1.0f, 1.0f) * fullScale;
}

void writeSample (AVFrame& frame, int channel, int index, float sample) noexcept
{
    // Planar formats keep one buffer per channel; interleaved ones keep everything in the first,
    // so in stereo sample 3 of channel 1 lands at 3 * 2 + 1 = 7.
    switch (frame.format)
    {
        case AV_SAMPLE_FMT_FLTP:
            reinterpret_cast<float*> (frame.data[channel])[index] = sample;
            break;
        case AV_SAMPLE_FMT_FLT:
            reinterpret_cast<float*> (frame.data[0])[index * CodecRoundTrip::numChannels + channel] = sample;
            break;
        case AV_SAMPLE_FMT_S32P:
            reinterpret_cast<int32_t*> (frame.data[channel])[index] = (int32_t) std::lrint (toIntegerRange (sample, 2147483520.0f));
            break;
        case AV_SAMPLE_FMT_S16P:
            reinterpret_cast<int16_t*> (frame.data[channel])[index] = (int16_t) std::lrint (toIntegerRange (sample, 32767.0f));
            break;
        case AV_SAMPLE_FMT_S16:
            reinterpret_cast<int16_t*> (frame.data[0])[index * CodecRoundTrip::numChannels + channel] =
                (int16_t) std::lrint (toIntegerRange (sample, 32767.0f));
            break;
        default:
            break;
    }
}

float readSample (const AVFrame& frame, int channel, int index) noexcept
{
    const auto frameChannels = frame.ch_layout.nb_channels;
    // A decoder may return fewer channels than were encoded. The last one then stands in for the
    // rest, so a mono frame feeds both sides instead of reading past its planes.
    channel = std::min (channel, frameChannels - 1);

    switch (frame.format)
    {
        case AV_SAMPLE_FMT_FLTP:
            return reinterpret_cast<const float*> (frame.data[channel])[index];
        case AV_SAMPLE_FMT_FLT:
            return reinterpret_cast<const float*> (frame.data[0])[index * frameChannels + channel];
        case AV_SAMPLE_FMT_S16P:
            // Dividing by 32768 maps the lowest integer to exactly -1.0, and 16384 to 0.5.
            return reinterpret_cast<const int16_t*> (frame.data[channel])[index] / 32768.0f;
        case AV_SAMPLE_FMT_S16:
            return reinterpret_cast<const int16_t*> (frame.data[0])[index * frameChannels + channel] / 32768.0f;
        case AV_SAMPLE_FMT_S32P:
            return (float) (reinterpret_cast<const int32_t*> (frame.data[channel])[index] / 2147483648.0);
        default:
            return 0.0f;
    }
}
} // namespace

//==============================================================================
struct CodecRoundTrip::Codec
{
    // The FFmpeg free functions accept null pointers, so this also cleans up when the constructor
    // throws halfway. Freeing the decoder context releases the header copy it was given.
    ~Codec()
    {
        avcodec_free_context (&encoder);
        avcodec_free_context (&decoder);
        av_frame_free (&input);
        av_frame_free (&output);
        av_packet_free (&packet);
    }

    AVCodecContext* encoder = nullptr;
    AVCodecContext* decoder = nullptr;
    AVFrame* input = nullptr;
    AVFrame* output = nullptr;
    AVPacket* packet = nullptr;
    int frameSize = 0;
    // Counts samples per channel at the codec's rate, matching the encoder's time base of one
    // sample.
    long long nextPts = 0;
};

// Either leaves both codec ends open and ready or throws. The encoder has to be opened first,
// because its frame size, headers and padding are known only then, and the decoder depends on the
// headers.
CodecRoundTrip::CodecRoundTrip (const LossyCodec& wanted, double sampleRate)
    : codec (std::make_unique<Codec>()), signalRate (sampleRate)
{
    // This setting holds for the whole process, not just for this object.
    av_log_set_level (AV_LOG_QUIET);

    const auto* encoder = avcodec_find_encoder_by_name (wanted.getEncoderName());
    const auto* decoder = avcodec_find_decoder_by_name (decoderNameOf (wanted.kind));

    if (wanted.isLossless() || encoder == nullptr || decoder == nullptr)
        throw std::runtime_error ("this build of FFmpeg has no " + wanted.getLabel().toStdString());

    auto& c = *codec;
    c.encoder = avcodec_alloc_context3 (encoder);
    c.decoder = avcodec_alloc_context3 (decoder);
    c.input = av_frame_alloc();
    c.output = av_frame_alloc();
    c.packet = av_packet_alloc();

    if (c.encoder == nullptr || c.decoder == nullptr || c.input == nullptr || c.output == nullptr || c.packet == nullptr)
        throw std::bad_alloc();

    const auto codecRate = codecRateFor (*encoder, sampleRate);
    c.encoder->sample_rate = codecRate;
    c.encoder->sample_fmt = sampleFormatFor (*encoder);
    c.encoder->bit_rate = (int64_t) wanted.kbps * 1000;
    c.encoder->time_base = { 1, codecRate };
    av_channel_layout_default (&c.encoder->ch_layout, numChannels);

    if (avcodec_open2 (c.encoder, encoder, nullptr) < 0)
        throw std::runtime_error ("the encoder refuses " + wanted.getLabel().toStdString());

    // A frame size of 0 means the encoder takes any number of samples, so a fixed piece is chosen
    // to keep the framing below the same.
    c.frameSize = c.encoder->frame_size > 0 ? c.encoder->frame_size : 1024;

    // Vorbis and Opus decoders need the headers the encoder wrote.
    if (c.encoder->extradata_size > 0)
    {
        // Decoders may read a little past the end of the headers, hence the zeroed padding. The
        // memory must come from FFmpeg's allocator, since the context frees it, and must be
        // attached before the decoder is opened.
        c.decoder->extradata = static_cast<uint8_t*> (av_mallocz ((size_t) c.encoder->extradata_size + AV_INPUT_BUFFER_PADDING_SIZE));

        if (c.decoder->extradata == nullptr)
            throw std::bad_alloc();

        std::copy_n (c.encoder->extradata, c.encoder->extradata_size, c.decoder->extradata);
        c.decoder->extradata_size = c.encoder->extradata_size;
    }

    c.decoder->sample_rate = codecRate;
    av_channel_layout_default (&c.decoder->ch_layout, numChannels);

    if (avcodec_open2 (c.decoder, decoder, nullptr) < 0)
        throw std::runtime_error ("the decoder refuses " + wanted.getLabel().toStdString());

    // Size, format and layout must be set before the buffer is requested, as they determine how
    // much is allocated. This one frame is then reused for each encode.
    c.input->nb_samples = c.frameSize;
    c.input->format = c.encoder->sample_fmt;
    c.input->sample_rate = codecRate;

    if (av_channel_layout_copy (&c.input->ch_layout, &c.encoder->ch_layout) < 0 || av_frame_get_buffer (c.input, 0) < 0)
        throw std::bad_alloc();

    // The Opus decoder reads the priming from the header and drops it itself.
    primingToDrop = c.decoder->delay > 0 ? 0 : c.encoder->initial_padding;
    // Kept apart from the count to drop: priming delays the output whether it is removed here or
    // by the decoder, so it belongs in the lookahead either way.
    const auto primingSamples = c.encoder->initial_padding;

    // Both converters exist or neither does; the other methods take a null one to mean that the
    // rates agree.
    if (codecRate != (int) std::lround (sampleRate))
    {
        toCodecRate = std::make_unique<RateConverter> (sampleRate, codecRate, numChannels);
        fromCodecRate = std::make_unique<RateConverter> (codecRate, sampleRate, numChannels);
    }

    const auto ratio = sampleRate / codecRate;
    // Encoder figures are at the codec's rate and are scaled to the signal's. For MP3 at 96 kHz,
    // coded at 48 kHz with a priming of, say, 1105: (5760 + 1105) * 2 = 13730, plus 3840 for the
    // converters, gives 17570.
    lookaheadSamples = (int) std::ceil ((samplesHeldByEncoder (wanted.kind, c.frameSize) + primingSamples) * ratio)
                     + (toCodecRate != nullptr ? (int) std::ceil (converterHoldSeconds * sampleRate) : 0);

    for (auto& channel : pending)
        channel.reserve ((size_t) c.frameSize);
}

CodecRoundTrip::~CodecRoundTrip() = default;

double CodecRoundTrip::getCodecRate() const noexcept
{
    return codec->encoder->sample_rate;
}

void CodecRoundTrip::push (const float* const* input, int numSamples)
{
    if (finished || numSamples <= 0)
        return;

    // Counted before conversion, at the signal's rate, so that finish() can compare it with what
    // was delivered.
    samplesPushed += numSamples;

    if (toCodecRate == nullptr)
    {
        encode (input, numSamples);
        return;
    }

    // The expected count rounded up, with 64 to spare: 512 samples going from 96 to 48 kHz get
    // room for 320.
    const auto room = (int) std::ceil (numSamples * getCodecRate() / signalRate) + 64;
    auto* channels = converted.ofSize (room);
    encode (channels, toCodecRate->process (input, numSamples, channels, room));
}

// Drains the stages in signal order, since each can still feed the next: first converter, partial
// frame, encoder, decoder, second converter. Flushing one early would lose what the stage before
// it still held. A second call does nothing.
void CodecRoundTrip::finish()
{
    if (finished)
        return;

    constexpr int tailRoom = 8192;

    if (toCodecRate != nullptr)
    {
        auto* channels = converted.ofSize (tailRoom);
        encode (channels, toCodecRate->flush (channels, tailRoom));
    }

    // A short last frame is padded with silence, which is cut off again below.
    if (! pending[0].empty())
    {
        for (auto& channel : pending)
            channel.resize ((size_t) codec->frameSize, 0.0f);

        encodePending();
    }

    finished = true;
    // A null frame tells the encoder to release what it holds; it takes no more input afterwards,
    // which is why push() returns early once finished. The null packet below does the same for the
    // decoder.
    avcodec_send_frame (codec->encoder, nullptr);
    receivePackets();
    avcodec_send_packet (codec->decoder, nullptr);
    decodeFrames();

    if (fromCodecRate != nullptr)
    {
        auto* channels = convertedBack.ofSize (tailRoom);
        deliverDecoded (channels, fromCodecRate->flush (channels, tailRoom));
    }

    // The codec's padding past the end is not the song; a codec that gave less is filled out.
    const auto excess = samplesDelivered - samplesPushed;

    for (auto& channel : ready)
    {
        // Only samples not yet pulled can be cut. If 10000 were pushed and nine MP3 frames
        // delivered 10368, the last 368 go.
        if (excess > 0)
            channel.resize (channel.size() - (size_t) std::min<long long> (excess, (long long) (channel.size() - readyStart)));
        else
            channel.insert (channel.end(), (size_t) -excess, 0.0f);
    }

    samplesDelivered = samplesPushed;
}

// Grows but never shrinks, and leaves old contents in place. The pointers hold until the same
// scratch is asked for a larger size. Separate scratches are needed because push() still reads its
// converted input while decodeFrames() fills the other two.
float* const* CodecRoundTrip::Scratch::ofSize (int numSamples)
{
    for (int channel = 0; channel < numChannels; ++channel)
    {
        if ((int) samples[channel].size() < numSamples)
            samples[channel].resize ((size_t) numSamples);

        channels[channel] = samples[channel].data();
    }

    return channels;
}

void CodecRoundTrip::encode (const float* const* atCodecRate, int count)
{
    for (int i = 0; i < count;)
    {
        // Fewer than a full frame is pending here, so each pass makes progress. With frames of
        // 1024, 600 pending and 1000 new samples, 424 complete a frame and 576 wait for the next
        // call.
        const auto take = std::min (count - i, codec->frameSize - (int) pending[0].size());

        for (int channel = 0; channel < numChannels; ++channel)
            pending[channel].insert (pending[channel].end(), atCodecRate[channel] + i, atCodecRate[channel] + i + take);

        i += take;

        if ((int) pending[0].size() == codec->frameSize)
            encodePending();
    }
}

// Expects exactly one full frame pending in each channel; encode() waits for that and finish()
// pads up to it.
void CodecRoundTrip::encodePending()
{
    auto& c = *codec;

    // The encoder may still hold a reference to the previous frame's buffer. This gives the frame
    // a buffer of its own in that case, so samples still in use are not overwritten.
    if (av_frame_make_writable (c.input) < 0)
        throw std::bad_alloc();

    for (int channel = 0; channel < numChannels; ++channel)
        for (int i = 0; i < c.frameSize; ++i)
            writeSample (*c.input, channel, i, pending[channel][(size_t) i]);

    c.input->pts = c.nextPts;
    c.nextPts += c.frameSize;

    for (auto& channel : pending)
        channel.clear();

    if (avcodec_send_frame (c.encoder, c.input) < 0)
        throw std::runtime_error ("the encoder refused a frame");

    // Emptying the encoder after each frame keeps it ready for the next, as it may refuse input
    // while packets wait.
    receivePackets();
}

void CodecRoundTrip::receivePackets()
{
    auto& c = *codec;

    // Ends when the encoder needs more input or is fully drained. One frame in may yield no packet
    // or several.
    while (avcodec_receive_packet (c.encoder, c.packet) == 0)
    {
        // Opus and LAME mark their priming on the first packet, and the decoder drops it.
        if (av_packet_get_side_data (c.packet, AV_PKT_DATA_SKIP_SAMPLES, nullptr) != nullptr)
            primingToDrop = 0;

        const auto sent = avcodec_send_packet (c.decoder, c.packet);
        av_packet_unref (c.packet);

        if (sent < 0 && sent != AVERROR (EAGAIN))
            continue;

        decodeFrames();
    }
}

void CodecRoundTrip::decodeFrames()
{
    auto& c = *codec;

    while (avcodec_receive_frame (c.decoder, c.output) == 0)
    {
        const auto count = c.output->nb_samples;
        auto first = 0;

        if (primingToDrop > 0)
        {
            // Priming can span frames: with 2500 to drop and frames of 1024, two vanish whole and
            // the third loses 452 and keeps 572.
            first = (int) std::min<long long> (primingToDrop, count);
            primingToDrop -= first;
        }

        const auto kept = count - first;

        if (kept > 0)
        {
            auto* decoded = decodedFrame.ofSize (kept);

            for (int channel = 0; channel < numChannels; ++channel)
                for (int i = 0; i < kept; ++i)
                    decoded[channel][i] = readSample (*c.output, channel, first + i);

            if (fromCodecRate != nullptr)
            {
                const auto room = (int) std::ceil (kept * signalRate / getCodecRate()) + 64;
                auto* atSignalRate = convertedBack.ofSize (room);
                deliverDecoded (atSignalRate, fromCodecRate->process (decoded, kept, atSignalRate, room));
            }
            else
            {
                deliverDecoded (decoded, kept);
            }
        }

        av_frame_unref (c.output);
    }
}

void CodecRoundTrip::deliverDecoded (const float* const* decoded, int numSamples)
{
    for (int channel = 0; channel < numChannels; ++channel)
        ready[channel].insert (ready[channel].end(), decoded[channel], decoded[channel] + numSamples);

    // Includes samples already pulled, so it remains comparable with the total pushed.
    samplesDelivered += numSamples;
}

int CodecRoundTrip::getNumReady() const noexcept
{
    // The first channel speaks for all, because each append, trim and erase treats the channels
    // alike.
    return (int) (ready[0].size() - readyStart);
}

// Hands over what is there, which may be fewer than asked for or none, and returns that count; the
// rest of the output is left untouched.
int CodecRoundTrip::pull (float* const* output, int maxSamples)
{
    const auto count = std::min (maxSamples, getNumReady());

    for (int channel = 0; channel < numChannels; ++channel)
        std::copy_n (ready[channel].begin() + (std::ptrdiff_t) readyStart, count, output[channel]);

    // Moving the start index instead of erasing spares shifting the queue on each small pull.
    readyStart += (size_t) count;

    // What was pulled is dropped once it outweighs what waits, so the queue stays small.
    if (readyStart > 4096 && readyStart * 2 > ready[0].size())
    {
        // Fewer samples are moved than dropped: with 5000 read out of 9000, 4000 shift down. The
        // shared start index may return to 0 only after each channel has been erased.
        for (auto& channel : ready)
            channel.erase (channel.begin(), channel.begin() + (std::ptrdiff_t) readyStart);

        readyStart = 0;
    }

    return count;
}

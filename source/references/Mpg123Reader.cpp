#include "references/Mpg123Reader.h"

#include "references/AudioFileKind.h"

#include <mpg123.h>

#include <cmath>
#include <vector>

namespace
{
/** Bytes handed to one mpg123_read: a few frames of stereo float. */
constexpr size_t readBytes = 32768;

/** libmpg123 decodes at most two channels. */
constexpr int maxChannels = 2;

/** libmpg123 keeps process-wide tables that must be set up once before the first handle;
    since 1.27 this is done for us, before then it is not thread-safe to skip. */
void initialiseLibraryOnce()
{
    [[maybe_unused]] static const auto initialised = mpg123_init();
}

/** The decoder hands out 32-bit float in every channel layout at every MPEG rate, each
    frame as it is: nothing is resampled or remixed inside the library. */
bool acceptFloatOutputOnly (mpg123_handle* decoder)
{
    if (mpg123_format_none (decoder) != MPG123_OK)
        return false;

    const long* rates = nullptr;
    size_t rateCount = 0;
    mpg123_rates (&rates, &rateCount);

    for (size_t i = 0; i < rateCount; ++i)
        if (mpg123_format (decoder, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_FLOAT_32) != MPG123_OK)
            return false;

    return true;
}

/** Frames parsed between two cancellation checks while a stream is counted: a few
    hundred microseconds of work. */
constexpr int framesPerCancelCheck = 256;

/** The file's bytes as libmpg123 reads them. */
struct StreamIo
{
    static mpg123_ssize_t read (void* handle, void* buffer, size_t bytes)
    {
        const auto read =
            static_cast<juce::InputStream*> (handle)->read (buffer, (int) juce::jmin (bytes, (size_t) (1 << 20)));
        return read >= 0 ? (mpg123_ssize_t) read : -1;
    }

    static off_t seek (void* handle, off_t offset, int whence)
    {
        auto& stream = *static_cast<juce::InputStream*> (handle);
        const auto base = whence == SEEK_CUR ? stream.getPosition() : whence == SEEK_END ? stream.getTotalLength() : 0;

        if (offset > std::numeric_limits<off_t>::max() - base || base + offset < 0 ||
            ! stream.setPosition ((juce::int64) (base + offset)))
            return -1;

        return (off_t) stream.getPosition();
    }

    static void close (void* handle) { delete static_cast<juce::InputStream*> (handle); }
};

/** A decoder for the file's bytes that hands out 32-bit float, or nullptr. */
mpg123_handle* openDecoder (const EncodedFile& file)
{
    auto* decoder = mpg123_new (nullptr, nullptr);
    auto stream = file.openStream();

    if (decoder == nullptr || stream == nullptr)
    {
        mpg123_delete (decoder);
        return nullptr;
    }

    if (mpg123_param (decoder, MPG123_ADD_FLAGS, MPG123_GAPLESS | MPG123_QUIET, 0.0) == MPG123_OK &&
        acceptFloatOutputOnly (decoder) &&
        mpg123_replace_reader_handle (decoder, StreamIo::read, StreamIo::seek, StreamIo::close) == MPG123_OK &&
        mpg123_open_handle (decoder, stream.get()) == MPG123_OK)
    {
        // The decoder closes the stream from here on.
        stream.release();
        return decoder;
    }

    mpg123_delete (decoder);
    return nullptr;
}

void closeDecoder (mpg123_handle* decoder)
{
    mpg123_close (decoder);
    mpg123_delete (decoder);
}

/** The rate and channel count the decoder now hands out. */
struct OutputFormat
{
    long rate = 0;
    int channels = 0;

    bool isValid() const noexcept { return rate > 0 && channels >= 1 && channels <= maxChannels; }
};

OutputFormat currentFormatOf (mpg123_handle* decoder)
{
    OutputFormat format;
    int encoding = 0;

    if (mpg123_getformat (decoder, &format.rate, &format.channels, &encoding) != MPG123_OK)
        return {};

    return format;
}

/** The samples of a stream without an Info tag at the rate it starts at, by parsing its
    frames (without decoding them) on a handle of its own, up to just past limit; -1 when
    cancelled. */
juce::int64 countSamples (const EncodedFile& file, long declaredRate, const std::function<bool()>& shouldCancel,
                          juce::int64 limit)
{
    auto* counter = openDecoder (file);

    if (counter == nullptr)
        return 0;

    double total = 0.0;
    auto rate = (double) declaredRate;

    for (int frame = 0; total <= (double) limit; ++frame)
    {
        if (frame % framesPerCancelCheck == 0 && shouldCancel())
        {
            total = -1.0;
            break;
        }

        const auto result = mpg123_framebyframe_next (counter);

        if (result == MPG123_NEW_FORMAT)
            if (const auto format = currentFormatOf (counter); format.isValid())
                rate = (double) format.rate;

        if (result != MPG123_OK && result != MPG123_NEW_FORMAT)
            break;

        total += juce::jmax (0, mpg123_spf (counter)) * (double) declaredRate / rate;
    }

    closeDecoder (counter);
    return total < 0.0 ? -1 : (juce::int64) std::llround (total);
}

/** The length of the song in samples: the encoder's own count from the Info tag when there is
    one (a file cut short then decodes to less than it claims); otherwise the frames are
    counted. */
juce::int64 findLength (mpg123_handle* decoder, const EncodedFile& file, long rate,
                        const std::function<bool()>& shouldCancel, juce::int64 limit)
{
    long delay = -1;
    mpg123_getstate (decoder, MPG123_ENC_DELAY, &delay, nullptr);

    if (delay < 0)
        return countSamples (file, rate, shouldCancel, limit);

    return (juce::int64) mpg123_length (decoder);
}
} // namespace

struct Mpg123Reader::Handle
{
    ~Handle()
    {
        if (decoder != nullptr)
            closeDecoder (decoder);
    }

    mpg123_handle* decoder = nullptr;
    OutputFormat format;
    std::vector<float> interleaved = std::vector<float> (readBytes / sizeof (float));
    juce::AudioBuffer<float> planar { maxChannels, (int) (readBytes / sizeof (float)) };
};

std::unique_ptr<Mpg123Reader> Mpg123Reader::open (const EncodedFile& file, const std::function<bool()>& shouldCancel,
                                                  double maxSeconds)
{
    // libmpg123 finds frame-like bytes inside other containers (an MP4 above all); a file
    // whose bytes say it is something else is never MPEG audio.
    if (const auto kind = sniffAudio (file).kind; kind != AudioFileKind::mpegAudio && kind != AudioFileKind::unknown)
        return nullptr;

    initialiseLibraryOnce();

    auto handle = std::make_unique<Handle>();
    handle->decoder = openDecoder (file);

    if (handle->decoder == nullptr)
        return nullptr;

    handle->format = currentFormatOf (handle->decoder);
    const auto format = handle->format;

    if (! format.isValid())
        return nullptr;

    const auto length = findLength (handle->decoder, file, format.rate, shouldCancel,
                                    (juce::int64) ((double) format.rate * maxSeconds));

    if (length < 1)
        return nullptr;

    std::unique_ptr<Mpg123Reader> reader (new Mpg123Reader (std::move (handle)));
    reader->declareShape ((double) format.rate, juce::AudioChannelSet::canonicalChannelSet (format.channels), length);
    return reader;
}

Mpg123Reader::Mpg123Reader (std::unique_ptr<Handle> handleToUse)
    : StreamDecoderReader (juce::MP3AudioFormat().getFormatName())
    , handle (std::move (handleToUse))
{
}

Mpg123Reader::~Mpg123Reader() = default;

bool Mpg123Reader::decodeNext (DecodedBlock& block)
{
    auto& h = *handle;

    // A format notice or a frame that yields no samples is not the end: read on. What a read
    // returns with a notice is still in the format before it.
    for (;;)
    {
        size_t bytesDone = 0;
        const auto result = mpg123_read (h.decoder, reinterpret_cast<unsigned char*> (h.interleaved.data()),
                                         h.interleaved.size() * sizeof (float), &bytesDone);
        const auto format = h.format;

        if (result == MPG123_NEW_FORMAT)
            h.format = currentFormatOf (h.decoder);

        if (bytesDone > 0 && format.isValid())
        {
            const auto count = (int) (bytesDone / (sizeof (float) * (size_t) format.channels));

            for (int channel = 0; channel < format.channels; ++channel)
            {
                auto* destination = h.planar.getWritePointer (channel);

                for (int k = 0; k < count; ++k)
                    destination[k] = h.interleaved[(size_t) (k * format.channels + channel)];
            }

            block.channels = h.planar.getArrayOfReadPointers();
            block.layout = juce::AudioChannelSet::canonicalChannelSet (format.channels);
            block.sampleRate = (double) format.rate;
            block.numSamples = count;
            return true;
        }

        if ((result != MPG123_OK && result != MPG123_NEW_FORMAT) || ! h.format.isValid())
            return false;
    }
}

juce::int64 Mpg123Reader::seekTo (juce::int64 sample)
{
    return mpg123_seek (handle->decoder, (off_t) sample, SEEK_SET) >= 0 ? sample : -1;
}

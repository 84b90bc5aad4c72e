#include "references/Mpg123Reader.h"

#include "references/AudioFileKind.h"

#include <mpg123.h>

#include <vector>

namespace
{
/** Bytes handed to one mpg123_read: a few frames of stereo float. */
constexpr size_t readBytes = 32768;

/** libmpg123 keeps process-wide tables that must be set up once before the first handle;
    since 1.27 this is done for us, before then it is not thread-safe to skip. */
void initialiseLibraryOnce()
{
    [[maybe_unused]] static const auto initialised = mpg123_init();
}

/** The decoder hands out 32-bit float in every channel layout at every MPEG rate. */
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

/** A decoder for the file that hands out 32-bit float, or nullptr. */
mpg123_handle* openDecoder (const juce::File& file)
{
    auto* decoder = mpg123_new (nullptr, nullptr);

    if (decoder == nullptr)
        return nullptr;

    if (mpg123_param (decoder, MPG123_ADD_FLAGS, MPG123_GAPLESS | MPG123_QUIET, 0.0) == MPG123_OK &&
        acceptFloatOutputOnly (decoder) && mpg123_open (decoder, file.getFullPathName().toRawUTF8()) == MPG123_OK)
        return decoder;

    mpg123_delete (decoder);
    return nullptr;
}

void closeDecoder (mpg123_handle* decoder)
{
    mpg123_close (decoder);
    mpg123_delete (decoder);
}

/** The samples of a stream without an Info tag, by parsing its frames (without decoding
    them) on a handle of its own, up to just past limit; -1 when cancelled. */
juce::int64 countSamples (const juce::File& file, const std::function<bool()>& shouldCancel, juce::int64 limit)
{
    auto* counter = openDecoder (file);

    if (counter == nullptr)
        return 0;

    juce::int64 total = 0;

    for (int frame = 0; total <= limit; ++frame)
    {
        if (frame % framesPerCancelCheck == 0 && shouldCancel())
        {
            total = -1;
            break;
        }

        const auto result = mpg123_framebyframe_next (counter);

        if (result != MPG123_OK && result != MPG123_NEW_FORMAT)
            break;

        total += juce::jmax (0, mpg123_spf (counter));
    }

    closeDecoder (counter);
    return total;
}

/** The length of the song in samples: the encoder's own count from the Info tag when there is
    one (a file cut short then decodes to less than it claims); otherwise the frames are
    counted. */
juce::int64 findLength (mpg123_handle* decoder, const juce::File& file, const std::function<bool()>& shouldCancel,
                        juce::int64 limit)
{
    long delay = -1;
    mpg123_getstate (decoder, MPG123_ENC_DELAY, &delay, nullptr);

    if (delay < 0)
        return countSamples (file, shouldCancel, limit);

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
    std::vector<float> interleaved = std::vector<float> (readBytes / sizeof (float));
    juce::AudioBuffer<float> planar;
};

std::unique_ptr<Mpg123Reader> Mpg123Reader::open (const juce::File& file, const std::function<bool()>& shouldCancel,
                                                  double maxSeconds)
{
    // libmpg123 finds frame-like bytes inside other containers (an MP4 above all); a file
    // whose bytes say it is something else is never MPEG audio.
    if (const auto kind = sniffAudioFile (file); kind != AudioFileKind::mpegAudio && kind != AudioFileKind::unknown)
        return nullptr;

    initialiseLibraryOnce();

    auto handle = std::make_unique<Handle>();
    handle->decoder = openDecoder (file);
    auto* decoder = handle->decoder;

    if (decoder == nullptr)
        return nullptr;

    long rate = 0;
    int channels = 0;
    int encoding = 0;

    if (mpg123_getformat (decoder, &rate, &channels, &encoding) != MPG123_OK || rate <= 0 || channels < 1)
        return nullptr;

    // The stream keeps the format of its first frame; a change later on is not followed.
    mpg123_format_none (decoder);
    mpg123_format (decoder, rate, channels, encoding);

    const auto length = findLength (decoder, file, shouldCancel, (juce::int64) ((double) rate * maxSeconds));

    if (length < 1)
        return nullptr;

    handle->planar.setSize (channels, (int) (handle->interleaved.size() / (size_t) channels));

    std::unique_ptr<Mpg123Reader> reader (new Mpg123Reader (std::move (handle)));
    reader->sampleRate = (double) rate;
    reader->numChannels = (unsigned int) channels;
    reader->lengthInSamples = length;
    return reader;
}

Mpg123Reader::Mpg123Reader (std::unique_ptr<Handle> handleToUse)
    : StreamDecoderReader (juce::MP3AudioFormat().getFormatName())
    , handle (std::move (handleToUse))
{
}

Mpg123Reader::~Mpg123Reader() = default;

int Mpg123Reader::decodeNext (const float* const*& channels)
{
    const auto channelCount = handle->planar.getNumChannels();
    size_t bytesDone = 0;
    int result = MPG123_OK;

    // A format notice or a frame that yields no samples is not the end: read on.
    do
    {
        result = mpg123_read (handle->decoder, reinterpret_cast<unsigned char*> (handle->interleaved.data()),
                              handle->interleaved.size() * sizeof (float), &bytesDone);
    } while (bytesDone == 0 && (result == MPG123_OK || result == MPG123_NEW_FORMAT));

    const auto count = (int) (bytesDone / (sizeof (float) * (size_t) channelCount));

    for (int channel = 0; channel < channelCount; ++channel)
    {
        auto* destination = handle->planar.getWritePointer (channel);

        for (int k = 0; k < count; ++k)
            destination[k] = handle->interleaved[(size_t) (k * channelCount + channel)];
    }

    channels = handle->planar.getArrayOfReadPointers();
    return count;
}

bool Mpg123Reader::seekTo (juce::int64 sample)
{
    return mpg123_seek (handle->decoder, (off_t) sample, SEEK_SET) >= 0;
}

#include "references/ReferenceTrack.h"

#include "analysis/ThirdOctaveAnalyser.h"

#include "analysis/NonFiniteSamples.h"
#include "references/AudioFileOpener.h"
#include "references/RateConverter.h"
#include "references/StereoDownmix.h"
#include "references/TrackAnalysis.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#if JUCE_LINUX
 #include <sys/mman.h>
#endif

namespace
{
using CancelCheck = std::function<bool()>;

/** Samples of the file decoded, converted and measured between two cancellation checks:
    few enough that a stretch is still in the cache when it is converted and measured. */
constexpr int decodeChunkSize = 16384;

/** Rates closer than this are treated as equal, so the audio is copied, not converted. */
constexpr double sameRateTolerance = 0.5;

int cappedLength (const juce::AudioFormatReader& reader, bool& truncated)
{
    const auto limit = (juce::int64) (reader.sampleRate * ReferenceTrack::maxSeconds);
    truncated = reader.lengthInSamples > limit;
    return (int) juce::jmin (reader.lengthInSamples, limit);
}

/** Reads samples [start, start + count) of the given channels of the file into channels as
    floats. */
void readChannels (juce::AudioFormatReader& reader, float* const* channels, int numChannels, int start, int count)
{
    constexpr auto fixedToFloat = 1.0f / (float) 0x7fffffff;
    std::vector<int*> channelsAsInt;

    for (int channel = 0; channel < numChannels; ++channel)
        channelsAsInt.push_back (reinterpret_cast<int*> (channels[channel]));

    reader.read (channelsAsInt.data(), numChannels, start, count, false);

    // Fixed-point readers deliver full-scale 32-bit integers, and fill what they could not
    // read with zeros. Floating-point files can carry NaN, infinity or numbers so large that
    // the conversion overflows, any of which would poison every figure and the host's output.
    for (int channel = 0; channel < numChannels; ++channel)
    {
        if (reader.usesFloatingPointData)
            limitFloatFileSamples (channels[channel], count);
        else
            juce::FloatVectorOperations::convertFixedToFloat (channels[channel], channelsAsInt[(size_t) channel],
                                                              fixedToFloat, count);
    }
}

/** Brings the file's channels to the two a track plays: stereo as it is, mono on both
    sides, any other layout folded by the standard downmix, as a player of the file would. */
class StereoFolder
{
public:
    explicit StereoFolder (juce::AudioFormatReader& fileReader)
        : reader (fileReader)
        , numChannels ((int) fileReader.numChannels)
        , downmix (fileReader.getChannelLayout().size() == numChannels
                       ? fileReader.getChannelLayout()
                       : juce::AudioChannelSet::canonicalChannelSet (numChannels))
    {
        if (numChannels > 2)
            everyChannel.setSize (numChannels, decodeChunkSize);
    }

    /** Reads samples [start, start + count), at most decodeChunkSize, into left and right. */
    void read (float* const* stereo, int start, int count)
    {
        if (numChannels <= 2)
        {
            readChannels (reader, stereo, numChannels, start, count);

            if (numChannels == 1)
                juce::FloatVectorOperations::copy (stereo[1], stereo[0], count);

            return;
        }

        readChannels (reader, everyChannel.getArrayOfWritePointers(), numChannels, start, count);
        downmix.apply (everyChannel.getArrayOfReadPointers(), stereo[0], stereo[1], count);
    }

private:
    juce::AudioFormatReader& reader;
    const int numChannels;
    const StereoDownmix downmix;
    juce::AudioBuffer<float> everyChannel;
};

/** Asks the system to back the audio with huge pages where it can: filling a song's worth
    of fresh memory one small page at a time spends a large share of a load in page faults. */
void preferHugePages (juce::AudioBuffer<float>& audio)
{
#if JUCE_LINUX
    constexpr auto hugePageSize = (std::uintptr_t) 2 * 1024 * 1024;
    const auto start = reinterpret_cast<std::uintptr_t> (audio.getWritePointer (0));
    const auto end = reinterpret_cast<std::uintptr_t> (audio.getWritePointer (1) + audio.getNumSamples());
    const auto alignedStart = (start + hugePageSize - 1) & ~(hugePageSize - 1);
    const auto alignedEnd = end & ~(hugePageSize - 1);

    if (alignedEnd > alignedStart)
        madvise (reinterpret_cast<void*> (alignedStart), alignedEnd - alignedStart, MADV_HUGEPAGE);
#else
    juce::ignoreUnused (audio);
#endif
}

/** Measures the track's audio on a thread of its own, up to where the decoder has brought
    it, so that decoding and converting a song on one core overlaps measuring it on another.

    The audio must stay where it is until finish() returns: the thread reads it in place.
*/
class BackgroundMeasure
{
public:
    BackgroundMeasure (TrackAnalysis& analysisToFeed, const juce::AudioBuffer<float>& audio)
        : analysis (analysisToFeed),
          left (audio.getReadPointer (0)),
          right (audio.getReadPointer (1)),
          thread ([this] { run(); })
    {
    }

    /** A load that was cancelled, or that failed, stops measuring at once. */
    ~BackgroundMeasure()
    {
        if (thread.joinable())
            abandon();
    }

    /** Every sample before end is now in place. */
    void measureUpTo (int end)
    {
        {
            const std::lock_guard<std::mutex> lock (mutex);
            available = end;
        }

        wake.notify_one();
    }

    /** Returns true once every sample handed over has been measured, or false as soon as
        the load is cancelled (the measuring then stops); rethrows what the measuring threw
        (a buffer it could not have), so that the load fails as it would have on the
        decoding thread instead of ending the host. */
    bool finish (const CancelCheck& shouldCancel)
    {
        {
            const std::lock_guard<std::mutex> lock (mutex);
            finished = true;
        }

        wake.notify_one();

        // The decoding may have run far ahead: a cancel still stops the measuring in time.
        for (;;)
        {
            std::unique_lock<std::mutex> lock (mutex);

            if (done.wait_for (lock, std::chrono::milliseconds (5), [this] { return measuredAll; }))
                break;

            lock.unlock();

            if (shouldCancel())
            {
                abandon();
                return false;
            }
        }

        thread.join();

        if (failure != nullptr)
            std::rethrow_exception (failure);

        return true;
    }

private:
    void abandon()
    {
        {
            const std::lock_guard<std::mutex> lock (mutex);
            finished = true;
            abandoned = true;
        }

        wake.notify_one();
        thread.join();
    }

    void run()
    {
        for (int measured = 0;;)
        {
            int end = 0;
            bool last = false;

            {
                std::unique_lock<std::mutex> lock (mutex);
                wake.wait (lock, [&] { return available > measured || finished; });

                if (abandoned)
                    return;

                // A piece at a time, so that a cancelled load is not held up by a backlog
                // the decoding ran ahead by.
                end = std::min (available, measured + measurePieceSamples);
                last = finished && end == available;
            }

            try
            {
                analysis.add (left + measured, right + measured, end - measured);
            }
            catch (...)
            {
                failure = std::current_exception();
                markMeasuredAll();
                return;
            }

            measured = end;

            if (last)
            {
                markMeasuredAll();
                return;
            }
        }
    }

    void markMeasuredAll()
    {
        {
            const std::lock_guard<std::mutex> lock (mutex);
            measuredAll = true;
        }

        done.notify_one();
    }

    /** About a second and a half at 44.1 kHz: a few milliseconds of measuring. */
    static constexpr int measurePieceSamples = 1 << 16;

    TrackAnalysis& analysis;
    const float* const left;
    const float* const right;
    std::mutex mutex;
    std::condition_variable wake, done;
    int available = 0;
    bool finished = false, abandoned = false, measuredAll = false;
    std::exception_ptr failure;
    std::thread thread;
};

/** Brings the file to the processor's rate a chunk at a time, straight into the track's
    audio, and has each stretch of it measured as it arrives (BackgroundMeasure).

    The audio is sized up front for the length the header claims; a file that holds less
    (cut short, broken off) leaves it shorter, which finish() settles.
*/
class SongConditioner
{
public:
    SongConditioner (juce::AudioFormatReader& fileReader, int fileLength, double sampleRate,
                     juce::AudioBuffer<float>& trackAudio)
        : reader (fileReader)
        , folder (fileReader)
        , length (fileLength)
        , ratio (fileReader.sampleRate / sampleRate)
        , converting (std::abs (fileReader.sampleRate - sampleRate) > sameRateTolerance)
        , audio (trackAudio)
    {
        audio.setSize (2, outputLengthFor (length), false, false, false);
        preferHugePages (audio);

        if (converting)
        {
            converter = std::make_unique<RateConverter> (reader.sampleRate, sampleRate, 2);
            chunk.setSize (2, decodeChunkSize);
        }

        analysis = std::make_unique<TrackAnalysis> (sampleRate, audio.getNumSamples());
        measure = std::make_unique<BackgroundMeasure> (*analysis, audio);
    }

    /** Decodes, converts and measures the file; false when cancelled. */
    bool run (const CancelCheck& shouldCancel)
    {
        while (decoded < length)
        {
            if (shouldCancel())
                return false;

            const auto count = juce::jmin (decodeChunkSize, length - decoded);
            const auto found = converting ? decodeIntoChunk (count) : decodeIntoAudio (count);
            decoded += found;

            if (found < count)
                break;
        }

        return true;
    }

    /** The number of file samples that really held audio. */
    int getDecodedLength() const noexcept { return decoded; }

    /** Flushes the converter, sizes the audio to what the file held and writes every figure
        into track; false when cancelled while the measuring catches up. */
    bool finish (ReferenceTrack& track, const CancelCheck& shouldCancel)
    {
        // The converter never gives more than the rounded-up length of what it was fed; the
        // larger of the two keeps every measured sample in the track all the same.
        const auto finalLength = juce::jmax (outputLengthFor (decoded), written);

        if (converting)
            measureOutput (converter->flush (outputPointers().data(), finalLength - written));

        for (int channel = 0; channel < 2; ++channel)
            std::fill (audio.getWritePointer (channel) + written, audio.getWritePointer (channel) + finalLength, 0.0f);

        measureOutput (finalLength - written);

        if (! measure->finish (shouldCancel))
            return false;

        // A file that turned out shorter than its header gets an allocation of its own size.
        if (finalLength < audio.getNumSamples())
            audio.setSize (2, finalLength, true, false, false);

        analysis->writeInto (track);
        return true;
    }

private:
    int outputLengthFor (int inputLength) const
    {
        return converting ? (int) std::ceil (inputLength / ratio) : inputLength;
    }

    /** How many of the count samples from decoded on the file really holds. */
    int samplesFound (int count) const
    {
        return (int) juce::jlimit<juce::int64> (0, count, AudioFileOpener::audioEndFound (reader) - decoded);
    }

    int decodeIntoAudio (int count)
    {
        folder.read (outputPointers().data(), decoded, count);
        const auto found = samplesFound (count);
        measureOutput (found);
        return found;
    }

    int decodeIntoChunk (int count)
    {
        folder.read (chunk.getArrayOfWritePointers(), decoded, count);
        const auto found = samplesFound (count);
        measureOutput (converter->process (chunk.getArrayOfReadPointers(), found, outputPointers().data(),
                                           audio.getNumSamples() - written));
        return found;
    }

    std::array<float*, 2> outputPointers()
    {
        return { audio.getWritePointer (0) + written, audio.getWritePointer (1) + written };
    }

    /** Hands the next count samples of the audio, which are now in place, to the measure. */
    void measureOutput (int count)
    {
        written += count;
        measure->measureUpTo (written);
    }

    juce::AudioFormatReader& reader;
    StereoFolder folder;
    const int length;
    const double ratio;
    const bool converting;
    juce::AudioBuffer<float>& audio;
    std::unique_ptr<RateConverter> converter;
    juce::AudioBuffer<float> chunk;
    std::unique_ptr<TrackAnalysis> analysis;
    std::unique_ptr<BackgroundMeasure> measure;
    int decoded = 0;
    int written = 0;
};

void computeOverview (ReferenceTrack& track)
{
    const auto* left = track.audio.getReadPointer (0);
    const auto* right = track.audio.getReadPointer (1);
    const auto numSamples = (juce::int64) track.audio.getNumSamples();
    constexpr auto columns = (juce::int64) ReferenceTrack::overviewColumns;

    track.overview.assign ((size_t) columns * 2, 0.0f);

    for (juce::int64 column = 0; column < columns; ++column)
    {
        const auto start = column * numSamples / columns;
        const auto end = juce::jmin (juce::jmax (start + 1, (column + 1) * numSamples / columns), numSamples);
        auto lowest = 0.0f;
        auto highest = 0.0f;

        for (auto k = start; k < end; ++k)
        {
            lowest = juce::jmin (lowest, left[k], right[k]);
            highest = juce::jmax (highest, left[k], right[k]);
        }

        track.overview[(size_t) (2 * column)] = lowest;
        track.overview[(size_t) (2 * column + 1)] = highest;
    }
}

/** Decode, conversion and analysis of a file whose header passed the checks. Returns
    false when cancelled, or with error set when the file turns out to hold no audio. Throws
    std::bad_alloc when a buffer cannot be had. */
bool decodeAndAnalyse (juce::AudioFormatReader& reader, double sampleRate, ReferenceTrack& track, LoadError& error,
                       const CancelCheck& shouldCancel)
{
    const auto length = cappedLength (reader, track.truncated);
    SongConditioner conditioner (reader, length, sampleRate, track.audio);

    if (! conditioner.run (shouldCancel))
        return false;

    if (conditioner.getDecodedLength() < 1)
    {
        error = LoadError::unsupportedFormat;
        return false;
    }

    track.incomplete = track.incomplete || conditioner.getDecodedLength() < length;

    if (! conditioner.finish (track, shouldCancel))
        return false;

    track.sampleRate = sampleRate;
    track.lengthSeconds = track.audio.getNumSamples() / sampleRate;
    computeOverview (track);
    return true;
}
} // namespace

std::shared_ptr<ReferenceTrack> ReferenceTrack::load (const juce::File& file, double sampleRate, LoadError& error,
                                                      const std::function<bool()>& shouldCancel)
{
    error = LoadError::none;

    auto incomplete = false;
    auto reader = AudioFileOpener::open (file, error, incomplete, shouldCancel);

    if (reader == nullptr)
        return {};

    if (! AudioFileOpener::isSaneSampleRate (sampleRate))
    {
        error = LoadError::unsupportedFormat;
        return {};
    }

    auto track = std::make_shared<ReferenceTrack>();
    track->path = file.getFullPathName();
    track->name = file.getFileNameWithoutExtension();
    track->incomplete = incomplete;
    track->facts = AudioFileOpener::factsOf (*reader);

    try
    {
        if (! decodeAndAnalyse (*reader, sampleRate, *track, error, shouldCancel))
            return {};
    }
    catch (const std::bad_alloc&)
    {
        error = LoadError::unsupportedFormat;
        return {};
    }
    catch (const std::system_error&)
    {
        // The system would not start the thread that measures the song.
        error = LoadError::unsupportedFormat;
        return {};
    }

    return track;
}

juce::uint64 ReferenceTrack::takeNextLoadId() noexcept
{
    static std::atomic<juce::uint64> lastLoadId { 0 };
    return ++lastLoadId;
}

std::shared_ptr<ReferenceTrack> ReferenceTrack::withoutAudio() const
{
    auto copy = std::make_shared<ReferenceTrack>();
    copy->loadId = loadId;
    copy->path = path;
    copy->name = name;
    copy->sampleRate = sampleRate;
    copy->lengthSeconds = lengthSeconds;
    copy->truncated = truncated;
    copy->incomplete = incomplete;
    copy->facts = facts;
    copy->integratedLufs = integratedLufs;
    copy->maxMomentaryLufs = maxMomentaryLufs;
    copy->loudnessRange = loudnessRange;
    copy->samplePeakDb = samplePeakDb;
    copy->truePeakDb = truePeakDb;
    copy->widthPercent = widthPercent;
    copy->correlation = correlation;
    copy->shortTermHistory = shortTermHistory;
    copy->averageSpectrum = averageSpectrum;
    copy->overview = overview;
    copy->spectrumFrames = spectrumFrames;
    copy->frameCount = frameCount;
    return copy;
}

namespace
{
/** floor(position) limited to 0 … count - 1; a NaN position gives 0. */
int clampedIndex (double position, int count)
{
    const auto index = std::floor (position);

    if (index >= count - 1)
        return count - 1;

    return index > 0.0 ? (int) index : 0;
}
} // namespace

int ReferenceTrack::frameHop() const noexcept
{
    return ThirdOctaveAnalyser::hopSizeFor (sampleRate);
}

const float* ReferenceTrack::getFrameAt (double seconds) const
{
    if (frameCount <= 0 || sampleRate <= 0.0)
        return nullptr;

    const auto hop = (double) frameHop();
    const auto frame = clampedIndex ((sampleRate * seconds - hop) / hop + 0.5, frameCount);
    return spectrumFrames.data() + (size_t) frame * numSpectrumBands;
}

float ReferenceTrack::getShortTermAt (double seconds) const
{
    if (shortTermHistory.empty())
        return ReferenceTrack::levelFloorDb;

    return shortTermHistory[(size_t) clampedIndex (seconds * 10.0, (int) shortTermHistory.size())];
}

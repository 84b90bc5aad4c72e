#include "references/ReferenceTrack.h"

#include "analysis/LoudnessMeter.h"
#include "analysis/NonFiniteSamples.h"
#include "analysis/StereoSums.h"
#include "analysis/ThirdOctaveAnalyser.h"
#include "analysis/TruePeakMeter.h"
#include "references/AudioFileOpener.h"
#include "references/RateConverter.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cmath>
#include <new>

namespace
{
using CancelCheck = std::function<bool()>;

constexpr int decodeChunkSize = 262144;
constexpr int analysisBlockSize = 8192;
constexpr int statisticsCheckInterval = 65536;

/** Rates closer than this are treated as equal, so the audio is copied, not converted. */
constexpr double sameRateTolerance = 0.5;

constexpr float levelFloorDb = -100.0f;

int cappedLength (const juce::AudioFormatReader& reader, bool& truncated)
{
    const auto limit = (juce::int64) (reader.sampleRate * ReferenceTrack::maxSeconds);
    truncated = reader.lengthInSamples > limit;
    return (int) juce::jmin (reader.lengthInSamples, limit);
}

/** Reads the first two channels of the file into decoded, chunk by chunk, stopping where
    the reader finds that the audio really ends. */
bool decodeFile (juce::AudioFormatReader& reader, juce::AudioBuffer<float>& decoded, int length,
                 const CancelCheck& shouldCancel)
{
    const auto channelsToRead = (int) juce::jmin (reader.numChannels, 2u);
    constexpr auto fixedToFloat = 1.0f / (float) 0x7fffffff;

    for (int start = 0; start < length && start < AudioFileOpener::audioEndFound (reader); start += decodeChunkSize)
    {
        if (shouldCancel())
            return false;

        const auto count = juce::jmin (decodeChunkSize, length - start);
        float* const channels[] { decoded.getWritePointer (0, start), decoded.getWritePointer (1, start) };
        int* const channelsAsInt[] { reinterpret_cast<int*> (channels[0]), reinterpret_cast<int*> (channels[1]) };

        reader.read (channelsAsInt, channelsToRead, start, count, false);

        // Fixed-point readers deliver full-scale 32-bit integers; converting whatever the read
        // returned (it may have stopped early) keeps untouched samples at zero. Floating-point
        // files can carry NaN or infinity, which would poison every figure and the host's output.
        for (int channel = 0; channel < channelsToRead; ++channel)
        {
            if (reader.usesFloatingPointData)
                silenceNonFiniteSamples (channels[channel], count);
            else
                juce::FloatVectorOperations::convertFixedToFloat (channels[channel], channelsAsInt[channel],
                                                                  fixedToFloat, count);
        }
    }

    return true;
}

bool convertRate (const juce::AudioBuffer<float>& decoded, int length, double fileRate, double sampleRate,
                  juce::AudioBuffer<float>& audio, const CancelCheck& shouldCancel)
{
    for (int channel = 0; channel < 2; ++channel)
        if (! RateConverter::convert (decoded.getReadPointer (channel), length, fileRate,
                                      audio.getWritePointer (channel), audio.getNumSamples(), sampleRate, shouldCancel))
            return false;

    return true;
}

/** Brings the decoded file to the processor's rate, or hands it over unchanged when the
    rates match (trimmed to length, which only copies when the file turned out shorter than
    its header claimed). Takes the decoded buffer so that it is released before the analysis
    starts. */
bool conditionAudio (juce::AudioBuffer<float> decoded, int length, double fileRate, double sampleRate,
                     juce::AudioBuffer<float>& audio, const CancelCheck& shouldCancel)
{
    if (std::abs (fileRate - sampleRate) <= sameRateTolerance)
    {
        const auto keepAllocation = length == decoded.getNumSamples();
        audio = std::move (decoded);
        audio.setSize (2, length, true, false, keepAllocation);
        return true;
    }

    audio.setSize (2, (int) std::ceil (length / (fileRate / sampleRate)));
    return convertRate (decoded, length, fileRate, sampleRate, audio, shouldCancel);
}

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

float decibelsOrFloor (float linear)
{
    return linear > 0.0f ? juce::jmax (20.0f * std::log10 (linear), levelFloorDb) : levelFloorDb;
}

/** Sample peak and the stereo sums over the whole song; the peak is returned linear. */
bool measurePeakAndStereo (const juce::AudioBuffer<float>& audio, float& peak, StereoSums& sums,
                           const CancelCheck& shouldCancel)
{
    const auto* left = audio.getReadPointer (0);
    const auto* right = audio.getReadPointer (1);
    const auto numSamples = audio.getNumSamples();

    for (int start = 0; start < numSamples; start += statisticsCheckInterval)
    {
        if (shouldCancel())
            return false;

        const auto count = juce::jmin (statisticsCheckInterval, numSamples - start);
        const auto leftRange = juce::FloatVectorOperations::findMinAndMax (left + start, count);
        const auto rightRange = juce::FloatVectorOperations::findMinAndMax (right + start, count);
        peak =
            std::max ({ peak, -leftRange.getStart(), leftRange.getEnd(), -rightRange.getStart(), rightRange.getEnd() });

        for (int k = start; k < start + count; ++k)
            sums.add (left[k], right[k]);
    }

    return true;
}

/** Calls process (offset, count) for consecutive analysis blocks, checking for cancellation
    before each. */
template <typename ProcessBlock>
bool forEachAnalysisBlock (int numSamples, const CancelCheck& shouldCancel, ProcessBlock&& process)
{
    for (int start = 0; start < numSamples; start += analysisBlockSize)
    {
        if (shouldCancel())
            return false;

        process (start, juce::jmin (analysisBlockSize, numSamples - start));
    }

    return true;
}

bool measureTruePeak (const juce::AudioBuffer<float>& audio, float& truePeak, const CancelCheck& shouldCancel)
{
    TruePeakMeter meter;
    return forEachAnalysisBlock (audio.getNumSamples(), shouldCancel,
                                 [&] (int start, int count)
                                 {
                                     truePeak =
                                         juce::jmax (truePeak, meter.measure (audio.getReadPointer (0, start),
                                                                              audio.getReadPointer (1, start), count));
                                 });
}

bool measureLoudness (ReferenceTrack& track, const CancelCheck& shouldCancel)
{
    LoudnessMeter meter;
    meter.prepare (track.sampleRate);
    track.shortTermHistory.reserve ((size_t) (track.audio.getNumSamples() / meter.getBlockSize() + 1));
    meter.setHistory (&track.shortTermHistory);

    const auto& audio = track.audio;
    const auto finished = forEachAnalysisBlock (
        audio.getNumSamples(), shouldCancel,
        [&] (int start, int count)
        { meter.process (audio.getReadPointer (0, start), audio.getReadPointer (1, start), count); });

    meter.setHistory (nullptr);

    if (! finished)
        return false;

    track.integratedLufs = meter.getIntegrated();
    track.loudnessRange = meter.getLoudnessRange (levelFloorDb);
    return true;
}

/** Scratch block for the mono mix, aligned for the vector code in the analyser. */
struct alignas (32) MonoBlock
{
    float samples[analysisBlockSize];
};

bool analyseSpectrum (ReferenceTrack& track, const CancelCheck& shouldCancel)
{
    ThirdOctaveAnalyser analyser;
    analyser.prepare (track.sampleRate);

    const auto& audio = track.audio;
    track.spectrumFrames.reserve ((size_t) (audio.getNumSamples() / ReferenceTrack::frameHop) * numSpectrumBands);

    // Silent frames stay in the sequence so that frame n always sits at hop n.
    analyser.onFrame = [&track] (const std::array<float, numSpectrumBands>& levels, bool)
    {
        track.spectrumFrames.insert (track.spectrumFrames.end(), levels.begin(), levels.end());
        ++track.frameCount;
    };

    const auto mono = std::make_unique<MonoBlock>();
    const auto finished = forEachAnalysisBlock (audio.getNumSamples(), shouldCancel,
                                                [&] (int start, int count)
                                                {
                                                    const auto* left = audio.getReadPointer (0, start);
                                                    const auto* right = audio.getReadPointer (1, start);

                                                    for (int k = 0; k < count; ++k)
                                                        mono->samples[k] = (left[k] + right[k]) * 0.5f;

                                                    analyser.pushSamples (mono->samples, count);
                                                });

    if (! finished)
        return false;

    if (! analyser.getAverage (track.averageSpectrum))
        track.averageSpectrum.fill (spectrumSilenceDb);

    return true;
}

/** Every measurement reads the conditioned audio; the order fixes where cancellation can
    strike, and the true peak needs the sample peak. */
bool analyse (ReferenceTrack& track, const CancelCheck& shouldCancel)
{
    computeOverview (track);

    auto peak = 0.0f;
    StereoSums sums;

    if (! measurePeakAndStereo (track.audio, peak, sums, shouldCancel))
        return false;

    track.samplePeakDb = decibelsOrFloor (peak);

    auto truePeak = 0.0f;

    if (! measureTruePeak (track.audio, truePeak, shouldCancel))
        return false;

    track.truePeakDb = decibelsOrFloor (juce::jmax (peak, truePeak));
    track.widthPercent = sums.widthPercentOf();
    track.correlation = sums.correlationOf();

    return measureLoudness (track, shouldCancel) && analyseSpectrum (track, shouldCancel);
}

/** Decode, conversion and analysis of a file whose header passed the checks. Returns
    false when cancelled, or with error set when the file turns out to hold no audio. Throws
    std::bad_alloc when a buffer cannot be had. */
bool decodeAndAnalyse (juce::AudioFormatReader& reader, double sampleRate, ReferenceTrack& track, juce::String& error,
                       const CancelCheck& shouldCancel)
{
    auto length = cappedLength (reader, track.truncated);

    juce::AudioBuffer<float> decoded;
    decoded.setSize (2, length, false, true);

    if (! decodeFile (reader, decoded, length, shouldCancel))
        return false;

    if (const auto audioEnd = AudioFileOpener::audioEndFound (reader); audioEnd < length)
    {
        length = (int) audioEnd;
        track.incomplete = true;
    }

    if (length < 1)
    {
        error = AudioFileOpener::unsupportedFormatMessage();
        return false;
    }

    if (reader.numChannels == 1)
        juce::FloatVectorOperations::copy (decoded.getWritePointer (1), decoded.getReadPointer (0), length);

    if (! conditionAudio (std::move (decoded), length, reader.sampleRate, sampleRate, track.audio, shouldCancel))
        return false;

    track.sampleRate = sampleRate;
    track.lengthSeconds = track.audio.getNumSamples() / sampleRate;

    return analyse (track, shouldCancel);
}
} // namespace

std::shared_ptr<ReferenceTrack> ReferenceTrack::load (const juce::File& file, double sampleRate, juce::String& error,
                                                      const std::function<bool()>& shouldCancel)
{
    error = {};

    auto incomplete = false;
    auto reader = AudioFileOpener::open (file, error, incomplete);

    if (reader == nullptr)
        return {};

    if (! AudioFileOpener::isSaneSampleRate (sampleRate))
    {
        error = AudioFileOpener::unsupportedFormatMessage();
        return {};
    }

    auto track = std::make_shared<ReferenceTrack>();
    track->path = file.getFullPathName();
    track->name = file.getFileNameWithoutExtension();
    track->incomplete = incomplete;

    try
    {
        if (! decodeAndAnalyse (*reader, sampleRate, *track, error, shouldCancel))
            return {};
    }
    catch (const std::bad_alloc&)
    {
        error = AudioFileOpener::unsupportedFormatMessage();
        return {};
    }

    return track;
}

std::shared_ptr<ReferenceTrack> ReferenceTrack::withoutAudio() const
{
    auto copy = std::make_shared<ReferenceTrack>();
    copy->path = path;
    copy->name = name;
    copy->sampleRate = sampleRate;
    copy->lengthSeconds = lengthSeconds;
    copy->truncated = truncated;
    copy->incomplete = incomplete;
    copy->integratedLufs = integratedLufs;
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

const float* ReferenceTrack::getFrameAt (double seconds) const
{
    if (frameCount <= 0 || sampleRate <= 0.0)
        return nullptr;

    const auto frame = clampedIndex ((sampleRate * seconds - frameHop) / frameHop + 0.5, frameCount);
    return spectrumFrames.data() + (size_t) frame * numSpectrumBands;
}

float ReferenceTrack::getShortTermAt (double seconds) const
{
    if (shortTermHistory.empty())
        return levelFloorDb;

    return shortTermHistory[(size_t) clampedIndex (seconds * 10.0, (int) shortTermHistory.size())];
}

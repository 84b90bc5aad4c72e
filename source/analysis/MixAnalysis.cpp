/*
 * Runs each stereo block through the loudness, true-peak, stereo and spectrum meters and gathers
 * their results in one working set of readings, which is published whole at the end of the block.
 * Peaks are refreshed every block, while the gated loudness, range, correlation, width and average
 * spectrum are recomputed only about four times a second. Spectrum frames come back through a
 * callback that updates the live spectrum and a ring of recent frames. That ring is the only state
 * here guarded by a lock.
 */
#include "analysis/MixAnalysis.h"

#include "analysis/BlockPeak.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double publishIntervalSeconds = 0.25;
} // namespace

MixAnalysis::MixAnalysis()
    : history ((size_t) (historyFrames * numSpectrumBands), spectrumSilenceDb)
{
    spectrum.onFrame = [this] (const SpectrumBands& bands, bool silent) { onSpectrumFrame (bands, silent); };
}

void MixAnalysis::prepare (double sampleRate, int maximumBlockSize)
{
    monoBuffer.assign ((size_t) juce::jmax (1, maximumBlockSize), 0.0f);
    // At 48 kHz this gives 12000 samples; the floor of 1 keeps the interval positive.
    samplesPerPublish = juce::jmax (1, (int) (sampleRate * publishIntervalSeconds));
    loudness.prepare (sampleRate);
    spectrum.prepare (sampleRate);
    truePeak.reset();
    stereoSums = {};
    samplePeakMax = 0.0f;
    truePeakMax = 0.0f;
    samplesSincePublish = 0;
    current.averageReady = false;
    published.publish (current);
}

void MixAnalysis::reset()
{
    // The true-peak filter's state and the publishing rhythm run on, as the stream does.
    loudness.reset();
    spectrum.reset();
    stereoSums = {};
    samplePeakMax = 0.0f;
    truePeakMax = 0.0f;
    // The other long-term figures keep their old values until publishLongTermFigures next runs.
    current.averageReady = false;
}

float MixAnalysis::process (const float* left, const float* right, int numSamples)
{
    // The exchange reads and clears the flag in one step, so a request arriving during this block
    // is kept for the next.
    if (resetRequested.exchange (false))
        reset();

    if ((int) monoBuffer.size() < numSamples)
        monoBuffer.resize ((size_t) numSamples);

    loudness.process (left, right, numSamples);
    truePeakMax = juce::jmax (truePeakMax, truePeak.measure (left, right, numSamples));

    const auto blockPeak = blockPeakOf (left, right, numSamples);
    auto* mono = monoBuffer.data();

    for (int i = 0; i < numSamples; ++i)
        mono[i] = (left[i] + right[i]) * 0.5f;

    stereoSums.addBlock (left, right, numSamples);

    spectrum.pushSamples (mono, numSamples);

    samplePeakMax = juce::jmax (samplePeakMax, blockPeak);
    current.blockPeakDb = juce::Decibels::gainToDecibels (blockPeak, MixReadings::noLevelDb);

    // Every block, so that a streaming preview's raise knows this block's peak before it plays.
    current.truePeakDb = juce::Decibels::gainToDecibels (juce::jmax (samplePeakMax, truePeakMax), MixReadings::noLevelDb);

    samplesSincePublish += numSamples;

    if (samplesSincePublish >= samplesPerPublish)
    {
        // Starting again from zero drops the overshoot, so the interval is a whole number of
        // blocks: with 512-sample blocks and 12000 samples, every 24 blocks, or 12288 samples.
        samplesSincePublish = 0;
        publishLongTermFigures();
    }

    published.publish (current);
    return blockPeak;
}

void MixAnalysis::publishLongTermFigures()
{
    current.integratedLufs = loudness.getIntegrated();
    current.shortTermLufs = loudness.getShortTerm();
    current.loudnessRange = loudness.getLoudnessRange (MixReadings::noLevelDb);
    current.correlation = stereoSums.correlationOf();
    current.widthPercent = stereoSums.widthPercentOf();

    if (spectrum.getAverage (current.averageSpectrum))
        current.averageReady = true;
}

void MixAnalysis::onSpectrumFrame (const SpectrumBands& bands, bool silent)
{
    current.liveSpectrum = bands;
    current.liveSpectrumValid = ! silent;

    const juce::SpinLock::ScopedTryLockType lock (historyLock);

    // The live spectrum is already updated, so a dropped frame is missing only from the ring.
    if (! lock.isLocked())
        return;

    std::copy (bands.begin(), bands.end(), history.begin() + historyWriteIndex * numSpectrumBands);
    historyWriteIndex = (historyWriteIndex + 1) % historyFrames;
    historyCount = juce::jmin (historyCount + 1, historyFrames);
}

int MixAnalysis::copyRecentFrames (std::vector<float>& frames, int maxFrames)
{
    maxFrames = juce::jlimit (0, historyFrames, maxFrames);
    // Sized before the lock is taken, so no allocation happens while it is held; the later resize
    // only shrinks.
    frames.resize ((size_t) (maxFrames * numSpectrumBands));
    int count = 0;

    {
        const juce::SpinLock::ScopedLockType lock (historyLock);
        count = juce::jmin (historyCount, maxFrames);

        for (int i = 0; i < count; ++i)
        {
            // Adding historyFrames keeps the index from going negative: with write index 2 and
            // count 5, the slots run 125, 126, 127, 0, 1.
            const auto slot = (historyWriteIndex - count + i + historyFrames) % historyFrames;
            const auto source = history.begin() + slot * numSpectrumBands;
            std::copy (source, source + numSpectrumBands, frames.begin() + i * numSpectrumBands);
        }
    }

    frames.resize ((size_t) (count * numSpectrumBands));
    return count;
}

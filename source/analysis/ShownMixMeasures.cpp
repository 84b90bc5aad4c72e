#include "analysis/ShownMixMeasures.h"

#include <algorithm>

ShownMixMeasures::ShownMixMeasures()
    : history ((size_t) (historyFrames * numSpectrumBands), spectrumSilenceDb)
{
    spectrum.onFrame = [this] (const SpectrumBands& bands, bool silent) { onSpectrumFrame (bands, silent); };
}

void ShownMixMeasures::prepare (double sampleRate, int maximumStretch)
{
    monoBuffer.assign ((size_t) juce::jmax (1, maximumStretch), 0.0f);
    loudness.prepare (sampleRate);
    spectrum.prepare (sampleRate);
    stereoSums = {};
    current.averageReady = false;
    published.publish (current);
}

void ShownMixMeasures::restart()
{
    loudness.reset();
    spectrum.reset();
    stereoSums = {};
    current.averageReady = false;
    published.publish (current);
}

void ShownMixMeasures::measure (const float* left, const float* right, int numSamples)
{
    if ((int) monoBuffer.size() < numSamples)
        monoBuffer.resize ((size_t) numSamples);

    auto* mono = monoBuffer.data();

    for (int i = 0; i < numSamples; ++i)
        mono[i] = (left[i] + right[i]) * 0.5f;

    loudness.process (left, right, numSamples);
    stereoSums.addBlock (left, right, numSamples);
    spectrum.pushSamples (mono, numSamples);
    published.publish (current);
}

void ShownMixMeasures::renewLongTermFigures()
{
    current.loudnessRange = loudness.getLoudnessRange (LoudnessMeter::noLoudness);
    current.correlation = stereoSums.correlationOf();
    current.widthPercent = stereoSums.widthPercentOf();

    if (spectrum.getAverage (current.averageSpectrum))
        current.averageReady = true;

    published.publish (current);
}

void ShownMixMeasures::onSpectrumFrame (const SpectrumBands& bands, bool silent)
{
    current.liveSpectrum = bands;
    current.liveSpectrumValid = ! silent;

    const juce::SpinLock::ScopedTryLockType lock (historyLock);

    if (! lock.isLocked())
        return;

    std::copy (bands.begin(), bands.end(), history.begin() + historyWriteIndex * numSpectrumBands);
    historyWriteIndex = (historyWriteIndex + 1) % historyFrames;
    historyCount = juce::jmin (historyCount + 1, historyFrames);
}

int ShownMixMeasures::copyRecentFrames (std::vector<float>& frames, int maxFrames)
{
    maxFrames = juce::jlimit (0, historyFrames, maxFrames);
    frames.resize ((size_t) (maxFrames * numSpectrumBands));
    int count = 0;

    {
        const juce::SpinLock::ScopedLockType lock (historyLock);
        count = juce::jmin (historyCount, maxFrames);

        for (int i = 0; i < count; ++i)
        {
            const auto slot = (historyWriteIndex - count + i + historyFrames) % historyFrames;
            const auto source = history.begin() + slot * numSpectrumBands;
            std::copy (source, source + numSpectrumBands, frames.begin() + i * numSpectrumBands);
        }
    }

    frames.resize ((size_t) (count * numSpectrumBands));
    return count;
}

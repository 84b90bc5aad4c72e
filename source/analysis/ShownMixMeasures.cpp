#include "analysis/ShownMixMeasures.h"

#include <algorithm>

namespace
{
constexpr double publishIntervalSeconds = 0.25;
} // namespace

ShownMixMeasures::ShownMixMeasures()
    : history ((size_t) (historyFrames * numSpectrumBands), spectrumSilenceDb)
{
    spectrum.onFrame = [this] (const SpectrumBands& bands, bool silent) { onSpectrumFrame (bands, silent); };
}

void ShownMixMeasures::prepare (double sampleRate, int maximumStretch)
{
    monoBuffer.assign ((size_t) juce::jmax (1, maximumStretch), 0.0f);
    samplesPerPublish = juce::jmax (1, (int) (sampleRate * publishIntervalSeconds));
    spectrum.prepare (sampleRate);
    stereoSums = {};
    samplesSincePublish = 0;
    current.averageReady = false;
    published.publish (current);
}

void ShownMixMeasures::restart()
{
    spectrum.reset();
    stereoSums = {};
    current.averageReady = false;
    published.publish (current);
}

void ShownMixMeasures::measure (const float* left, const float* right, int numSamples)
{
    // The long-term figures are renewed at every 250 ms of the stream exactly, so that they
    // are the same however the stream was cut into stretches: by the host's blocks in a
    // render, by what the worker found waiting live.
    for (int done = 0; done < numSamples;)
    {
        const auto count = juce::jmin (numSamples - done, samplesPerPublish - samplesSincePublish);
        measureStretch (left + done, right + done, count);
        samplesSincePublish += count;
        done += count;

        if (samplesSincePublish >= samplesPerPublish)
        {
            samplesSincePublish = 0;
            publishLongTermFigures();
        }
    }

    published.publish (current);
}

void ShownMixMeasures::measureStretch (const float* left, const float* right, int numSamples)
{
    if ((int) monoBuffer.size() < numSamples)
        monoBuffer.resize ((size_t) numSamples);

    auto* mono = monoBuffer.data();

    for (int i = 0; i < numSamples; ++i)
        mono[i] = (left[i] + right[i]) * 0.5f;

    stereoSums.addBlock (left, right, numSamples);
    spectrum.pushSamples (mono, numSamples);
}

void ShownMixMeasures::publishLongTermFigures()
{
    current.correlation = stereoSums.correlationOf();
    current.widthPercent = stereoSums.widthPercentOf();

    if (spectrum.getAverage (current.averageSpectrum))
        current.averageReady = true;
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

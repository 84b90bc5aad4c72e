#include "references/TrackAnalysis.h"

#include "analysis/BlockPeak.h"
#include "references/ReferenceTrack.h"

#include <algorithm>
#include <cmath>

namespace
{
// Zero has no logarithm, so it gets the floor, as does anything quieter; 0.5 gives about -6 dB.
float decibelsOrFloor (float linear)
{
    return linear > 0.0f ? juce::jmax (20.0f * std::log10 (linear), ReferenceTrack::levelFloorDb) : ReferenceTrack::levelFloorDb;
}
} // namespace

TrackAnalysis::TrackAnalysis (double sampleRate, juce::int64 expectedSamples)
{
    loudnessMeter.prepare (sampleRate);
    shortTermHistory.reserve ((size_t) (expectedSamples / loudnessMeter.getBlockSize() + 1));
    loudnessMeter.setHistory (&shortTermHistory);

    spectrumAnalyser.prepare (sampleRate);
    spectrumFrames.reserve ((size_t) (expectedSamples / spectrumAnalyser.getHopSize()) * numSpectrumBands);

    // Silent frames stay in the sequence so that frame n always sits at hop n.
    spectrumAnalyser.onFrame = [this] (const SpectrumBands& levels, bool)
    {
        spectrumFrames.insert (spectrumFrames.end(), levels.begin(), levels.end());
        ++frameCount;
    };
}

void TrackAnalysis::add (const float* left, const float* right, int numSamples)
{
    // 20000 samples are measured as 8192, 8192 and 3616; no piece may exceed blockSize, the size
    // of the mono scratch.
    for (int start = 0; start < numSamples; start += blockSize)
        addBlock (left + start, right + start, std::min (blockSize, numSamples - start));
}

void TrackAnalysis::addBlock (const float* left, const float* right, int numSamples)
{
    addPeakAndStereo (left, right, numSamples);
    truePeak = std::max (truePeak, truePeakMeter.measure (left, right, numSamples));
    loudnessMeter.process (left, right, numSamples);
    addToSpectrum (left, right, numSamples);
}

void TrackAnalysis::addPeakAndStereo (const float* left, const float* right, int numSamples) noexcept
{
    peak = std::max (peak, blockPeakOf (left, right, numSamples));

    sums.addBlock (left, right, numSamples);
}

void TrackAnalysis::addToSpectrum (const float* left, const float* right, int numSamples)
{
    for (int k = 0; k < numSamples; ++k)
        mono->samples[k] = (left[k] + right[k]) * 0.5f;

    spectrumAnalyser.pushSamples (mono->samples, numSamples);
}

void TrackAnalysis::writeInto (ReferenceTrack& track)
{
    track.samplePeakDb = decibelsOrFloor (peak);
    // The true peak is an estimate between samples, so it is kept from falling below the sample
    // peak.
    track.truePeakDb = decibelsOrFloor (std::max (peak, truePeak));
    track.widthPercent = sums.widthPercentOf();
    track.correlation = sums.correlationOf();

    // Detaches the meter from the vector before that is moved away.
    loudnessMeter.setHistory (nullptr);
    track.integratedLufs = loudnessMeter.getIntegrated();
    track.maxMomentaryLufs = loudnessMeter.getLargestMomentary();
    track.loudnessRange = loudnessMeter.getLoudnessRange (ReferenceTrack::levelFloorDb);
    track.shortTermHistory = std::move (shortTermHistory);

    track.spectrumFrames = std::move (spectrumFrames);
    track.frameCount = frameCount;

    if (! spectrumAnalyser.getAverage (track.averageSpectrum))
        track.averageSpectrum.fill (spectrumSilenceDb);
}

TonalBalance TrackAnalysis::tonalBalanceOf (const juce::AudioBuffer<float>& audio, double sampleRate)
{
    TrackAnalysis analysis (sampleRate, audio.getNumSamples());
    analysis.add (audio.getReadPointer (0), audio.getReadPointer (1), audio.getNumSamples());
    ReferenceTrack track;
    analysis.writeInto (track);
    return { track.averageSpectrum, track.integratedLufs };
}

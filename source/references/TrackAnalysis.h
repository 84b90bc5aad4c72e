#pragma once

#include "analysis/LoudnessMeter.h"
#include "analysis/MatchCurve.h"
#include "analysis/StereoSums.h"
#include "analysis/ThirdOctaveAnalyser.h"
#include "analysis/TruePeakMeter.h"

#include <memory>
#include <vector>

struct ReferenceTrack;

/** Every figure of a reference song, measured as the song is conditioned: sample peak,
    width and correlation, true peak, loudness with its short-term history, and the spectrum
    frames with their average.

    Each stretch passed to add() goes through all the measurements at once, while it is still
    in the cache, so the song is read once rather than once per measurement. The results do
    not depend on how the song is cut into stretches.
*/
class TrackAnalysis
{
public:
    /** Prepares the meters for a song at sampleRate of about expectedSamples samples (used
        only to reserve the history and the spectrum frames). */
    TrackAnalysis (double sampleRate, juce::int64 expectedSamples);

    /** Measures the next numSamples samples of the song. */
    void add (const float* left, const float* right, int numSamples);

    /** Moves every figure, the history and the spectrum frames into track. */
    void writeInto (ReferenceTrack& track);

    /** The whole-song balance of two channels of audio at a rate, as a track of it holds it. */
    static TonalBalance tonalBalanceOf (const juce::AudioBuffer<float>& audio, double sampleRate);

    /** Longest stretch measured in one go; add() cuts longer ones. */
    static constexpr int blockSize = 8192;

private:
    /** Scratch for the mono mix, aligned for the vector code in the analyser. */
    struct alignas (32) MonoBlock
    {
        float samples[blockSize];
    };

    void addBlock (const float* left, const float* right, int numSamples);
    void addPeakAndStereo (const float* left, const float* right, int numSamples) noexcept;
    void addToSpectrum (const float* left, const float* right, int numSamples);

    float peak = 0.0f;
    float truePeak = 0.0f;
    StereoSums sums;
    TruePeakMeter truePeakMeter;
    LoudnessMeter loudnessMeter;
    ThirdOctaveAnalyser spectrumAnalyser;
    std::vector<float> shortTermHistory;
    std::vector<float> spectrumFrames;
    int frameCount = 0;
    std::unique_ptr<MonoBlock> mono = std::make_unique<MonoBlock>();

    JUCE_DECLARE_NON_COPYABLE (TrackAnalysis)
};

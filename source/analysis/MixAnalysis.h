#pragma once

#include "analysis/LockFreeSnapshot.h"
#include "analysis/LoudnessMeter.h"
#include "analysis/MixReadings.h"
#include "analysis/StereoSums.h"
#include "analysis/ThirdOctaveAnalyser.h"
#include "analysis/TruePeakMeter.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <vector>

/** Measures the host's mix block by block: loudness, true peak, stereo sums and the
    third-octave spectrum with its average and a ring of recent frames.

    The audio thread feeds it; after each block it publishes one MixReadings, which any
    thread reads whole. The section search copies the recent frames from the message thread.
*/
class MixAnalysis
{
public:
    /** Frames kept in the ring of recent spectra (about 12 s). */
    static constexpr int historyFrames = 128;

    MixAnalysis();

    /** Sets the rate and the largest block and starts every measurement afresh. Not while
        process() runs. */
    void prepare (double sampleRate, int maximumBlockSize);

    /** Restarts the long-term figures and averages at the start of the next block. Any thread. */
    void requestReset() noexcept { resetRequested = true; }

    /** Measures one stereo block and publishes the readings; returns the block's sample peak
        (linear). Audio thread. */
    float process (const float* left, const float* right, int numSamples);

    /** The readings of the last block, whole. Any thread. */
    MixReadings getReadings() const noexcept { return published.read(); }

    /** The readings the audio thread is working on: for the audio thread only. */
    const MixReadings& getAudioThreadReadings() const noexcept { return current; }

    /** Copies up to maxFrames of the most recent spectrum frames, oldest first, into frames
        (30 levels each) and returns how many it copied. Waits for the ring's lock, so it
        belongs on the message thread. */
    int copyRecentFrames (std::vector<float>& frames, int maxFrames);

private:
    void reset();
    void publishLongTermFigures();
    void onSpectrumFrame (const SpectrumBands& bands, bool silent);

    LoudnessMeter loudness;
    TruePeakMeter truePeak;
    ThirdOctaveAnalyser spectrum;
    StereoSums stereoSums;
    float samplePeakMax = 0.0f;
    float truePeakMax = 0.0f;
    int samplesSincePublish = 0;
    int samplesPerPublish = 11025;
    std::vector<float> monoBuffer;

    MixReadings current;
    LockFreeSnapshot<MixReadings> published;
    std::atomic<bool> resetRequested { false };

    // The audio thread only ever tries the lock once and drops the frame when the message
    // thread is reading.
    juce::SpinLock historyLock;
    std::vector<float> history;
    int historyWriteIndex = 0;
    int historyCount = 0;

    JUCE_DECLARE_NON_COPYABLE (MixAnalysis)
};

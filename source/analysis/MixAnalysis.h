#pragma once

#include "analysis/AudioHandOver.h"
#include "analysis/LockFreeSnapshot.h"
#include "analysis/LoudnessMeter.h"
#include "analysis/MixReadings.h"
#include "analysis/ShownMixMeasures.h"
#include "analysis/TruePeakMeter.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <memory>
#include <vector>

/** Measures the host's mix block by block: loudness, true peak, stereo image and the
    third-octave spectrum with its average and a ring of recent frames.

    The audio thread keeps what the sound depends on: the loudness the level match follows
    and the true peak that guards a raise, measured in the block itself. What is only shown
    (the loudness range, the stereo image and the spectrum, ShownMixMeasures) is measured by a worker thread from
    a lock-free copy of the mix (AudioHandOver), so no block carries a spectrum frame; a
    render, where blocks come as fast as the machine runs them, measures it in the block
    callback instead, so that nothing falls behind. Each side publishes its figures whole;
    getReadings() joins the two, the shown ones at most a few milliseconds behind while the
    worker runs.
*/
class MixAnalysis
{
public:
    /** Frames kept in the ring of recent spectra (about 12 s). */
    static constexpr int historyFrames = ShownMixMeasures::historyFrames;

    /** Where the figures that are only shown are measured. */
    enum class ShownFigures
    {
        onAWorker,
        inTheBlock
    };

    MixAnalysis();
    ~MixAnalysis();

    /** Sets the rate and the largest block and starts every measurement afresh. Not while
        process() runs. */
    void prepare (double sampleRate, int maximumBlockSize, ShownFigures where = ShownFigures::onAWorker);

    /** Restarts the long-term figures and averages at the start of the next block. Any thread. */
    void requestReset() noexcept { resetRequested = true; }

    /** Measures one stereo block and publishes the readings; returns the block's sample peak
        (linear). Audio thread. */
    float process (const float* left, const float* right, int numSamples);

    /** The readings of the last block, whole, with the shown figures as far as they have
        been measured. Any thread. */
    MixReadings getReadings() const noexcept;

    /** The readings the audio thread is working on: the loudness, peaks and true peak, for
        the audio thread only. */
    const MixReadings& getAudioThreadReadings() const noexcept { return current; }

    /** Every block handed to the worker so far has been measured and published. Any thread
        but the audio thread; asking wakes the worker for what waits short of its next wake-up. */
    bool hasCaughtUp() noexcept { return handOver.isDrained(); }

    /** The samples the worker missed because it fell seconds behind; 0 on a machine that
        keeps up. Any thread. */
    juce::int64 getMissedSamples() const noexcept { return handOver.getDroppedSamples(); }

    /** Copies up to maxFrames of the most recent spectrum frames, oldest first, into frames
        (30 levels each) and returns how many it copied. Waits for the ring's lock, so it
        belongs on the message thread. */
    int copyRecentFrames (std::vector<float>& frames, int maxFrames) { return shown.copyRecentFrames (frames, maxFrames); }

private:
    class Worker;

    void reset();
    void publishLongTermFigures();
    void stopWorker();
    void measureHandedOverAudio();

    LoudnessMeter loudness;
    TruePeakMeter truePeak;
    float samplePeakMax = 0.0f;
    float truePeakMax = 0.0f;
    int samplesSincePublish = 0;
    int samplesPerPublish = 11025;
    bool measuresShownInTheBlock = false;

    MixReadings current;
    LockFreeSnapshot<MixReadings> published;
    std::atomic<bool> resetRequested { false };

    // The worker's side: it alone measures into shown while it runs; prepare() stops it first.
    ShownMixMeasures shown;
    AudioHandOver handOver;
    std::vector<float> workerLeft, workerRight;
    std::unique_ptr<Worker> worker;

    JUCE_DECLARE_NON_COPYABLE (MixAnalysis)
};

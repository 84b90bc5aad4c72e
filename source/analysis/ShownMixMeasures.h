#pragma once

#include "analysis/LockFreeSnapshot.h"
#include "analysis/LoudnessMeter.h"
#include "analysis/ShownMixReadings.h"
#include "analysis/StereoSums.h"
#include "analysis/ThirdOctaveAnalyser.h"

#include <juce_core/juce_core.h>

#include <vector>

/** The figures of the host's mix that are only shown, never heard: its loudness range, its
    stereo width and correlation, and its third-octave spectrum with the average and a ring
    of recent frames that the section search reads.

    Nothing the listener hears depends on them, so they are measured on a worker thread
    (or, for a render, in the block callback itself), one thread at a time; any thread
    reads the published figures whole, and the message thread copies the recent frames.
*/
class ShownMixMeasures
{
public:
    /** Frames kept in the ring of recent spectra (about 12 s at every rate). */
    static constexpr int historyFrames = 128;

    /** Published after every stretch measured: the live spectrum with each frame, the
        long-term figures when renewLongTermFigures() says. */
    using Readings = ShownMixReadings;

    ShownMixMeasures();

    /** Sets the rate and the longest stretch measure() is given, and starts afresh. Allocates;
        not while measure() runs. */
    void prepare (double sampleRate, int maximumStretch);

    /** Starts the long-term figures and the average afresh (a meter reset); the live
        spectrum runs on, as the stream does. */
    void restart();

    /** Measures a stretch of the stream and publishes the live spectrum. */
    void measure (const float* left, const float* right, int numSamples);

    /** Publishes the long-term figures as measured so far: at the same moments of the stream
        as the block callback renews its own, every 250 ms. */
    void renewLongTermFigures();

    /** The figures last published, whole. Any thread. */
    Readings getReadings() const noexcept { return published.read(); }

    /** Copies up to maxFrames of the most recent spectrum frames, oldest first, into frames
        (30 levels each) and returns how many it copied. Waits for the ring's lock, so it
        belongs on the message thread. */
    int copyRecentFrames (std::vector<float>& frames, int maxFrames);

private:
    void onSpectrumFrame (const SpectrumBands& bands, bool silent);

    // The range's own meter: the audio thread's measures the loudness the match follows.
    LoudnessMeter loudness;
    ThirdOctaveAnalyser spectrum;
    StereoSums stereoSums;
    std::vector<float> monoBuffer;

    Readings current;
    LockFreeSnapshot<Readings> published;

    // The measuring thread only ever tries the lock once and drops the frame while the
    // message thread reads, as the block callback did when it measured these itself.
    juce::SpinLock historyLock;
    std::vector<float> history;
    int historyWriteIndex = 0;
    int historyCount = 0;

    JUCE_DECLARE_NON_COPYABLE (ShownMixMeasures)
};

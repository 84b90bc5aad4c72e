#pragma once

#include "analysis/HalfBandInterpolator.h"

#include <juce_core/juce_core.h>

#include <vector>

/** Inter-sample peak of a stereo signal, estimated by 4x oversampling.

    The two 2x half-band equiripple FIR stages of juce::dsp::Oversampling at maximum quality
    (the same filters), computed as polyphase block convolutions; only the upsampled peak is
    formed, never the downsampling path. The filter state runs on from call to call, so
    consecutive calls measure one continuous signal. Non-finite input samples count as
    silence. Nothing depends on the sample rate.
*/
class TruePeakMeter
{
public:
    /** Runs its filters with the given build of their loop. */
    explicit TruePeakMeter (HalfBandInterpolator::FilterLoop loop = HalfBandInterpolator::getFastestFilterLoop());

    /** The largest magnitude among the oversampled samples of both channels, linear;
        0 when numSamples < 1. Does not allocate and leaves the input untouched. */
    float measure (const float* left, const float* right, int numSamples) noexcept;

    /** Clears the filters' state. */
    void reset() noexcept;

    /** Longer calls are measured in pieces of this many samples. */
    static constexpr int maxChunkSize = 2048;

private:
    HalfBandInterpolator firstStage, secondStage;

    /** The first stage's output for one chunk of one channel. */
    std::vector<float> doubled;

    JUCE_DECLARE_NON_COPYABLE (TruePeakMeter)
};

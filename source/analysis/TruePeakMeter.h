#pragma once

#include <juce_dsp/juce_dsp.h>

/** Inter-sample peak of a stereo signal, estimated by 4x oversampling.

    Two 2x half-band equiripple FIR stages at maximum quality. The filter state runs on
    from call to call, so consecutive calls measure one continuous signal. The oversampler
    is sized once for chunks of maxChunkSize samples and does not depend on the sample rate.
*/
class TruePeakMeter
{
public:
    TruePeakMeter();

    /** The largest magnitude among the oversampled samples of both channels, linear;
        0 when numSamples < 1. Does not allocate and leaves the input untouched. */
    float measure (const float* left, const float* right, int numSamples) noexcept;

    /** Clears the oversampler's filter state. */
    void reset() noexcept;

    /** Longer calls are measured in pieces of this many samples. */
    static constexpr int maxChunkSize = 2048;

private:
    juce::dsp::Oversampling<float> oversampler { 2, 2, juce::dsp::Oversampling<float>::filterHalfBandFIREquiripple,
                                                 true, false };

    JUCE_DECLARE_NON_COPYABLE (TruePeakMeter)
};

#pragma once

#include <juce_dsp/juce_dsp.h>

#include <algorithm>

/** The framework's own 4x oversampler (juce::dsp::Oversampling, two half-band equiripple
    FIR stages at maximum quality), measuring the upsampled peak: the reference TruePeakMeter
    must read like, and the speed it is compared with. */
class FrameworkTruePeak
{
public:
    FrameworkTruePeak() { oversampler.initProcessing ((size_t) maxBlock); }

    float measure (const float* left, const float* right, int numSamples)
    {
        auto peak = 0.0f;

        for (int offset = 0; offset < numSamples; offset += maxBlock)
        {
            const auto count = std::min (maxBlock, numSamples - offset);
            const float* channels[] { left + offset, right + offset };
            const auto upsampled =
                oversampler.processSamplesUp (juce::dsp::AudioBlock<const float> (channels, 2, (size_t) count));

            for (size_t channel = 0; channel < 2; ++channel)
            {
                const auto range = juce::FloatVectorOperations::findMinAndMax (upsampled.getChannelPointer (channel),
                                                                               (int) upsampled.getNumSamples());
                peak = std::max ({ peak, -range.getStart(), range.getEnd() });
            }
        }

        return peak;
    }

    void reset() { oversampler.reset(); }

private:
    static constexpr int maxBlock = 4096;
    juce::dsp::Oversampling<float> oversampler { 2, 2, juce::dsp::Oversampling<float>::filterHalfBandFIREquiripple,
                                                 true, false };
};

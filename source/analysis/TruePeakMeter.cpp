#include "analysis/TruePeakMeter.h"

#include <algorithm>

TruePeakMeter::TruePeakMeter()
{
    oversampler.initProcessing ((size_t) maxChunkSize);
}

float TruePeakMeter::measure (const float* left, const float* right, int numSamples) noexcept
{
    auto peak = 0.0f;

    for (int offset = 0; offset < numSamples; offset += maxChunkSize)
    {
        const auto count = std::min (maxChunkSize, numSamples - offset);
        const float* channels[] { left + offset, right + offset };
        const juce::dsp::AudioBlock<const float> chunk (channels, 2, (size_t) count);
        const auto upsampled = oversampler.processSamplesUp (chunk);

        for (size_t channel = 0; channel < upsampled.getNumChannels(); ++channel)
        {
            const auto range = juce::FloatVectorOperations::findMinAndMax (upsampled.getChannelPointer (channel),
                                                                           (int) upsampled.getNumSamples());
            peak = std::max ({ peak, -range.getStart(), range.getEnd() });
        }
    }

    return peak;
}

void TruePeakMeter::reset() noexcept
{
    oversampler.reset();
}

#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

/** The largest sample magnitude of both channels over numSamples samples; 0 for none. */
inline float blockPeakOf (const float* left, const float* right, int numSamples) noexcept
{
    if (numSamples < 1)
        return 0.0f;

    const auto leftRange = juce::FloatVectorOperations::findMinAndMax (left, numSamples);
    const auto rightRange = juce::FloatVectorOperations::findMinAndMax (right, numSamples);
    return juce::jmax (-leftRange.getStart(), leftRange.getEnd(), -rightRange.getStart(), rightRange.getEnd());
}

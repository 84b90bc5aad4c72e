#include "analysis/HalfBandInterpolator.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>

HalfBandInterpolator::HalfBandInterpolator (float normalisedTransitionWidth, float stopbandAmplitudeDb,
                                            int maxBlockSize)
{
    const auto design = juce::dsp::FilterDesign<float>::designFIRLowpassHalfBandEquirippleMethod (
        normalisedTransitionWidth, stopbandAmplitudeDb);
    const auto* taps = design->getRawCoefficients();
    const auto numTaps = (int) design->getFilterOrder() + 1;
    const auto halfLength = numTaps / 2;

    // The framework's stage reads its taps 0, 2, … below the middle, each with its mirror,
    // and the middle tap alone; the other odd taps of a half-band filter are zero.
    for (int tap = 0; tap < halfLength; tap += 2)
        pairCoefficients.push_back (2.0f * taps[tap]);

    centreCoefficient = 2.0f * taps[halfLength];
    spanLength = (numTaps + 1) / 2;

    for (auto& line : lines)
        line.assign ((size_t) (spanLength - 1 + maxBlockSize), 0.0f);

    evenOutputs.assign ((size_t) maxBlockSize, 0.0f);
}

void HalfBandInterpolator::reset() noexcept
{
    for (auto& line : lines)
        std::fill (line.begin(), line.end(), 0.0f);
}

const float* HalfBandInterpolator::appendAndFilter (int channel, const float* input, int numSamples) noexcept
{
    auto* const line = lines[(size_t) channel].data();
    auto* const newest = line + spanLength - 1;

    // x - x is 0 only for finite x: NaN and infinity become silence, in a loop that vectorises.
    for (int i = 0; i < numSamples; ++i)
        newest[i] = input[i] - input[i] == 0.0f ? input[i] : 0.0f;

    // Output i sees line[i] (oldest) to line[i + spanLength - 1] (input i); pair t joins
    // line[i + t] with line[i + spanLength - 1 - t].
    auto* __restrict even = evenOutputs.data();
    std::fill (even, even + numSamples, 0.0f);

    for (size_t pair = 0; pair < pairCoefficients.size(); ++pair)
    {
        const auto coefficient = pairCoefficients[pair];
        const auto* __restrict early = line + pair;
        const auto* __restrict late = line + spanLength - 1 - pair;

        for (int i = 0; i < numSamples; ++i)
            even[i] += (early[i] + late[i]) * coefficient;
    }

    return even;
}

void HalfBandInterpolator::keepHistory (int channel, int numSamples) noexcept
{
    auto* const line = lines[(size_t) channel].data();
    std::copy (line + numSamples, line + numSamples + spanLength - 1, line);
}

void HalfBandInterpolator::process (int channel, const float* input, float* output, int numSamples) noexcept
{
    const auto* even = appendAndFilter (channel, input, numSamples);
    const auto* middle = lines[(size_t) channel].data() + pairCoefficients.size();

    for (int i = 0; i < numSamples; ++i)
    {
        output[2 * i] = even[i];
        output[2 * i + 1] = middle[i] * centreCoefficient;
    }

    keepHistory (channel, numSamples);
}

float HalfBandInterpolator::processToPeak (int channel, const float* input, int numSamples) noexcept
{
    const auto* even = appendAndFilter (channel, input, numSamples);
    const auto* middle = lines[(size_t) channel].data() + pairCoefficients.size();

    const auto evenRange = juce::FloatVectorOperations::findMinAndMax (even, numSamples);
    const auto middleRange = juce::FloatVectorOperations::findMinAndMax (middle, numSamples);
    const auto middlePeak = std::abs (centreCoefficient) * juce::jmax (-middleRange.getStart(), middleRange.getEnd());

    keepHistory (channel, numSamples);
    return juce::jmax (-evenRange.getStart(), evenRange.getEnd(), middlePeak);
}

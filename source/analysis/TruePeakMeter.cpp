#include "analysis/TruePeakMeter.h"

#include <algorithm>

namespace
{
// juce::dsp::Oversampling's equiripple stages at maximum quality: the first with half the
// transition width of the second, each 10 dB less stop band than the one before.
constexpr float firstTransitionWidth = 0.05f;
constexpr float firstStopbandDb = -90.0f;
constexpr float secondTransitionWidth = 0.1f;
constexpr float secondStopbandDb = -80.0f;
} // namespace

TruePeakMeter::TruePeakMeter (HalfBandInterpolator::FilterLoop loop)
    : firstStage (firstTransitionWidth, firstStopbandDb, maxChunkSize, loop)
    , secondStage (secondTransitionWidth, secondStopbandDb, 2 * maxChunkSize, loop)
    , doubled ((size_t) (2 * maxChunkSize))
{
}

float TruePeakMeter::measure (const float* left, const float* right, int numSamples) noexcept
{
    auto peak = 0.0f;

    for (int offset = 0; offset < numSamples; offset += maxChunkSize)
    {
        const auto count = std::min (maxChunkSize, numSamples - offset);
        const float* const channels[] { left + offset, right + offset };

        for (int channel = 0; channel < 2; ++channel)
        {
            firstStage.process (channel, channels[channel], doubled.data(), count);
            peak = std::max (peak, secondStage.processToPeak (channel, doubled.data(), 2 * count));
        }
    }

    return peak;
}

void TruePeakMeter::reset() noexcept
{
    firstStage.reset();
    secondStage.reset();
}

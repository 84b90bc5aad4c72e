/*
 * Turns a stereo block into what the listener has chosen to hear: first a fold to mono or side,
 * then a solo of one frequency band. The four filters are set up once by prepare, and process
 * picks the ones the band needs. Their state carries over from block to block until the band
 * changes.
 */
#include "engine/MonitorSection.h"

#include <algorithm>

namespace
{
enum FilterIndex
{
    lowPass150 = 0,
    highPass150 = 1,
    lowPass2500 = 2,
    highPass2500 = 3
};
} // namespace

void MonitorSection::prepare (double sampleRate)
{
    using Kind = LinkwitzRileyPass::Kind;
    bandFilters[lowPass150].prepare (Kind::lowPass, lowCrossoverHz, sampleRate);
    bandFilters[highPass150].prepare (Kind::highPass, lowCrossoverHz, sampleRate);
    bandFilters[lowPass2500].prepare (Kind::lowPass, highCrossoverHz, sampleRate);
    bandFilters[highPass2500].prepare (Kind::highPass, highCrossoverHz, sampleRate);
}

void MonitorSection::process (juce::AudioBuffer<float>& buffer, int numSamples, int monitor, int band) noexcept
{
    // The buffer must hold at least two channels and numSamples samples.
    auto* left = buffer.getWritePointer (0);
    auto* right = buffer.getWritePointer (1);

    fold (left, right, numSamples, monitor);

    // Filters not in use keep the state of the audio they last heard, so a new band starts from
    // silence rather than from that old tail. The check precedes the return for full, so leaving
    // full and coming back to the same band also clears them.
    if (band != lastBand)
    {
        resetFilters();
        lastBand = band;
    }

    if (band == full)
        return;

    // A fold leaves both channels the same: one is filtered and copied to the other.
    if (monitor != stereo)
    {
        filterEqualChannels (left, numSamples, band);
        std::copy (left, left + numSamples, right);
        return;
    }

    if (band == low)
    {
        bandFilters[lowPass150].process (left, right, numSamples);
    }
    else if (band == mid)
    {
        // Mid is what remains above the low crossover and below the high one, so the two filters
        // run in series.
        bandFilters[highPass150].process (left, right, numSamples);
        bandFilters[lowPass2500].process (left, right, numSamples);
    }
    else
    {
        // Any band value other than full, low or mid is treated as the high band.
        bandFilters[highPass2500].process (left, right, numSamples);
    }
}

void MonitorSection::filterEqualChannels (float* samples, int numSamples, int band) noexcept
{
    if (band == low)
        bandFilters[lowPass150].processEqualChannels (samples, numSamples);
    else if (band == mid)
        LinkwitzRileyPass::processEqualChannels (bandFilters[highPass150], bandFilters[lowPass2500], samples, numSamples);
    else
        bandFilters[highPass2500].processEqualChannels (samples, numSamples);
}

void MonitorSection::fold (float* left, float* right, int numSamples, int monitor) noexcept
{
    if (monitor == stereo)
        return;

    // Side is left minus right; any value that is neither stereo nor mono folds to side.
    const auto sign = monitor == mono ? 1.0f : -1.0f;

    for (int i = 0; i < numSamples; ++i)
    {
        // Both inputs are read before either is overwritten. Left 0.8 and right 0.2 give 0.5 in
        // mono and 0.3 in side; the half keeps the result within the range of the inputs' peaks.
        const auto folded = (left[i] + sign * right[i]) * 0.5f;
        left[i] = folded;
        right[i] = folded;
    }
}

void MonitorSection::resetFilters() noexcept
{
    for (auto& filter : bandFilters)
        filter.reset();
}

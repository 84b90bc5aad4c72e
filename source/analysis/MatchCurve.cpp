#include "analysis/MatchCurve.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr float validLoudnessLufs = -69.0f;
constexpr float silentBandDb = -100.0f;

/** Each band relative to the song's loudness, so songs at any level compare. */
SpectrumBands relativeToLoudness (const TonalBalance& balance) noexcept
{
    SpectrumBands relative {};
    for (size_t k = 0; k < relative.size(); ++k)
        relative[k] = balance.bands[k] - balance.integratedLufs;
    return relative;
}

std::array<bool, numSpectrumBands> bandsCarryingSound (const TonalBalance& balance) noexcept
{
    const auto loudest = *std::max_element (balance.bands.begin(), balance.bands.end());
    const auto floor = std::max (silentBandDb, loudest - MatchCurve::carriedRangeDb);
    std::array<bool, numSpectrumBands> carried {};

    for (size_t k = 0; k < carried.size(); ++k)
        carried[k] = balance.bands[k] > floor;

    return carried;
}

/** The 1-2-1 kernel over the carried neighbours only, so that an empty band beside a
    correction neither drags it towards 0 dB nor takes a share of it. */
SpectrumBands smoothedOverCarriedBands (const SpectrumBands& difference, const std::array<bool, numSpectrumBands>& carried)
{
    constexpr float weights[] = { 0.25f, 0.5f, 0.25f };
    SpectrumBands smoothed {};

    for (int k = 0; k < numSpectrumBands; ++k)
    {
        if (! carried[(size_t) k])
            continue;

        auto sum = 0.0f, weight = 0.0f;

        for (int offset = -1; offset <= 1; ++offset)
        {
            const auto j = k + offset;

            if (j >= 0 && j < numSpectrumBands && carried[(size_t) j])
            {
                sum += weights[offset + 1] * difference[(size_t) j];
                weight += weights[offset + 1];
            }
        }

        smoothed[(size_t) k] = sum / weight;
    }

    return smoothed;
}
} // namespace

bool TonalBalance::isMeasured() const noexcept
{
    return integratedLufs > validLoudnessLufs && *std::max_element (bands.begin(), bands.end()) > silentBandDb;
}

MatchCurve MatchCurve::between (const TonalBalance& mix, const std::vector<TonalBalance>& targets)
{
    MatchCurve curve;
    std::vector<SpectrumBands> relativeTargets;
    auto carried = bandsCarryingSound (mix);

    for (const auto& target : targets)
    {
        if (! target.isMeasured())
            continue;

        relativeTargets.push_back (relativeToLoudness (target));
        const auto targetCarries = bandsCarryingSound (target);

        for (size_t k = 0; k < carried.size(); ++k)
            carried[k] = carried[k] && targetCarries[k];
    }

    curve.numReferences = (int) relativeTargets.size();

    if (! mix.isMeasured() || relativeTargets.empty())
        return curve;

    // An average in dB: each song counts alike, whatever the power of its loudest band.
    const auto relativeMix = relativeToLoudness (mix);
    SpectrumBands difference {};

    for (size_t k = 0; k < difference.size(); ++k)
    {
        auto sum = 0.0f, lowest = relativeTargets.front()[k], highest = lowest;

        for (const auto& target : relativeTargets)
        {
            sum += target[k];
            lowest = std::min (lowest, target[k]);
            highest = std::max (highest, target[k]);
        }

        const auto average = sum / (float) relativeTargets.size();
        curve.spreadLowDb[k] = lowest - average;
        curve.spreadHighDb[k] = highest - average;
        difference[k] = average - relativeMix[k];
    }

    const auto smoothed = smoothedOverCarriedBands (difference, carried);

    for (size_t k = 0; k < smoothed.size(); ++k)
    {
        curve.carried[k] = carried[k];
        curve.limited[k] = carried[k] && std::abs (smoothed[k]) > rangeDb;
        curve.gainsDb[k] = carried[k] ? std::clamp (smoothed[k], -rangeDb, rangeDb) : 0.0f;
    }

    curve.valid = true;
    return curve;
}

SpectrumBands MatchCurve::scaledBy (float amount) const noexcept
{
    SpectrumBands scaled {};
    const auto share = std::clamp (amount, 0.0f, 1.0f);

    for (size_t k = 0; k < scaled.size(); ++k)
        scaled[k] = gainsDb[k] * share;

    return scaled;
}

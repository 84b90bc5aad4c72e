#include "engine/MatchEqualiser.h"

#include <algorithm>
#include <cmath>

namespace
{
/** A section state this small no longer sounds: the filter may stop. */
constexpr double rungOutState = 1.0e-9;
} // namespace

void MatchEqualiser::prepare (double sampleRate)
{
    eq.emplace (sampleRate);
    const auto glideSteps = juce::roundToInt (glideSeconds * sampleRate);

    for (auto& gain : gainsDb)
        gain.reset (glideSteps);

    makeupDb.reset (glideSteps);
    reset();
}

void MatchEqualiser::reset() noexcept
{
    for (auto& gain : gainsDb)
        gain.setCurrentAndTargetValue (0.0f);

    makeupDb.setCurrentAndTargetValue (0.0f);
    sections.fill ({});
    state1 = {};
    state2 = {};
    running = false;
}

void MatchEqualiser::startAt (const Design& designToPlay, float amount)
{
    reset();
    setDesign (designToPlay);
    followed = designToPlay;
    const auto share = std::clamp (amount, 0.0f, 1.0f);

    for (size_t k = 0; k < gainsDb.size(); ++k)
    {
        if (! eq->hasSection ((int) k))
            continue;

        gainsDb[k].setCurrentAndTargetValue (share * designToPlay.bandGainsDb[k]);
        sections[k] = eq->sectionFor ((int) k, gainsDb[k].getCurrentValue());
    }

    makeupDb.setCurrentAndTargetValue (share * designToPlay.makeupDb);
    running = true;
}

void MatchEqualiser::process (float* left, float* right, int numSamples, bool heard, float amount) noexcept
{
    if (! eq.has_value())
        return;

    followDesign (heard, amount);

    if (! running && ! hasAnythingToPlay())
        return;

    running = true;

    for (int start = 0; start < numSamples; start += updateInterval)
    {
        const auto length = std::min (updateInterval, numSamples - start);
        const auto makeupBefore = juce::Decibels::decibelsToGain (makeupDb.getCurrentValue());
        glide (length);
        filterChunk (left + start, right + start, length);

        // The makeup runs on in a straight line across the chunk, so it never steps either.
        const auto makeupAfter = juce::Decibels::decibelsToGain (makeupDb.getCurrentValue());
        const auto step = (makeupAfter - makeupBefore) / (float) length;

        for (int i = 0; i < length; ++i)
        {
            const auto gain = makeupBefore + step * (float) (i + 1);
            left[start + i] *= gain;
            right[start + i] *= gain;
        }
    }

    if (! heard && ! hasAnythingToPlay() && hasRungOut())
        reset();
}

void MatchEqualiser::followDesign (bool heard, float amount) noexcept
{
    // A design half published stays for the next block; the last whole one plays meanwhile.
    Design latest;
    if (designs.tryRead (latest))
        followed = latest;

    const auto share = heard ? std::clamp (amount, 0.0f, 1.0f) : 0.0f;

    for (size_t k = 0; k < gainsDb.size(); ++k)
        gainsDb[k].setTargetValue (eq->hasSection ((int) k) ? share * followed.bandGainsDb[k] : 0.0f);

    makeupDb.setTargetValue (share * followed.makeupDb);
}

bool MatchEqualiser::hasAnythingToPlay() const noexcept
{
    if (makeupDb.isSmoothing() || makeupDb.getCurrentValue() != 0.0f)
        return true;

    return std::any_of (gainsDb.begin(), gainsDb.end(),
                        [] (const auto& gain) { return gain.isSmoothing() || gain.getCurrentValue() != 0.0f; });
}

void MatchEqualiser::glide (int numSamples) noexcept
{
    for (size_t k = 0; k < gainsDb.size(); ++k)
    {
        auto& gain = gainsDb[k];

        if (! gain.isSmoothing())
            continue;

        gain.skip (numSamples);
        sections[k] = eq->sectionFor ((int) k, gain.getCurrentValue());
    }

    makeupDb.skip (numSamples);
}

void MatchEqualiser::filterChunk (float* left, float* right, int numSamples) noexcept
{
    for (int i = 0; i < numSamples; ++i)
    {
        scratchLeft[(size_t) i] = left[i];
        scratchRight[(size_t) i] = right[i];
    }

    for (size_t k = 0; k < sections.size(); ++k)
    {
        if (! eq->hasSection ((int) k))
            continue;

        const auto& s = sections[k];
        auto l1 = state1[k][0], l2 = state2[k][0], r1 = state1[k][1], r2 = state2[k][1];

        for (size_t i = 0; i < (size_t) numSamples; ++i)
        {
            const auto xl = scratchLeft[i], xr = scratchRight[i];
            const auto yl = s.b0 * xl + l1;
            const auto yr = s.b0 * xr + r1;
            l1 = s.b1 * xl - s.a1 * yl + l2;
            r1 = s.b1 * xr - s.a1 * yr + r2;
            l2 = s.b2 * xl - s.a2 * yl;
            r2 = s.b2 * xr - s.a2 * yr;
            scratchLeft[i] = yl;
            scratchRight[i] = yr;
        }

        state1[k] = { l1, r1 };
        state2[k] = { l2, r2 };
    }

    for (int i = 0; i < numSamples; ++i)
    {
        left[i] = (float) scratchLeft[(size_t) i];
        right[i] = (float) scratchRight[(size_t) i];
    }
}

bool MatchEqualiser::hasRungOut() const noexcept
{
    for (size_t k = 0; k < state1.size(); ++k)
        for (size_t channel = 0; channel < 2; ++channel)
            if (std::abs (state1[k][channel]) > rungOutState || std::abs (state2[k][channel]) > rungOutState)
                return false;

    return true;
}

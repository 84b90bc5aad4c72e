#include "engine/MatchEqualiser.h"

#include "analysis/LoudnessMeter.h"

#include <algorithm>
#include <cmath>

namespace
{
/** A section state this small no longer sounds: the filter may stop. */
constexpr double rungOutState = 1.0e-9;

/** How long the filter plays before its own measure of the loudness takes over from the
    prediction. */
constexpr double loudnessWarmUpSeconds = 1.0;

/** The most a measured makeup may be: beyond it the measure is of near silence, not music. */
constexpr float largestMeasuredMakeupDb = 24.0f;
} // namespace

void MatchEqualiser::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    followsLoudness = true;
    updateInterval = juce::jlimit (8, longestUpdateInterval, juce::roundToInt (updateSeconds * sampleRate));
    eq.emplace (sampleRate);
    weighting = LoudnessMeter::weightingFor (sampleRate);
    numActiveSections = 0;

    for (size_t k = 0; k < sections.size(); ++k)
        if (eq->hasSection ((int) k))
            activeSections[numActiveSections++] = k;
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
    states = {};
    weightingBefore = {};
    weightingAfter = {};
    restartLoudnessMeasure (0.0f);
    samplesSinceUpdate = 0;
    sectionsBehind = false;
    running = false;
}

void MatchEqualiser::startAt (const Design& designToPlay, float amount)
{
    jassert (eq.has_value());
    reset();
    setDesign (designToPlay);
    followed = designToPlay;
    followsLoudness = false;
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
    // Idle and not asked for, there is nothing to follow: the mix passes as it is.
    if (! eq.has_value() || (! heard && ! running))
        return;

    followDesign (heard, amount);

    if (! running && ! hasAnythingToPlay())
        return;

    running = true;

    for (int start = 0, length = 0; start < numSamples; start += length)
    {
        length = std::min (updateInterval - samplesSinceUpdate, numSamples - start);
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

    // Measured at another share, the loudness would keep the old makeup for seconds after
    // the amount moved, or the switch: the measure starts again, from the prediction.
    if (share != measuredShare)
        restartLoudnessMeasure (share);

    heardNow = heard;
    predictedMakeupDb = share * followed.makeupDb;
    makeupDb.setTargetValue (makeupToKeepTheLoudness());
}

float MatchEqualiser::makeupToKeepTheLoudness() const noexcept
{
    const auto measured = followsLoudness && heardNow && energyBefore > 0.0 && energyAfter > 0.0
                          && (double) samplesMeasured >= loudnessWarmUpSeconds * sampleRate;

    if (! measured)
        return predictedMakeupDb;

    return std::clamp ((float) (10.0 * std::log10 (energyBefore / energyAfter)), -largestMeasuredMakeupDb,
                       largestMeasuredMakeupDb);
}

void MatchEqualiser::restartLoudnessMeasure (float share) noexcept
{
    energyBefore = energyAfter = 0.0;
    samplesMeasured = 0;
    measuredShare = share;
    // The glide to the new share is no measure of the filter at it.
    samplesBeforeMeasuring = juce::roundToInt (glideSeconds * sampleRate);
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
    // The gains run on with every chunk; the sections take them up once an interval.
    for (auto& gain : gainsDb)
    {
        if (gain.isSmoothing())
        {
            gain.skip (numSamples);
            sectionsBehind = true;
        }
    }

    samplesSinceUpdate += numSamples;

    if (samplesSinceUpdate >= updateInterval)
    {
        samplesSinceUpdate = 0;

        if (sectionsBehind)
            updateSections();

        sectionsBehind = false;
    }

    makeupDb.setTargetValue (makeupToKeepTheLoudness());
    makeupDb.skip (numSamples);
}

void MatchEqualiser::updateSections() noexcept
{
    for (size_t i = 0; i < numActiveSections; ++i)
    {
        const auto k = activeSections[i];
        sections[k] = eq->sectionFor ((int) k, gainsDb[k].getCurrentValue());
    }
}

double MatchEqualiser::weightedEnergyOf (const double* left, const double* right, int numSamples,
                                         std::array<BiquadSection::StereoState, 2>& weightingStates) noexcept
{
    std::copy (left, left + numSamples, weightedLeft.begin());
    std::copy (right, right + numSamples, weightedRight.begin());

    for (size_t s = 0; s < weighting.size(); ++s)
        weighting[s].runStereo (weightedLeft.data(), weightedRight.data(), numSamples, weightingStates[s]);

    auto energy = 0.0;
    for (size_t i = 0; i < (size_t) numSamples; ++i)
        energy += weightedLeft[i] * weightedLeft[i] + weightedRight[i] * weightedRight[i];

    return energy;
}

void MatchEqualiser::filterChunk (float* left, float* right, int numSamples) noexcept
{
    for (int i = 0; i < numSamples; ++i)
    {
        scratchLeft[(size_t) i] = left[i];
        scratchRight[(size_t) i] = right[i];
    }

    const auto measuring = followsLoudness && samplesBeforeMeasuring == 0;
    samplesBeforeMeasuring = std::max (0, samplesBeforeMeasuring - numSamples);
    const auto fade = measuring ? std::exp (-(double) numSamples / (loudnessSeconds * sampleRate)) : 1.0;

    if (measuring)
        energyBefore = energyBefore * fade + weightedEnergyOf (scratchLeft.data(), scratchRight.data(), numSamples, weightingBefore);

    runSections (numSamples);

    if (measuring)
    {
        energyAfter = energyAfter * fade + weightedEnergyOf (scratchLeft.data(), scratchRight.data(), numSamples, weightingAfter);
        samplesMeasured += numSamples;
    }

    for (int i = 0; i < numSamples; ++i)
    {
        left[i] = (float) scratchLeft[(size_t) i];
        right[i] = (float) scratchRight[(size_t) i];
    }
}

void MatchEqualiser::runSections (int numSamples) noexcept
{
    // In pairs, for the speed of four recursions at once; the cascade's order is kept.
    size_t next = 0;

    for (; next + 1 < numActiveSections; next += 2)
    {
        const auto first = activeSections[next], second = activeSections[next + 1];
        BiquadSection::runStereoPair (sections[first], sections[second], scratchLeft.data(), scratchRight.data(),
                                      numSamples, states[first], states[second]);
    }

    if (next < numActiveSections)
        sections[activeSections[next]].runStereo (scratchLeft.data(), scratchRight.data(), numSamples,
                                                  states[activeSections[next]]);
}

bool MatchEqualiser::hasRungOut() const noexcept
{
    return std::all_of (states.begin(), states.end(),
                        [] (const auto& state)
                        { return std::all_of (state.begin(), state.end(), [] (double s) { return std::abs (s) <= rungOutState; }); });
}

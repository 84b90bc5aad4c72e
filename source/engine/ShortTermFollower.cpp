/*
 * Steps a gain in dB toward a measured difference, block by block; the first valid block after
 * prepare or reset jumps straight to its difference, unless startFrom has set a gain.
 */
#include "engine/ShortTermFollower.h"

#include <juce_core/juce_core.h>

#include <cmath>

void ShortTermFollower::prepare (double newSampleRate) noexcept
{
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 44100.0;
    started = false;
}

void ShortTermFollower::startFrom (float newGainDb) noexcept
{
    gainDb = newGainDb;
    started = true;
}

float ShortTermFollower::follow (float differenceDb, bool valid, int numSamples) noexcept
{
    if (! valid || numSamples <= 0)
        return gainDb;

    if (! started)
        startFrom (differenceDb);

    const auto seconds = numSamples / sampleRate;
    const auto lagged = (differenceDb - gainDb) * (1.0 - std::exp (-seconds / timeConstantSeconds));
    // At 44100 Hz, 441 samples last 0.01 s, so that block moves the gain by at most 0.05 dB.
    const auto largestStep = maxRateDbPerSecond * seconds;
    gainDb += (float) juce::jlimit (-largestStep, largestStep, lagged);
    return gainDb;
}

#include "engine/NullGainFit.h"

#include <cmath>

namespace
{
constexpr double fitSeconds = 10.0;
constexpr double firstFitSeconds = 0.25;
constexpr double glideSeconds = 0.25;
constexpr double followSeconds = 0.02;
} // namespace

void NullGainFit::prepare (double sampleRate)
{
    decayPerSample = std::exp (-1.0 / (juce::jmax (1.0, sampleRate) * fitSeconds));
    samplesNeeded = juce::jmax ((juce::int64) 1, (juce::int64) (sampleRate * firstFitSeconds));
    glideSamples = juce::jmax (1, (int) (sampleRate * glideSeconds));
    followCoefficient = (float) (1.0 - std::exp (-1.0 / (juce::jmax (1.0, sampleRate) * followSeconds)));
    reset();
}

void NullGainFit::reset() noexcept
{
    product = versionEnergy = blockProduct = blockVersionEnergy = 0.0;
    samplesMeasured = 0;
    ready = false;
    glideRemaining = 0;
}

void NullGainFit::startFrom (float gain) noexcept
{
    reset();
    ready = true;
    heardGain = fittedGain = juce::jlimit (-largestGain, largestGain, gain);
}

void NullGainFit::endBlock (int numSamples, float startingGain) noexcept
{
    const auto decay = std::pow (decayPerSample, (double) numSamples);
    product = decay * product + blockProduct;
    versionEnergy = decay * versionEnergy + blockVersionEnergy;
    blockProduct = blockVersionEnergy = 0.0;
    samplesMeasured += numSamples;

    // An absurd host block leaves nothing to fit; the measurement starts again.
    if (! std::isfinite (product) || ! std::isfinite (versionEnergy))
    {
        reset();
        return;
    }

    // Until the first fit both gains sit at the caller's gain, so the glide starts from what is
    // already heard.
    if (! ready)
        heardGain = fittedGain = startingGain;

    // With too little measured, or a version that is all but silent, the quotient would mean
    // nothing, so the fit stays as it was.
    if (samplesMeasured < samplesNeeded || versionEnergy < 1.0e-12)
        return;

    if (! ready)
        glideRemaining = glideSamples;

    ready = true;
    fittedGain = (float) juce::jlimit ((double) -largestGain, (double) largestGain, product / versionEnergy);
}

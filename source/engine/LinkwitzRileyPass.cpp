/*
 * Filters two channels in place through two second-order sections in series. prepare must come
 * before processing, since it derives the coefficients that step applies to each sample. The block
 * methods carry the state in locals and store it back through snappedToZero, so the next block
 * continues where the last one ended.
 */
#include "engine/LinkwitzRileyPass.h"

#include <juce_dsp/juce_dsp.h>

#include <cmath>

void LinkwitzRileyPass::prepare (Kind newKind, float cutoffHz, double sampleRate) noexcept
{
    kind = newKind;
    // The tangent prewarps the cutoff so the digital response meets it exactly. At a quarter of
    // the sample rate g is 1 and h is 1 / (2 + 1.414), about 0.293.
    g = (float) std::tan (juce::MathConstants<double>::pi * cutoffHz / sampleRate);
    r2 = (float) std::sqrt (2.0);
    h = (float) (1.0 / (1.0 + r2 * g + g * g));
    reset();
}

void LinkwitzRileyPass::reset() noexcept
{
    left = {};
    right = {};
}

inline float LinkwitzRileyPass::step (State& state, float input) const noexcept
{
    auto& [s1, s2, s3, s4] = state;

    // The first section gives both outputs; the low-pass feeds its low output to the second
    // section, the high-pass its high output.
    const auto yH = (input - (r2 + g) * s1 - s2) * h;
    const auto yB = g * yH + s1;
    // Each state changes only after the output that needs its old value. From rest with g = 1, an
    // input of 1 gives yH = yB = yL = 0.293 and leaves s1 = s2 = 0.586.
    s1 = g * yH + yB;
    const auto yL = g * yB + s2;
    s2 = g * yB + yL;

    const auto yH2 = ((kind == Kind::lowPass ? yL : yH) - (r2 + g) * s3 - s4) * h;
    const auto yB2 = g * yH2 + s3;
    s3 = g * yH2 + yB2;
    const auto yL2 = g * yB2 + s4;
    s4 = g * yB2 + yL2;

    return kind == Kind::lowPass ? yL2 : yH2;
}

void LinkwitzRileyPass::process (float* leftSamples, float* rightSamples, int numSamples) noexcept
{
    auto leftState = left;
    auto rightState = right;

    for (int i = 0; i < numSamples; ++i)
    {
        leftSamples[i] = step (leftState, leftSamples[i]);
        rightSamples[i] = step (rightState, rightSamples[i]);
    }

    left = snappedToZero (leftState);
    right = snappedToZero (rightState);
}

void LinkwitzRileyPass::processEqualChannels (float* samples, int numSamples) noexcept
{
    // Only the left state is read; whatever the right channel held is replaced at the end.
    auto state = left;

    for (int i = 0; i < numSamples; ++i)
        samples[i] = step (state, samples[i]);

    left = right = snappedToZero (state);
}

void LinkwitzRileyPass::processEqualChannels (LinkwitzRileyPass& first, LinkwitzRileyPass& second, float* samples,
                                              int numSamples) noexcept
{
    // With no samples, the code below would read samples[0] and write samples[-1].
    if (numSamples <= 0)
        return;

    auto firstState = first.left;
    auto secondState = second.left;
    auto pending = first.step (firstState, samples[0]);

    for (int i = 1; i < numSamples; ++i)
    {
        const auto next = first.step (firstState, samples[i]);
        samples[i - 1] = second.step (secondState, pending);
        pending = next;
    }

    // The loop leaves the last output of first unconsumed, so second takes it here. The two
    // filters must be different objects, or the second store would overwrite the first.
    samples[numSamples - 1] = second.step (secondState, pending);
    first.left = first.right = snappedToZero (firstState);
    second.left = second.right = snappedToZero (secondState);
}

LinkwitzRileyPass::State LinkwitzRileyPass::snappedToZero (State state) noexcept
{
    // As the framework does after each block: states that decay below -160 dB become zero,
    // so a silent input never leaves the filter working on denormals.
    for (auto* value : { &state.s1, &state.s2, &state.s3, &state.s4 })
        juce::dsp::util::snapToZero (*value);

    return state;
}

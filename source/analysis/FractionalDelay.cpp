#include "analysis/FractionalDelay.h"

#include "analysis/SumOfProducts.h"

#include <array>
#include <cmath>

namespace
{
/** The Kaiser window's shape: about 100 dB of sidelobe rejection. */
constexpr double kaiserBeta = 10.0;

double besselI0 (double x)
{
    auto sum = 1.0, term = 1.0;

    for (int k = 1; k < 50 && term > 1.0e-17 * sum; ++k)
    {
        term *= (x / (2.0 * k)) * (x / (2.0 * k));
        sum += term;
    }

    return sum;
}

/** The windowed sinc at t samples from the point read, for a window of halfLength samples. */
double windowedSinc (double t, int halfLength)
{
    const auto r = t / (double) halfLength;

    if (std::abs (r) >= 1.0)
        return 0.0;

    // Exact at whole samples, so that a fraction of 0 gives the samples themselves.
    if (t == std::round (t))
        return t == 0.0 ? 1.0 : 0.0;

    const auto sinc = std::sin (juce::MathConstants<double>::pi * t) / (juce::MathConstants<double>::pi * t);
    return sinc * besselI0 (kaiserBeta * std::sqrt (1.0 - r * r)) / besselI0 (kaiserBeta);
}
} // namespace

const std::vector<float>& FractionalDelay::sharedKernels()
{
    // Some 200,000 windowed sincs: built once, not by every plug-in instance or search.
    static const auto table = []
    {
        std::vector<float> weights ((size_t) ((numPhases + 1) * taps));

        for (int phase = 0; phase <= numPhases; ++phase)
            for (int k = 0; k < taps; ++k)
                weights[(size_t) (phase * taps + k)] =
                    (float) windowedSinc ((double) (k - halfLength + 1) - (double) phase / numPhases, halfLength);

        return weights;
    }();

    return table;
}

FractionalDelay::FractionalDelay()
    : kernels (sharedKernels())
{
}

void FractionalDelay::kernelFor (double fraction, Kernel& weights) const noexcept
{
    const auto scaled = juce::jlimit (0.0, (double) numPhases, fraction * numPhases);
    const auto phase = juce::jmin (numPhases - 1, (int) scaled);
    const auto between = (float) (scaled - phase);
    const auto* lower = kernels.data() + phase * taps;
    const auto* upper = lower + taps;

    for (int k = 0; k < taps; ++k)
        weights[(size_t) k] = lower[k] + between * (upper[k] - lower[k]);
}

void FractionalDelay::read (const float* const* channels, int numChannels, juce::int64 length, juce::int64 position,
                            double fraction, float* out) const noexcept
{
    // The weights between two kernels, once for every channel.
    Kernel weights;
    kernelFor (fraction, weights);
    read (channels, numChannels, length, position, weights, out);
}

void FractionalDelay::read (const float* const* channels, int numChannels, juce::int64 length, juce::int64 position,
                            const Kernel& weights, float* out) noexcept
{
    const auto first = position - halfLength + 1;
    const auto from = (int) juce::jlimit ((juce::int64) 0, (juce::int64) taps, -first);
    const auto to = (int) juce::jlimit ((juce::int64) 0, (juce::int64) taps, length - first);

    // Summed in double: 96 products of a full-scale song would otherwise round at about -140 dB.
    for (int channel = 0; channel < numChannels; ++channel)
        out[channel] = to > from ? (float) sumOfProducts (weights.data() + from, channels[channel] + first + from,
                                                          (size_t) (to - from))
                                 : 0.0f;
}

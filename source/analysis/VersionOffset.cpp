#include "analysis/VersionOffset.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>
#include <complex>

namespace
{
constexpr double coarseRate = 3000.0;

/** Block means of factor samples: a crude low-pass and decimation in one. */
template <typename Signal>
std::vector<float> decimate (const Signal& signal, long long length, int factor)
{
    std::vector<float> out ((size_t) (length / factor));

    for (size_t i = 0; i < out.size(); ++i)
    {
        auto sum = 0.0f;

        for (int k = 0; k < factor; ++k)
            sum += signal[(long long) i * factor + k];

        out[i] = sum / (float) factor;
    }

    return out;
}

/** Prefix sums of squares: energy of [a, b) is sums[b] - sums[a]. */
std::vector<double> energyPrefix (const std::vector<float>& signal)
{
    std::vector<double> sums (signal.size() + 1, 0.0);

    for (size_t i = 0; i < signal.size(); ++i)
        sums[i + 1] = sums[i] + (double) signal[i] * (double) signal[i];

    return sums;
}

/** Raw cross-correlation sum_i mix[i] * reference[i + lag] for every lag from -(m - 1) to
    n - 1, at index lag + m - 1, through one real FFT. */
std::vector<double> crossCorrelate (const std::vector<float>& mix, const std::vector<float>& reference)
{
    const auto m = mix.size();
    const auto n = reference.size();
    int order = 1;

    while (((size_t) 1 << order) < m + n)
        ++order;

    const auto size = (size_t) 1 << order;
    juce::dsp::FFT fft (order);
    std::vector<float> a (2 * size, 0.0f), b (2 * size, 0.0f);

    // The mix reversed, so that the convolution is the correlation.
    for (size_t i = 0; i < m; ++i)
        a[i] = mix[m - 1 - i];

    std::copy (reference.begin(), reference.end(), b.begin());
    fft.performRealOnlyForwardTransform (a.data(), true);
    fft.performRealOnlyForwardTransform (b.data(), true);

    for (size_t k = 0; k <= size / 2; ++k)
    {
        const std::complex<float> x (a[2 * k], a[2 * k + 1]);
        const std::complex<float> y (b[2 * k], b[2 * k + 1]);
        const auto product = x * y;
        a[2 * k] = product.real();
        a[2 * k + 1] = product.imag();
    }

    fft.performRealOnlyInverseTransform (a.data());
    return std::vector<double> (a.begin(), a.begin() + (std::ptrdiff_t) (m + n - 1));
}

/** Normalised correlation of the overlap of mix and reference at a lag. */
double normalisedAt (long long lag, double product, const std::vector<double>& mixEnergy,
                     const std::vector<double>& referenceEnergy)
{
    const auto m = (long long) mixEnergy.size() - 1;
    const auto n = (long long) referenceEnergy.size() - 1;
    const auto firstMix = std::max (0LL, -lag);
    const auto endMix = std::min (m, n - lag);

    if (endMix <= firstMix)
        return 0.0;

    const auto energyMix = mixEnergy[(size_t) endMix] - mixEnergy[(size_t) firstMix];
    const auto energyReference = referenceEnergy[(size_t) (endMix + lag)] - referenceEnergy[(size_t) (firstMix + lag)];
    const auto energy = energyMix * energyReference;
    return energy > 1.0e-18 ? product / std::sqrt (energy) : 0.0;
}

/** Normalised correlation of the overlap of mix and reference at a lag, summed directly. */
double normalisedDirect (const std::vector<float>& mix, const VersionOffset::Song& reference, long long lag)
{
    const auto m = (long long) mix.size();
    const auto n = reference.length;
    auto product = 0.0, energyMix = 0.0, energyReference = 0.0;

    for (auto i = std::max (0LL, -lag); i < std::min (m, n - lag); ++i)
    {
        const auto x = (double) mix[(size_t) i];
        const auto y = (double) reference[i + lag];
        product += x * y;
        energyMix += x * x;
        energyReference += y * y;
    }

    const auto energy = energyMix * energyReference;
    return energy > 1.0e-18 ? product / std::sqrt (energy) : 0.0;
}

long long coarsePeak (const std::vector<float>& mix, const std::vector<float>& reference)
{
    const auto m = (long long) mix.size();
    const auto n = (long long) reference.size();
    const auto products = crossCorrelate (mix, reference);
    const auto mixEnergy = energyPrefix (mix);
    const auto referenceEnergy = energyPrefix (reference);

    auto best = 0LL;
    auto bestScore = -2.0;

    for (auto lag = -m / 2; lag <= n - (m + 1) / 2; ++lag)
    {
        const auto score = normalisedAt (lag, products[(size_t) (lag + m - 1)], mixEnergy, referenceEnergy);

        if (score > bestScore)
        {
            bestScore = score;
            best = lag;
        }
    }

    return best;
}
} // namespace

VersionOffset::Result VersionOffset::find (const std::vector<float>& mix, const Song& reference, double sampleRate)
{
    Result result;
    const auto factor = std::max (1, (int) std::lround (sampleRate / coarseRate));
    const auto enough = (long long) (minimumSeconds * sampleRate);
    const auto isSilent = [] (const std::vector<float>& signal)
    { return std::none_of (signal.begin(), signal.end(), [] (float x) { return std::abs (x) > 1.0e-4f; }); };

    if ((long long) mix.size() < enough || reference.length < enough || isSilent (mix))
        return result;

    const auto coarseReference = decimate (reference, reference.length, factor);

    if (isSilent (coarseReference))
        return result;

    const auto coarse = coarsePeak (decimate (mix, (long long) mix.size(), factor), coarseReference) * factor;

    // Block means shift the peak by up to a block either way; the fine search covers two.
    auto bestScore = -2.0;

    for (auto lag = coarse - 2 * factor; lag <= coarse + 2 * factor; ++lag)
    {
        const auto score = normalisedDirect (mix, reference, lag);

        if (score > bestScore)
        {
            bestScore = score;
            result.lag = lag;
        }
    }

    result.correlation = std::max (0.0, bestScore);
    result.kind = result.correlation >= minimumCorrelation ? Result::Kind::found : Result::Kind::notAVersion;
    return result;
}

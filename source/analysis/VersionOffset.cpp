#include "analysis/VersionOffset.h"

#include "analysis/CorrelationPeak.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>
#include <complex>

namespace
{
constexpr double coarseRate = 3000.0;

/** An overlap of the reference this far below the song's mean power (-50 dB) is no match. */
constexpr double quietestOverlap = 1.0e-5;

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

    // The transform's rounding leaves every product a little noise; over a stretch of the
    // reference far quieter than the song (the dithered silence before a bounce) that noise,
    // normalised by so little energy, would read as a match.
    const auto meanReferencePower = referenceEnergy.back() / (double) std::max (1LL, n);
    if (energyReference < quietestOverlap * meanReferencePower * (double) (endMix - firstMix))
        return 0.0;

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

struct CoarsePeak
{
    long long lag = 0;
    double score = 0.0;

    /** The best place at least a quarter of a second away from lag, and its score. */
    long long runnerUpLag = 0;
    double runnerUp = 0.0;
};

CoarsePeak coarsePeak (const std::vector<float>& mix, const std::vector<float>& reference)
{
    const auto m = (long long) mix.size();
    const auto n = (long long) reference.size();
    const auto products = crossCorrelate (mix, reference);
    const auto mixEnergy = energyPrefix (mix);
    const auto referenceEnergy = energyPrefix (reference);

    const auto firstLag = -m / 2, lastLag = n - (m + 1) / 2;
    std::vector<double> scores ((size_t) std::max (0LL, lastLag - firstLag + 1));
    CoarsePeak peak;

    for (auto lag = firstLag; lag <= lastLag; ++lag)
    {
        const auto score = std::abs (normalisedAt (lag, products[(size_t) (lag + m - 1)], mixEnergy, referenceEnergy));
        scores[(size_t) (lag - firstLag)] = score;

        if (score > peak.score)
        {
            peak.score = score;
            peak.lag = lag;
        }
    }

    const auto apart = (long long) (0.25 * coarseRate);

    for (auto lag = firstLag; lag <= lastLag; ++lag)
    {
        if (const auto score = scores[(size_t) (lag - firstLag)]; std::abs (lag - peak.lag) > apart && score > peak.runnerUp)
        {
            peak.runnerUp = score;
            peak.runnerUpLag = lag;
        }
    }

    return peak;
}

/** The lag near a coarse one where the correlation is largest at the full rate, with that
    correlation (negative for a reference upside down). Block means shift the peak by up to a
    block either way; the search covers two. */
std::pair<long long, double> finePeak (const std::vector<float>& mix, const VersionOffset::Song& reference,
                                       long long coarse, int factor)
{
    std::pair<long long, double> best { coarse, 0.0 };

    for (auto lag = coarse - 2 * factor; lag <= coarse + 2 * factor; ++lag)
        if (const auto score = normalisedDirect (mix, reference, lag); std::abs (score) > std::abs (best.second))
            best = { lag, score };

    return best;
}

/** The place between lag - 1 and lag + 1 where the correlation's size peaks, over at most
    the first ten seconds of the mix, with that size. */
std::pair<double, double> refinedPlace (const std::vector<float>& mix, const VersionOffset::Song& reference, long long lag)
{
    constexpr auto refineSamples = (size_t) 480000;
    const auto length = std::min (mix.size(), refineSamples);
    const auto reach = (long long) CorrelationPeak::reach;
    std::vector<float> span (length + 2 * (size_t) reach);

    for (size_t j = 0; j < span.size(); ++j)
        if (const auto at = lag - reach + (long long) j; at >= 0 && at < reference.length)
            span[j] = reference[at];

    const auto products = CorrelationPeak::products (mix.data(), length, span);
    const auto peak = CorrelationPeak::refine (products, (size_t) reach);

    auto energyMix = 0.0, energyReference = 0.0;
    for (size_t i = 0; i < length; ++i)
    {
        energyMix += (double) mix[i] * (double) mix[i];
        energyReference += (double) span[i + (size_t) reach] * (double) span[i + (size_t) reach];
    }

    const auto energy = energyMix * energyReference;
    const auto size = energy > 1.0e-18 ? std::abs (peak.product) / std::sqrt (energy) : 0.0;

    // What the search cannot tell from a whole sample plays the samples themselves.
    const auto place = std::abs (peak.place) < 2.0e-4 ? (double) lag : (double) lag + peak.place;
    return { place, std::min (1.0, size) };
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

    const auto peak = coarsePeak (decimate (mix, (long long) mix.size(), factor), coarseReference);
    const auto [lag, score] = finePeak (mix, reference, peak.lag * factor, factor);
    result.lag = lag;
    result.correlation = std::abs (score);
    result.inverted = score < 0.0;
    result.kind = result.correlation >= minimumCorrelation ? Result::Kind::found : Result::Kind::notAVersion;

    // A tone or a beat makes the coarse copies look alike far from the peak; only a second
    // place that matches as well at the full rate is a repeat.
    if (result.kind == Result::Kind::found && peak.runnerUp >= ambiguousRatio * peak.score &&
        std::abs (finePeak (mix, reference, peak.runnerUpLag * factor, factor).second) >= ambiguousRatio * result.correlation)
        result.kind = Result::Kind::ambiguous;

    if (result.kind == Result::Kind::found)
    {
        const auto [place, size] = refinedPlace (mix, reference, result.lag);
        result.lag = (long long) std::floor (place);
        result.fraction = place - (double) result.lag;

        // Between two samples the correlation is the one read there.
        if (result.fraction > 0.0)
            result.correlation = size;
    }

    return result;
}

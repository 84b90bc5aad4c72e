#include "analysis/VersionOffset.h"

#include "analysis/CorrelationPeak.h"
#include "analysis/SumOfProducts.h"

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
float blockMean (const Signal& signal, long long first, int factor)
{
    auto sum = 0.0f;

    for (int k = 0; k < factor; ++k)
        sum += signal[first + k];

    return sum / (float) factor;
}

std::vector<float> decimate (const std::vector<float>& signal, int factor)
{
    std::vector<float> out (signal.size() / (size_t) factor);

    for (size_t i = 0; i < out.size(); ++i)
        out[i] = blockMean (signal.data(), (long long) i * factor, factor);

    return out;
}

/** Prefix sums of squares: energy of [a, b) is sums[b] - sums[a]. */
std::vector<double> energyPrefix (const float* signal, size_t length)
{
    std::vector<double> sums (length + 1, 0.0);

    for (size_t i = 0; i < length; ++i)
        sums[i + 1] = sums[i] + (double) signal[i] * (double) signal[i];

    return sums;
}

/** The reference decimated as it is read, so that a long song is never copied whole. */
struct CoarseReference
{
    CoarseReference (const VersionOffset::Song& songToRead, int factorToUse)
        : song (songToRead), factor (factorToUse), length (songToRead.length / factorToUse)
    {
        auto energy = 0.0;

        for (long long i = 0; i < length; ++i)
        {
            const auto x = blockMean (song, i * factor, factor);
            energy += (double) x * (double) x;
            heard = heard || std::abs (x) > 1.0e-4f;
        }

        meanPower = energy / (double) std::max (1LL, length);
    }

    /** Coarse samples first to first + count, zero outside the song. */
    void read (long long first, size_t count, float* destination) const
    {
        for (size_t i = 0; i < count; ++i)
        {
            const auto at = first + (long long) i;
            destination[i] = at >= 0 && at < length ? blockMean (song, at * factor, factor) : 0.0f;
        }
    }

    const VersionOffset::Song& song;
    const int factor;
    const long long length;

    /** The mean power of the coarse song, and whether any of it is heard at all. */
    double meanPower = 0.0;
    bool heard = false;
};

/** Normalised correlation of the overlap of mix and reference at a lag, from the raw product
    and the energies of the two stretches it sums over. */
double normalisedAt (double product, double energyMix, double energyReference, double quietestEnergy)
{
    // The transform's rounding leaves every product a little noise; over a stretch of the
    // reference far quieter than the song (the dithered silence before a bounce) that noise,
    // normalised by so little energy, would read as a match.
    if (energyReference < quietestEnergy)
        return 0.0;

    const auto energy = energyMix * energyReference;
    return energy > 1.0e-18 ? product / std::sqrt (energy) : 0.0;
}

/** The size of the normalised correlation of the coarse mix with the coarse reference at
    any run of lags.

    Overlap-save: the reversed mix is transformed once, and the reference a transform's length
    at a time, each piece giving the lags at which the whole mix lies inside it. Memory stays
    a few transforms' worth however long the song is. */
class CoarseCorrelator
{
public:
    CoarseCorrelator (const std::vector<float>& mixToFind, const CoarseReference& referenceToSearch)
        : m (mixToFind.size()),
          order (orderFor (m)),
          size ((size_t) 1 << order),
          fft (order),
          mixSpectrum (2 * size, 0.0f),
          piece (2 * size),
          mixEnergy (energyPrefix (mixToFind.data(), m)),
          reference (referenceToSearch)
    {
        // The mix reversed, so that the convolution is the correlation.
        for (size_t i = 0; i < m; ++i)
            mixSpectrum[i] = mixToFind[m - 1 - i];

        fft.performRealOnlyForwardTransform (mixSpectrum.data(), true);
    }

    /** Hands visit (lag, score) every lag from first to last, in order. */
    template <typename Visit>
    void score (long long first, long long last, Visit&& visit)
    {
        const auto lagsPerPiece = (long long) (size - m + 1);

        for (auto start = first; start <= last; start += lagsPerPiece)
        {
            const auto pieceEnergy = transformPiece (start);

            for (auto lag = start; lag <= std::min (last, start + lagsPerPiece - 1); ++lag)
                visit (lag, scoreAt (lag, piece[(size_t) (lag - start) + m - 1], pieceEnergy, start));
        }
    }

private:
    static int orderFor (size_t mixLength)
    {
        int bits = 16;

        while (((size_t) 1 << bits) < 4 * mixLength)
            ++bits;

        return bits;
    }

    /** Leaves in piece the raw products of the mix with the reference from start on, and
        returns the energy prefix of that stretch of the reference. */
    std::vector<double> transformPiece (long long start)
    {
        reference.read (start, size, piece.data());
        std::fill (piece.begin() + (std::ptrdiff_t) size, piece.end(), 0.0f);
        auto pieceEnergy = energyPrefix (piece.data(), size);
        fft.performRealOnlyForwardTransform (piece.data(), true);

        for (size_t k = 0; k <= size / 2; ++k)
        {
            const std::complex<float> x (mixSpectrum[2 * k], mixSpectrum[2 * k + 1]);
            const std::complex<float> y (piece[2 * k], piece[2 * k + 1]);
            const auto product = x * y;
            piece[2 * k] = product.real();
            piece[2 * k + 1] = product.imag();
        }

        fft.performRealOnlyInverseTransform (piece.data());
        return pieceEnergy;
    }

    double scoreAt (long long lag, double product, const std::vector<double>& pieceEnergy, long long start) const
    {
        const auto firstMix = std::max (0LL, -lag);
        const auto endMix = std::min ((long long) m, reference.length - lag);

        if (endMix <= firstMix)
            return 0.0;

        const auto energyReference = pieceEnergy[(size_t) (endMix + lag - start)] - pieceEnergy[(size_t) (firstMix + lag - start)];
        const auto quietest = quietestOverlap * reference.meanPower * (double) (endMix - firstMix);
        return std::abs (normalisedAt (product, mixEnergy[(size_t) endMix] - mixEnergy[(size_t) firstMix], energyReference, quietest));
    }

    const size_t m;
    const int order;
    const size_t size;
    const juce::dsp::FFT fft;
    std::vector<float> mixSpectrum, piece;
    const std::vector<double> mixEnergy;
    const CoarseReference& reference;
};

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

/** A coarse second place above this share of the best is read again at the full rate. An exact
    copy of a real song that starts between two blocks scores down to 0.96 of the first at the
    coarse rate; a looser bar costs one more full-rate read, only when a second place is near. */
constexpr double coarseRunnerUpRatio = 0.8;

struct CoarsePeak
{
    long long lag = 0;
    double score = 0.0;

    /** The best place at least a quarter of a second away from lag, and its score. */
    long long runnerUpLag = 0;
    double runnerUp = 0.0;
};

/** The best lag over every one at which at least half of the mix overlaps the reference,
    and the best at least a quarter of a second from it.

    The first pass keeps, besides the best, the best of each stretch a quarter of a second
    long. Stretches wholly that far from the best give the runner-up at once; the one or two
    that straddle that distance are scored again, lag by lag, for the part of them beyond it. */
CoarsePeak coarsePeak (const std::vector<float>& mix, const CoarseReference& reference)
{
    const auto m = (long long) mix.size();
    const auto firstLag = -m / 2, lastLag = reference.length - (m + 1) / 2;
    const auto apart = (long long) (0.25 * coarseRate);
    const auto stretchOf = [&] (long long lag) { return (size_t) ((lag - firstLag) / apart); };

    CoarseCorrelator correlator (mix, reference);
    CoarsePeak peak;
    std::vector<std::pair<long long, double>> stretchBest (stretchOf (lastLag) + 1, { 0, -1.0 });

    correlator.score (firstLag, lastLag, [&] (long long lag, double score)
    {
        if (score > peak.score)
            peak = { lag, score };

        if (auto& best = stretchBest[stretchOf (lag)]; score > best.second)
            best = { lag, score };
    });

    const auto consider = [&] (long long lag, double score)
    {
        if (std::abs (lag - peak.lag) > apart && score > peak.runnerUp)
        {
            peak.runnerUp = score;
            peak.runnerUpLag = lag;
        }
    };

    const auto nearFirst = stretchOf (std::max (firstLag, peak.lag - apart));
    const auto nearLast = stretchOf (std::min (lastLag, peak.lag + apart));

    for (size_t stretch = 0; stretch < stretchBest.size(); ++stretch)
        if (stretch < nearFirst || stretch > nearLast)
            consider (stretchBest[stretch].first, stretchBest[stretch].second);

    for (const auto stretch : { nearFirst, nearLast })
    {
        const auto from = std::max (firstLag, firstLag + (long long) stretch * apart);
        const auto to = std::min (lastLag, from + apart - 1);
        correlator.score (from, to, consider);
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
    const auto peak = CorrelationPeak::refine (products, CorrelationPeak::energies (length, span), (size_t) reach);
    const auto energy = sumOfSquares (mix.data(), length) * peak.energy;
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

    const CoarseReference coarseReference (reference, factor);

    if (! coarseReference.heard)
        return result;

    const auto peak = coarsePeak (decimate (mix, factor), coarseReference);
    const auto [lag, score] = finePeak (mix, reference, peak.lag * factor, factor);
    result.lag = lag;
    result.correlation = std::abs (score);
    result.inverted = score < 0.0;
    result.kind = result.correlation >= minimumCorrelation ? Result::Kind::found : Result::Kind::notAVersion;

    // A tone or a beat makes the coarse copies look alike far from the peak; only a second
    // place that matches as well at the full rate is a repeat. The coarse search sees a copy
    // that starts between two of its blocks as a poorer match than it is, so a second place
    // well below the best is still read again at the full rate.
    if (result.kind == Result::Kind::found && peak.runnerUp >= coarseRunnerUpRatio * peak.score &&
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

#include "analysis/LoudnessMeter.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>

namespace
{
constexpr double silenceThreshold = 1.0e-12;
constexpr double absoluteGateLufs = -70.0;
constexpr double integratedRelativeGateLu = -10.0;
constexpr double rangeRelativeGateLu = -20.0;
constexpr double binsPerLu = 10.0;
constexpr int lowerPercentile = 10;
constexpr int upperPercentile = 95;

// The -0.691 dB offset makes a 997 Hz sine read its RMS level after K-weighting.
constexpr double loudnessOffsetDb = -0.691;

double loudnessOfMeanSquare (double meanSquare) noexcept
{
    return meanSquare > silenceThreshold ? 10.0 * std::log10 (meanSquare) + loudnessOffsetDb
                                         : (double) LoudnessMeter::noLoudness;
}

int binOf (double loudness, int numBins) noexcept
{
    const auto bin = std::floor ((loudness - absoluteGateLufs) * binsPerLu);
    return (int) std::clamp (bin, 0.0, (double) (numBins - 1));
}

/** The first bin whose lower edge is at or above the given loudness. */
int firstBinAtOrAbove (double loudness, int numBins) noexcept
{
    const auto bin = std::ceil ((loudness - absoluteGateLufs) * binsPerLu);
    return (int) std::clamp (bin, 0.0, (double) (numBins - 1));
}

double binCentreLoudness (int bin) noexcept
{
    return (bin + 0.5) / binsPerLu + absoluteGateLufs;
}

// The K-weighting filters follow the analogue prototypes behind the BS.1770 table, which
// reproduce its 48 kHz coefficients exactly and hold at every other rate.
struct SectionCoefficients
{
    double b0, b1, b2, a1, a2;
};

SectionCoefficients highShelfFor (double sampleRate) noexcept
{
    const auto k = std::tan (5284.078578647628 / sampleRate); // pi * 1681.974450955533 Hz
    const auto vh = std::pow (10.0, 0.19999219269866736);     // +3.999843853973347 dB
    const auto vb = std::pow (vh, 0.4996667741545416);
    const auto q = 0.7071752369554196;
    const auto a0 = 1.0 + k / q + k * k;

    return { (vh + vb * k / q + k * k) / a0, 2.0 * (k * k - vh) / a0, (vh - vb * k / q + k * k) / a0,
             2.0 * (k * k - 1.0) / a0, (1.0 - k / q + k * k) / a0 };
}

SectionCoefficients highPassFor (double sampleRate) noexcept
{
    const auto k = std::tan (119.8061151453059 / sampleRate); // pi * 38.13547087602444 Hz
    const auto q = 0.5003270373238773;
    const auto a0 = 1.0 + k / q + k * k;

    return { 1.0, -2.0, 1.0, 2.0 * (k * k - 1.0) / a0, (1.0 - k / q + k * k) / a0 };
}

template <typename Section>
void setCoefficients (Section& section, const SectionCoefficients& c) noexcept
{
    section.b0 = c.b0;
    section.b1 = c.b1;
    section.b2 = c.b2;
    section.a1 = c.a1;
    section.a2 = c.a2;
}

/** Runs one sample through a transposed direct form II section held in locals. */
template <typename Section>
inline double runSection (const Section& c, double& s1, double& s2, double x) noexcept
{
    const auto y = c.b0 * x + s1;
    s1 = c.b1 * x - c.a1 * y + s2;
    s2 = c.b2 * x - c.a2 * y;
    return y;
}
} // namespace

//==============================================================================
void LoudnessMeter::prepare (double sampleRate)
{
    const auto shelf = highShelfFor (sampleRate);
    const auto highPass = highPassFor (sampleRate);

    for (auto& section : shelfFilters)
        setCoefficients (section, shelf);

    for (auto& section : highPassFilters)
        setCoefficients (section, highPass);

    blockSize = std::max (1, (int) std::lround (sampleRate * 0.1));
    reset();
}

void LoudnessMeter::reset()
{
    for (auto* section : { &shelfFilters[0], &shelfFilters[1], &highPassFilters[0], &highPassFilters[1] })
        section->s1 = section->s2 = 0.0;

    blockCounter = 0;
    blockEnergy = 0.0;
    blockRing.fill (0.0);
    ringIndex = 0;
    blockTotal = 0;
    gatingEnergy.fill (0.0);
    gatingCount.fill (0);
    shortTermCount.fill (0);
    momentary = noLoudness;
    largestMomentary = noLoudness;
    shortTerm = noLoudness;

    if (history != nullptr)
        history->clear();
}

void LoudnessMeter::process (const float* left, const float* right, int numSamples)
{
    // Silence after a loud passage would otherwise leave the filter states decaying
    // through the denormal range, which is slow on most CPUs.
    const juce::ScopedNoDenormals noDenormals;

    for (int done = 0; done < numSamples;)
    {
        const auto count = std::min (numSamples - done, blockSize - blockCounter);
        blockEnergy += filterAndSumSquares (left + done, right + done, count);
        blockCounter += count;
        done += count;

        if (blockCounter >= blockSize)
            completeBlock();
    }
}

double LoudnessMeter::filterAndSumSquares (const float* left, const float* right, int numSamples) noexcept
{
    // Both channels share the coefficients and one loop: their filter chains are
    // independent, so the CPU can overlap them. States live in locals for the run.
    const auto shelf = shelfFilters[0];
    const auto highPass = highPassFilters[0];
    auto shelfL1 = shelfFilters[0].s1, shelfL2 = shelfFilters[0].s2;
    auto shelfR1 = shelfFilters[1].s1, shelfR2 = shelfFilters[1].s2;
    auto highPassL1 = highPassFilters[0].s1, highPassL2 = highPassFilters[0].s2;
    auto highPassR1 = highPassFilters[1].s1, highPassR2 = highPassFilters[1].s2;
    auto sum = 0.0;

    for (int i = 0; i < numSamples; ++i)
    {
        const auto yL =
            runSection (highPass, highPassL1, highPassL2, runSection (shelf, shelfL1, shelfL2, (double) left[i]));
        const auto yR =
            runSection (highPass, highPassR1, highPassR2, runSection (shelf, shelfR1, shelfR2, (double) right[i]));
        sum += yL * yL + yR * yR;
    }

    shelfFilters[0].s1 = shelfL1;
    shelfFilters[0].s2 = shelfL2;
    shelfFilters[1].s1 = shelfR1;
    shelfFilters[1].s2 = shelfR2;
    highPassFilters[0].s1 = highPassL1;
    highPassFilters[0].s2 = highPassL2;
    highPassFilters[1].s1 = highPassR1;
    highPassFilters[1].s2 = highPassR2;
    return sum;
}

void LoudnessMeter::completeBlock()
{
    blockRing[(size_t) ringIndex] = blockEnergy / blockCounter;
    ringIndex = (ringIndex + 1) % ringSize;
    ++blockTotal;
    blockEnergy = 0.0;
    blockCounter = 0;

    if (blockTotal >= momentaryBlocks)
    {
        const auto momentaryMean = meanOfLastBlocks (momentaryBlocks);
        momentary = (float) loudnessOfMeanSquare (momentaryMean);
        largestMomentary = std::max (largestMomentary, momentary);

        if (momentaryMean > silenceThreshold && momentary > absoluteGateLufs)
        {
            const auto bin = (size_t) binOf (momentary, numBins);
            gatingEnergy[bin] += momentaryMean;
            ++gatingCount[bin];
        }

        shortTerm = (float) loudnessOfMeanSquare (meanOfLastBlocks (std::min (blockTotal, ringSize)));

        if (blockTotal >= ringSize && shortTerm > absoluteGateLufs)
            ++shortTermCount[(size_t) binOf (shortTerm, numBins)];
    }

    if (history != nullptr)
        history->push_back (shortTerm);
}

double LoudnessMeter::meanOfLastBlocks (int count) const noexcept
{
    auto sum = 0.0;

    for (int i = 1; i <= count; ++i)
        sum += blockRing[(size_t) ((ringIndex - i + ringSize) % ringSize)];

    return sum / count;
}

float LoudnessMeter::getIntegrated() const noexcept
{
    std::uint64_t blocks = 0;
    auto energy = 0.0;

    for (int bin = 0; bin < numBins; ++bin)
    {
        blocks += gatingCount[(size_t) bin];
        energy += gatingEnergy[(size_t) bin];
    }

    if (blocks == 0)
        return noLoudness;

    const auto ungated = loudnessOfMeanSquare (energy / (double) blocks);
    const auto gateBin = firstBinAtOrAbove (ungated + integratedRelativeGateLu, numBins);

    std::uint64_t gatedBlocks = 0;
    auto gatedEnergy = 0.0;

    for (int bin = gateBin; bin < numBins; ++bin)
    {
        gatedBlocks += gatingCount[(size_t) bin];
        gatedEnergy += gatingEnergy[(size_t) bin];
    }

    if (gatedBlocks == 0)
        return noLoudness;

    return (float) loudnessOfMeanSquare (gatedEnergy / (double) gatedBlocks);
}

float LoudnessMeter::getLoudnessRange (float whenNone) const noexcept
{
    std::uint64_t values = 0;
    auto energy = 0.0;

    for (int bin = 0; bin < numBins; ++bin)
    {
        if (const auto count = shortTermCount[(size_t) bin]; count > 0)
        {
            values += count;
            energy += count * std::pow (10.0, (binCentreLoudness (bin) - loudnessOffsetDb) / 10.0);
        }
    }

    if (values < 2)
        return whenNone;

    const auto ungated = loudnessOfMeanSquare (energy / (double) values);
    const auto gateBin = firstBinAtOrAbove (ungated + rangeRelativeGateLu, numBins);

    std::uint64_t gatedValues = 0;

    for (int bin = gateBin; bin < numBins; ++bin)
        gatedValues += shortTermCount[(size_t) bin];

    if (gatedValues < 2)
        return whenNone;

    // Percentile p is the bin where the running count first reaches ceil(n * p); the
    // ceiling is taken in integers so that, e.g., 30 values give the 3rd, not the 4th.
    const auto percentile = [&] (int percent)
    {
        const auto target = std::max<std::uint64_t> (1, (gatedValues * (std::uint64_t) percent + 99) / 100);
        std::uint64_t running = 0;

        for (int bin = gateBin; bin < numBins; ++bin)
        {
            running += shortTermCount[(size_t) bin];

            if (running >= target)
                return binCentreLoudness (bin);
        }

        return absoluteGateLufs;
    };

    return (float) std::max (0.0, percentile (upperPercentile) - percentile (lowerPercentile));
}

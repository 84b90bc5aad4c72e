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
using SectionCoefficients = BiquadSection;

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

template <typename Step>
void setTwoSampleStep (Step& step, const SectionCoefficients& c) noexcept
{
    // One sample: y = s1 + b0 x, s1' = -a1 s1 + s2 + g1 x, s2' = -a2 s1 + g2 x; applied twice.
    const auto g1 = c.b1 - c.a1 * c.b0;
    const auto g2 = c.b2 - c.a2 * c.b0;
    step = { c.b0, c.a1, g1, g2, c.a1 * c.a1 - c.a2, -c.a1, c.a1 * c.a2, -c.a2, g2 - c.a1 * g1, -c.a2 * g1 };
}

/** Both channels' values as one vector: the channels share each filter's coefficients. */
using ChannelPair = double __attribute__ ((vector_size (16)));

/** Runs two samples through a transposed direct form II section held in locals, in one step:
    the state two samples on is formed from the state now and both inputs, so the chain of
    dependent operations is half as long per sample as one sample after another. The state
    means what runSection's does, so either may carry on from the other. */
template <typename Step>
inline ChannelPair runTwoSamples (const Step& c, ChannelPair& s1, ChannelPair& s2, ChannelPair x0, ChannelPair x1,
                                  ChannelPair& y1) noexcept
{
    const auto y0 = s1 + c.b0 * x0;
    y1 = (c.g1 * x0 + c.b0 * x1) + (s2 - c.a1 * s1);
    const auto next1 = (c.h1 * x0 + c.g1 * x1) + (c.a11 * s1 + c.a12 * s2);
    const auto next2 = (c.h2 * x0 + c.g2 * x1) + (c.a21 * s1 + c.a22 * s2);
    s1 = next1;
    s2 = next2;
    return y0;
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
double LoudnessMeter::weightingPowerAt (double frequency, double sampleRate) noexcept
{
    const auto omega = juce::MathConstants<double>::twoPi * frequency / sampleRate;
    const auto cosine = std::cos (omega), cosineOfTwice = std::cos (2.0 * omega);
    return highShelfFor (sampleRate).powerGainAt (cosine, cosineOfTwice)
           * highPassFor (sampleRate).powerGainAt (cosine, cosineOfTwice);
}

std::array<BiquadSection, 2> LoudnessMeter::weightingFor (double sampleRate) noexcept
{
    return { highShelfFor (sampleRate), highPassFor (sampleRate) };
}

void LoudnessMeter::prepare (double sampleRate)
{
    const auto shelf = highShelfFor (sampleRate);
    const auto highPass = highPassFor (sampleRate);

    for (auto& section : shelfFilters)
        setCoefficients (section, shelf);

    for (auto& section : highPassFilters)
        setCoefficients (section, highPass);

    setTwoSampleStep (shelfSteps, shelf);
    setTwoSampleStep (highPassSteps, highPass);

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
    gatingEnergyTotal = 0.0;
    gatingCountTotal = 0;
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
    // Both channels run as one vector, two samples a step; states live in locals for the run.
    ChannelPair shelf1 { shelfFilters[0].s1, shelfFilters[1].s1 }, shelf2 { shelfFilters[0].s2, shelfFilters[1].s2 };
    ChannelPair highPass1 { highPassFilters[0].s1, highPassFilters[1].s1 };
    ChannelPair highPass2 { highPassFilters[0].s2, highPassFilters[1].s2 };
    ChannelPair energy {};
    const auto pairs = numSamples - numSamples % 2;

    for (int i = 0; i < pairs; i += 2)
    {
        const ChannelPair x0 { (double) left[i], (double) right[i] };
        const ChannelPair x1 { (double) left[i + 1], (double) right[i + 1] };
        ChannelPair shelved1, y1;
        const auto shelved0 = runTwoSamples (shelfSteps, shelf1, shelf2, x0, x1, shelved1);
        const auto y0 = runTwoSamples (highPassSteps, highPass1, highPass2, shelved0, shelved1, y1);
        energy += y0 * y0 + y1 * y1;
    }

    auto sum = energy[0] + energy[1];

    for (size_t channel = 0; channel < 2; ++channel)
    {
        auto& shelf = shelfFilters[channel];
        auto& highPass = highPassFilters[channel];
        shelf.s1 = shelf1[channel];
        shelf.s2 = shelf2[channel];
        highPass.s1 = highPass1[channel];
        highPass.s2 = highPass2[channel];

        if (pairs < numSamples)
        {
            const auto x = (double) (channel == 0 ? left : right)[pairs];
            const auto y = runSection (highPass, highPass.s1, highPass.s2, runSection (shelf, shelf.s1, shelf.s2, x));
            sum += y * y;
        }
    }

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
            gatingEnergyTotal += momentaryMean;
            ++gatingCountTotal;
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
    // The ungated mean from the running totals, so that only the bins above the relative
    // gate are summed: the block that reads this may be one of the audio thread's.
    if (gatingCountTotal == 0)
        return noLoudness;

    const auto ungated = loudnessOfMeanSquare (gatingEnergyTotal / (double) gatingCountTotal);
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

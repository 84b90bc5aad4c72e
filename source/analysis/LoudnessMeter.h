#pragma once

#include "analysis/BiquadSection.h"

#include <array>
#include <cstdint>
#include <vector>

/** Loudness of a stereo signal as ITU-R BS.1770 and EBU R128 define it.

    Two-stage K-weighting, 100 ms blocks, momentary (400 ms) and short-term (3 s) loudness,
    gated integrated loudness and loudness range. Integration and range come from
    histograms with 0.1 LU bins, so the memory stays constant however long the programme.
    All filtering and energy sums run in double precision. Values are in LUFS (range in LU);
    noLoudness stands for a value that does not exist yet.

    One thread at a time; process() allocates only when a history vector is attached.
*/
class LoudnessMeter
{
public:
    LoudnessMeter() = default;

    /** Computes the K-weighting for sampleRate and the 100 ms block length, then resets. */
    void prepare (double sampleRate);

    /** Clears all signal state and histograms and empties an attached history vector;
        keeps the coefficients and block length. */
    void reset();

    /** K-weights and accumulates both channels. Blocks run on across calls. */
    void process (const float* left, const float* right, int numSamples);

    float getMomentary() const noexcept { return momentary; }
    float getShortTerm() const noexcept { return shortTerm; }

    /** The largest momentary loudness since the last reset, read at the end of every 100 ms
        block once a whole window has passed; noLoudness before that. */
    float getLargestMomentary() const noexcept { return largestMomentary; }

    /** Gated integrated loudness since the last reset. */
    float getIntegrated() const noexcept;

    /** Loudness range (10th to 95th percentile of gated short-term values), or whenNone
        while fewer than two gated short-term values exist. */
    float getLoudnessRange (float whenNone = 0.0f) const noexcept;

    /** Attaches (or, with nullptr, detaches) a vector that receives the short-term loudness
        at the end of every 100 ms block. Not owned. */
    void setHistory (std::vector<float>* newHistory) noexcept { history = newHistory; }

    /** Samples per 100 ms block. */
    int getBlockSize() const noexcept { return blockSize; }

    static constexpr float noLoudness = -100.0f;

    /** The K-weighting's power gain at a frequency, as this meter applies it at sampleRate. */
    static double weightingPowerAt (double frequency, double sampleRate) noexcept;

    /** The K-weighting's two sections at sampleRate: the high shelf, then the high pass. */
    static std::array<BiquadSection, 2> weightingFor (double sampleRate) noexcept;

private:
    /** One transposed direct form II section; a0 is normalised to 1. */
    struct Biquad
    {
        double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
        double s1 = 0.0, s2 = 0.0;
    };

    /** A section's coefficients for two samples at a time: b0 and a1 as they are, the input's
        weights into the state g1 = b1 - a1 b0 and g2 = b2 - a2 b0, the state's own weights two
        samples on (a11 to a22) and the first input's weights into that state (h1, h2). */
    struct TwoSampleStep
    {
        double b0 = 1.0, a1 = 0.0, g1 = 0.0, g2 = 0.0;
        double a11 = 1.0, a12 = 0.0, a21 = 0.0, a22 = 1.0;
        double h1 = 0.0, h2 = 0.0;
    };

    static constexpr int numBins = 900;
    static constexpr int ringSize = 30;
    static constexpr int momentaryBlocks = 4;

    double filterAndSumSquares (const float* left, const float* right, int numSamples) noexcept;
    void completeBlock();
    double meanOfLastBlocks (int count) const noexcept;

    std::vector<float>* history = nullptr;
    std::array<Biquad, 2> shelfFilters;
    std::array<Biquad, 2> highPassFilters;
    TwoSampleStep shelfSteps;
    TwoSampleStep highPassSteps;
    int blockSize = 4800;
    int blockCounter = 0;
    double blockEnergy = 0.0;
    std::array<double, ringSize> blockRing {};
    int ringIndex = 0;
    int blockTotal = 0;
    std::array<double, numBins> gatingEnergy {};
    std::array<std::uint32_t, numBins> gatingCount {};
    double gatingEnergyTotal = 0.0;
    std::uint64_t gatingCountTotal = 0;
    std::array<std::uint32_t, numBins> shortTermCount {};
    float momentary = noLoudness;
    float largestMomentary = noLoudness;
    float shortTerm = noLoudness;
};

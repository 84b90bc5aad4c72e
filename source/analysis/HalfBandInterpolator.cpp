#include "analysis/HalfBandInterpolator.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

HalfBandInterpolator::HalfBandInterpolator (float normalisedTransitionWidth, float stopbandAmplitudeDb,
                                            int maxBlockSize, FilterLoop loop)
    : filterLoop (loop)
{
    const auto design = juce::dsp::FilterDesign<float>::designFIRLowpassHalfBandEquirippleMethod (
        normalisedTransitionWidth, stopbandAmplitudeDb);
    const auto* taps = design->getRawCoefficients();
    const auto numTaps = (int) design->getFilterOrder() + 1;
    const auto halfLength = numTaps / 2;

    // The framework's stage reads its taps 0, 2, … below the middle, each with its mirror,
    // and the middle tap alone; the other odd taps of a half-band filter are zero.
    for (int tap = 0; tap < halfLength; tap += 2)
        pairCoefficients.push_back (2.0f * taps[tap]);

    centreCoefficient = 2.0f * taps[halfLength];
    spanLength = (numTaps + 1) / 2;

    for (auto& line : lines)
        line.assign ((size_t) (spanLength - 1 + maxBlockSize), 0.0f);

    evenOutputs.assign ((size_t) maxBlockSize, 0.0f);
}

void HalfBandInterpolator::reset() noexcept
{
    for (auto& line : lines)
        std::fill (line.begin(), line.end(), 0.0f);
}

namespace
{
/** Eight floats added and multiplied as one; the compiler uses what the target has (two SSE
    registers, or one AVX register). */
using Lanes = float __attribute__ ((vector_size (32)));

/** Sixteen floats as one, for a target with 512-bit registers. */
using WideLanes = float __attribute__ ((vector_size (64)));

// The helpers below are always inlined, so no vector ever crosses a call and the calling
// convention GCC warns about never applies.
#if defined(__GNUC__) && ! defined(__clang__)
 #pragma GCC diagnostic ignored "-Wpsabi"
#endif

/** A vector of floats from any address: the line is read at every offset, and only a copy
    makes an unaligned vector load defined (clang does not honour a lowered alignment on the
    type). */
template <typename Vector>
inline __attribute__ ((always_inline)) Vector lanesAt (const float* source) noexcept
{
    Vector lanes;
    std::memcpy (&lanes, source, sizeof (lanes));
    return lanes;
}

template <typename Vector>
inline __attribute__ ((always_inline)) void storeLanes (float* destination, const Vector& lanes) noexcept
{
    std::memcpy (destination, &lanes, sizeof (lanes));
}

/** Output i sees line[i] (oldest) to line[i + span - 1] (input i); pair t joins line[i + t]
    with line[i + span - 1 - t]. Each sum runs over the pairs in the framework's order, and
    stays in registers for two vectors of outputs at a time, from output first on. */
template <typename Vector>
inline __attribute__ ((always_inline)) void sumPairs (const float* line, int first, int span, const float* coefficients,
                                                       int numPairs, Vector& low, Vector& high) noexcept
{
    constexpr int width = (int) (sizeof (Vector) / sizeof (float));
    low = Vector {};
    high = Vector {};

    for (int pair = 0; pair < numPairs; ++pair)
    {
        const auto* early = line + first + pair;
        const auto* late = line + first + span - 1 - pair;
        low += (lanesAt<Vector> (early) + lanesAt<Vector> (late)) * coefficients[pair];
        high += (lanesAt<Vector> (early + width) + lanesAt<Vector> (late + width)) * coefficients[pair];
    }
}

/** The same sum for output first alone, for a block's last outputs. */
inline __attribute__ ((always_inline)) float sumPairsAt (const float* line, int first, int span,
                                                          const float* coefficients, int numPairs) noexcept
{
    auto sum = 0.0f;

    for (int pair = 0; pair < numPairs; ++pair)
        sum += (line[first + pair] + line[first + span - 1 - pair]) * coefficients[pair];

    return sum;
}

/** The loop body, compiled into each build below with that build's instruction set and
    vector width. */
template <typename Vector>
inline __attribute__ ((always_inline)) void filterBlock (const float* line, int span, const float* coefficients,
                                                          int numPairs, float* even, int numSamples) noexcept
{
    constexpr int width = (int) (sizeof (Vector) / sizeof (float));
    int first = 0;

    for (; first + 2 * width <= numSamples; first += 2 * width)
    {
        Vector low, high;
        sumPairs (line, first, span, coefficients, numPairs, low, high);
        storeLanes (even + first, low);
        storeLanes (even + first + width, high);
    }

    for (; first < numSamples; ++first)
        even[first] = sumPairsAt (line, first, span, coefficients, numPairs);
}

/** The largest magnitude in each lane of a vector and in another, as one vector: signs are
    cleared and lanes compared as the integers their bits make, which orders non-negative
    floats as their values and keeps this exact. */
template <typename Vector>
struct BitsOf;

template <>
struct BitsOf<Lanes>
{
    using Type = std::int32_t __attribute__ ((vector_size (32)));
};

template <>
struct BitsOf<WideLanes>
{
    using Type = std::int32_t __attribute__ ((vector_size (64)));
};

template <typename Vector>
inline __attribute__ ((always_inline)) Vector largerMagnitudes (Vector held, Vector values) noexcept
{
    using Bits = typename BitsOf<Vector>::Type;
    static_assert (sizeof (Bits) == sizeof (Vector), "one integer per float");
    Bits heldBits, valueBits;
    std::memcpy (&heldBits, &held, sizeof (held));
    std::memcpy (&valueBits, &values, sizeof (values));
    valueBits &= 0x7fffffff;
    const Bits larger = heldBits > valueBits ? heldBits : valueBits;
    Vector result;
    std::memcpy (&result, &larger, sizeof (result));
    return result;
}

template <typename Vector>
inline __attribute__ ((always_inline)) float largestLane (Vector lanes) noexcept
{
    auto largest = 0.0f;

    for (size_t lane = 0; lane < sizeof (Vector) / sizeof (float); ++lane)
        largest = std::max (largest, lanes[lane]);

    return largest;
}

/** The largest magnitude among the even outputs filterBlock would write, summed alike, without
    writing them; and among count samples of the line from middle, for the odd outputs. */
template <typename Vector>
inline __attribute__ ((always_inline)) HalfBandInterpolator::Peaks
    peakOfBlock (const float* line, int span, const float* coefficients, int numPairs, int numSamples) noexcept
{
    constexpr int width = (int) (sizeof (Vector) / sizeof (float));
    Vector evenPeak {}, middlePeak {};
    const auto* middle = line + numPairs;
    int first = 0;

    for (; first + 2 * width <= numSamples; first += 2 * width)
    {
        Vector low, high;
        sumPairs (line, first, span, coefficients, numPairs, low, high);
        evenPeak = largerMagnitudes (largerMagnitudes (evenPeak, low), high);
        middlePeak = largerMagnitudes (largerMagnitudes (middlePeak, lanesAt<Vector> (middle + first)),
                                       lanesAt<Vector> (middle + first + width));
    }

    HalfBandInterpolator::Peaks peaks { largestLane (evenPeak), largestLane (middlePeak) };

    for (; first < numSamples; ++first)
    {
        peaks.even = std::max (peaks.even, std::abs (sumPairsAt (line, first, span, coefficients, numPairs)));
        peaks.middle = std::max (peaks.middle, std::abs (middle[first]));
    }

    return peaks;
}

void filterBlockPortable (const float* line, int span, const float* coefficients, int numPairs, float* even,
                          int numSamples) noexcept
{
    filterBlock<Lanes> (line, span, coefficients, numPairs, even, numSamples);
}

HalfBandInterpolator::Peaks peakOfBlockPortable (const float* line, int span, const float* coefficients, int numPairs,
                                                 int numSamples) noexcept
{
    return peakOfBlock<Lanes> (line, span, coefficients, numPairs, numSamples);
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
 #define PARLEX_HAS_X86_FILTER_LOOPS 1

/** Eight lanes to a register, and each multiply and add fused into one FMA with a single
    rounding: its sums can differ from the portable build's in the last bits, far inside the
    meter's tolerance. */
__attribute__ ((target ("avx2,fma"))) void filterBlockAvx2Fma (const float* line, int span, const float* coefficients,
                                                               int numPairs, float* even, int numSamples) noexcept
{
    filterBlock<Lanes> (line, span, coefficients, numPairs, even, numSamples);
}

__attribute__ ((target ("avx2,fma"))) HalfBandInterpolator::Peaks
    peakOfBlockAvx2Fma (const float* line, int span, const float* coefficients, int numPairs, int numSamples) noexcept
{
    return peakOfBlock<Lanes> (line, span, coefficients, numPairs, numSamples);
}

/** Sixteen lanes to a register, with the same fused operations in the same order per output
    as the AVX2 build, so its sums are that build's bit for bit; only the outputs of a short
    block's tail, summed one at a time, may round differently. */
__attribute__ ((target ("avx512f,avx2,fma"))) void filterBlockAvx512 (const float* line, int span,
                                                                      const float* coefficients, int numPairs,
                                                                      float* even, int numSamples) noexcept
{
    filterBlock<WideLanes> (line, span, coefficients, numPairs, even, numSamples);
}

__attribute__ ((target ("avx512f,avx2,fma"))) HalfBandInterpolator::Peaks
    peakOfBlockAvx512 (const float* line, int span, const float* coefficients, int numPairs, int numSamples) noexcept
{
    return peakOfBlock<WideLanes> (line, span, coefficients, numPairs, numSamples);
}
#endif
} // namespace

std::vector<HalfBandInterpolator::FilterLoop> HalfBandInterpolator::getFilterLoopsThisProcessorRuns()
{
    std::vector<FilterLoop> loops { { "Portable", filterBlockPortable, peakOfBlockPortable } };

#if PARLEX_HAS_X86_FILTER_LOOPS
    __builtin_cpu_init();

    if (__builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma"))
    {
        loops.push_back ({ "Avx2Fma", filterBlockAvx2Fma, peakOfBlockAvx2Fma });

        if (__builtin_cpu_supports ("avx512f"))
            loops.push_back ({ "Avx512", filterBlockAvx512, peakOfBlockAvx512 });
    }
#endif

    return loops;
}

HalfBandInterpolator::FilterLoop HalfBandInterpolator::getFastestFilterLoop()
{
    static const auto fastest = getFilterLoopsThisProcessorRuns().back();
    return fastest;
}

void HalfBandInterpolator::appendInput (int channel, const float* input, int numSamples) noexcept
{
    auto* const newest = lines[(size_t) channel].data() + spanLength - 1;

    // x - x is 0 only for finite x: NaN and infinity become silence, in a loop that vectorises.
    for (int i = 0; i < numSamples; ++i)
        newest[i] = input[i] - input[i] == 0.0f ? input[i] : 0.0f;
}

const float* HalfBandInterpolator::appendAndFilter (int channel, const float* input, int numSamples) noexcept
{
    appendInput (channel, input, numSamples);
    filterLoop.run (lines[(size_t) channel].data(), spanLength, pairCoefficients.data(), (int) pairCoefficients.size(),
                    evenOutputs.data(), numSamples);
    return evenOutputs.data();
}

void HalfBandInterpolator::keepHistory (int channel, int numSamples) noexcept
{
    auto* const line = lines[(size_t) channel].data();
    std::copy (line + numSamples, line + numSamples + spanLength - 1, line);
}

void HalfBandInterpolator::process (int channel, const float* input, float* output, int numSamples) noexcept
{
    const auto* even = appendAndFilter (channel, input, numSamples);
    const auto* middle = lines[(size_t) channel].data() + pairCoefficients.size();

    for (int i = 0; i < numSamples; ++i)
    {
        output[2 * i] = even[i];
        output[2 * i + 1] = middle[i] * centreCoefficient;
    }

    keepHistory (channel, numSamples);
}

float HalfBandInterpolator::processToPeak (int channel, const float* input, int numSamples) noexcept
{
    appendInput (channel, input, numSamples);
    const auto peaks = filterLoop.peak (lines[(size_t) channel].data(), spanLength, pairCoefficients.data(),
                                        (int) pairCoefficients.size(), numSamples);
    keepHistory (channel, numSamples);
    return juce::jmax (peaks.even, std::abs (centreCoefficient) * peaks.middle);
}

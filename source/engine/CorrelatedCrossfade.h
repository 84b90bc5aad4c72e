#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <cmath>

/** A crossfade that keeps the power of the sum constant for any correlation of the two
    signals from 0 to 1.

    The classic equal-power law (sin/cos) assumes the signals are unrelated. Two versions of
    one song are nearly identical, and then the same law swells the sum by up to 3 dB in the
    middle of the fade, a cue in a blind test. For signals of equal power and correlation
    rho, the power of a*A + b*B is a^2 + b^2 + 2*rho*a*b. The gains here keep the linear
    fade's ratio b/a = x/(1-x) and scale both so that this power is exactly 1: equal power
    at rho = 0, equal gain (linear) at rho = 1. After M. Fink, M. Holters and U. Zoelzer,
    "Signal-matched power-complementary cross-fading and dry-wet mixing", Proc. DAFx-16,
    Brno, 2016. Correlations below 0 are taken as 0, which never boosts the sum by more
    than the equal-power law.

    The correlation is followed sample by sample over the last 50 ms of both signals, so it
    is the correlation of what is being faded. Audio thread only; no allocation.
*/
class CorrelatedCrossfade
{
public:
    struct Gains
    {
        float a = 1.0f;
        float b = 0.0f;
    };

    /** The gains at fade position x (0: only A, 1: only B) for a correlation. */
    static Gains gainsAt (float x, float correlation) noexcept
    {
        const auto rho = juce::jlimit (0.0f, 1.0f, correlation);
        const auto a = 1.0f - x;
        const auto b = x;
        const auto scale = 1.0f / std::sqrt (a * a + b * b + 2.0f * rho * a * b);
        return { a * scale, b * scale };
    }

    /** Sets the 50 ms window for the rate and forgets what was measured. */
    void prepare (double sampleRate) noexcept
    {
        const auto perSample = std::exp (-1.0 / (juce::jmax (1.0, sampleRate) * windowSeconds));
        decay = (float) perSample;

        for (int j = 0; j < chunkSize; ++j)
            weightsToChunkEnd[(size_t) j] = (float) std::pow (perSample, chunkSize - 1 - j);

        sumAB = sumAA = sumBB = 0.0f;
    }

    /** Adds one stereo frame of each signal to the measurement. */
    void measure (const float* a, const float* b) noexcept
    {
        sumAB = decay * sumAB + (a[0] * b[0] + a[1] * b[1]);
        sumAA = decay * sumAA + (a[0] * a[0] + a[1] * a[1]);
        sumBB = decay * sumBB + (b[0] * b[0] + b[1] * b[1]);
        restartIfAbsurd();
    }

    /** Adds a block of both signals, as measure() does frame by frame: each chunk's products
        weighted by the window's decay to the chunk's end, in sums the compiler vectorises,
        so that a block at rest costs a fraction of the sample-by-sample sums. */
    void measureBlock (const float* aLeft, const float* aRight, const float* bLeft, const float* bRight,
                       int numSamples) noexcept
    {
        for (int done = 0; done < numSamples;)
        {
            const auto count = juce::jmin (chunkSize, numSamples - done);
            const auto* weights = weightsToChunkEnd.data() + (chunkSize - count);
            const auto carried = weights[0] * decay;
            constexpr int lanes = 8;
            float ab[lanes] {}, aa[lanes] {}, bb[lanes] {};
            int i = 0;

            for (; i + lanes <= count; i += lanes)
                for (int k = 0; k < lanes; ++k)
                    accumulate (ab[k], aa[k], bb[k], weights[i + k], aLeft[done + i + k], aRight[done + i + k],
                                bLeft[done + i + k], bRight[done + i + k]);

            for (; i < count; ++i)
                accumulate (ab[0], aa[0], bb[0], weights[i], aLeft[done + i], aRight[done + i], bLeft[done + i],
                            bRight[done + i]);

            sumAB = carried * sumAB + sumOf (ab);
            sumAA = carried * sumAA + sumOf (aa);
            sumBB = carried * sumBB + sumOf (bb);
            done += count;
        }

        restartIfAbsurd();
    }

    /** The normalised correlation of the last 50 ms; 0 while either signal is silent. */
    float getCorrelation() const noexcept
    {
        const auto energy = (double) sumAA * (double) sumBB;
        return energy > 1.0e-20 ? (float) juce::jlimit (-1.0, 1.0, (double) sumAB / std::sqrt (energy)) : 0.0f;
    }

private:
    static void accumulate (float& ab, float& aa, float& bb, float weight, float aL, float aR, float bL, float bR) noexcept
    {
        ab += weight * (aL * bL + aR * bR);
        aa += weight * (aL * aL + aR * aR);
        bb += weight * (bL * bL + bR * bR);
    }

    template <size_t lanes>
    static float sumOf (const float (&partial)[lanes]) noexcept
    {
        auto sum = 0.0f;

        for (const auto value : partial)
            sum += value;

        return sum;
    }

    void restartIfAbsurd() noexcept
    {
        // An absurd host sample would otherwise hold the sums at infinity, or above anything
        // music reaches for seconds; the measurement starts again from what follows.
        if (! (std::abs (sumAB) <= largestSum && sumAA <= largestSum && sumBB <= largestSum))
            sumAB = sumAA = sumBB = 0.0f;
    }

    static constexpr double windowSeconds = 0.05;
    static constexpr int chunkSize = 64;

    /** Far above the sums of any audio (full scale gives about 5000), far below a float's range. */
    static constexpr float largestSum = 1.0e30f;

    float decay = 0.0f;
    float sumAB = 0.0f, sumAA = 0.0f, sumBB = 0.0f;

    /** decay^(chunkSize - 1 - j): how much of sample j of a chunk is left at its end. */
    std::array<float, chunkSize> weightsToChunkEnd {};
};

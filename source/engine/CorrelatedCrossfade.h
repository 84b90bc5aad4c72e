#pragma once

#include <juce_core/juce_core.h>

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
        decay = (float) std::exp (-1.0 / (juce::jmax (1.0, sampleRate) * windowSeconds));
        sumAB = sumAA = sumBB = 0.0f;
    }

    /** Adds one stereo frame of each signal to the measurement. */
    void measure (const float* a, const float* b) noexcept
    {
        sumAB = decay * sumAB + (a[0] * b[0] + a[1] * b[1]);
        sumAA = decay * sumAA + (a[0] * a[0] + a[1] * a[1]);
        sumBB = decay * sumBB + (b[0] * b[0] + b[1] * b[1]);

        // An absurd host sample would otherwise hold the sums at infinity, or above anything
        // music reaches for seconds; the measurement starts again from what follows.
        if (! (std::abs (sumAB) <= largestSum && sumAA <= largestSum && sumBB <= largestSum))
            sumAB = sumAA = sumBB = 0.0f;
    }

    /** The normalised correlation of the last 50 ms; 0 while either signal is silent. */
    float getCorrelation() const noexcept
    {
        const auto energy = (double) sumAA * (double) sumBB;
        return energy > 1.0e-20 ? (float) juce::jlimit (-1.0, 1.0, (double) sumAB / std::sqrt (energy)) : 0.0f;
    }

private:
    static constexpr double windowSeconds = 0.05;

    /** Far above the sums of any audio (full scale gives about 5000), far below a float's range. */
    static constexpr float largestSum = 1.0e30f;

    float decay = 0.0f;
    float sumAB = 0.0f, sumAA = 0.0f, sumBB = 0.0f;
};

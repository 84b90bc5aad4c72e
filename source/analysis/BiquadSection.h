#pragma once

#include <array>

/** One second-order section, a0 normalised to 1, run in transposed direct form II in double:
    the K-weighting's and the match curve's sections alike. */
struct BiquadSection
{
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;

    /** Its power gain |H|^2 at a frequency, given the cosines of its angle and of twice it. */
    double powerGainAt (double cosine, double cosineOfTwice) const noexcept
    {
        const auto numerator = b0 * b0 + b1 * b1 + b2 * b2 + 2.0 * (b0 * b1 + b1 * b2) * cosine
                               + 2.0 * b0 * b2 * cosineOfTwice;
        const auto denominator = 1.0 + a1 * a1 + a2 * a2 + 2.0 * (a1 + a1 * a2) * cosine + 2.0 * a2 * cosineOfTwice;
        return numerator / denominator;
    }

    /** A pair of channels' states: s1 and s2 of the left, then of the right. */
    using StereoState = std::array<double, 4>;

    /** Filters two channels in place, side by side, so that neither waits on the other. */
    void runStereo (double* left, double* right, int numSamples, StereoState& state) const noexcept
    {
        auto s1 = Pair { state[0], state[2] }, s2 = Pair { state[1], state[3] };

        for (int i = 0; i < numSamples; ++i)
        {
            const auto y = step (Pair { left[i], right[i] }, s1, s2);
            left[i] = y[0];
            right[i] = y[1];
        }

        state = { s1[0], s2[0], s1[1], s2[1] };
    }

    /** Filters two channels in place through two sections in cascade, the second a sample
        behind the first, so that their recursions run side by side rather than in turn. */
    static void runStereoPair (const BiquadSection& first, const BiquadSection& second, double* left, double* right,
                               int numSamples, StereoState& firstState, StereoState& secondState) noexcept
    {
        if (numSamples <= 0)
            return;

        auto f1 = Pair { firstState[0], firstState[2] }, f2 = Pair { firstState[1], firstState[3] };
        auto t1 = Pair { secondState[0], secondState[2] }, t2 = Pair { secondState[1], secondState[3] };
        auto held = first.step (Pair { left[0], right[0] }, f1, f2);

        for (int i = 1; i < numSamples; ++i)
        {
            const auto next = first.step (Pair { left[i], right[i] }, f1, f2);
            const auto y = second.step (held, t1, t2);
            left[i - 1] = y[0];
            right[i - 1] = y[1];
            held = next;
        }

        const auto last = second.step (held, t1, t2);
        left[numSamples - 1] = last[0];
        right[numSamples - 1] = last[1];
        firstState = { f1[0], f2[0], f1[1], f2[1] };
        secondState = { t1[0], t2[0], t1[1], t2[1] };
    }

private:
    /** Left and right in one vector: the channels share the coefficients. */
    typedef double Pair __attribute__ ((vector_size (16)));

    Pair step (Pair x, Pair& s1, Pair& s2) const noexcept
    {
        const auto y = b0 * x + s1;
        s1 = b1 * x - a1 * y + s2;
        s2 = b2 * x - a2 * y;
        return y;
    }
};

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
        auto l1 = state[0], l2 = state[1], r1 = state[2], r2 = state[3];

        for (int i = 0; i < numSamples; ++i)
        {
            const auto xl = left[i], xr = right[i];
            const auto yl = b0 * xl + l1;
            const auto yr = b0 * xr + r1;
            l1 = b1 * xl - a1 * yl + l2;
            r1 = b1 * xr - a1 * yr + r2;
            l2 = b2 * xl - a2 * yl;
            r2 = b2 * xr - a2 * yr;
            left[i] = yl;
            right[i] = yr;
        }

        state = { l1, l2, r1, r2 };
    }
};

#pragma once

#include "analysis/FractionalDelay.h"

#include <cstddef>
#include <vector>

/** The peak of a cross-correlation between two of its lags.

    Two band-limited signals have a band-limited correlation, so the correlation at a place
    between two lags is the one read there by the same windowed sinc that reads a signal
    between its samples (FractionalDelay): sliding the reference by a fraction and summing
    the products again gives the same figure, at a hundredth of the cost.

    The peak sought is that of the correlation normalised by the energy of the reference
    under the window at each lag: the least-squares place. The bare sum of products leans
    toward the lags where louder music slides into the window, by as much as a hundredth of
    a sample over a second of music, which is ten decibels of a null. Plain C++ on any
    thread but the audio thread.
*/
struct CorrelationPeak
{
    /** Lags each side of a place that reading the correlation there needs. */
    static constexpr int reach = FractionalDelay::halfLength + 2;

    /** sum_i mix[i] * span[i + k], for every k from 0 to span.size() - length. */
    static std::vector<double> products (const float* mix, size_t length, const std::vector<float>& span);

    /** sum_i span[i + k]^2 over the same windows as products. */
    static std::vector<double> energies (size_t length, const std::vector<float>& span);

    /** The index of the product largest in size from first to last. */
    static size_t largest (const std::vector<double>& products, size_t first, size_t last);

    struct Peak
    {
        /** How far past the centre lag the peak lies, -1 to 1. */
        double place = 0.0;

        /** The sum of products there: negative for a reference upside down. */
        double product = 0.0;

        /** The reference's energy under the window there. */
        double energy = 0.0;
    };

    /** The place within a lag of centre, which lies at least reach from either end of
        products and energies, where the normalised correlation peaks in size, by golden
        section (it is smooth and single there). */
    static Peak refine (const std::vector<double>& products, const std::vector<double>& energies, size_t centre);
};

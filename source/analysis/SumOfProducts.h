#pragma once

#include "analysis/FourDoubles.h"

#include <cstddef>

/** The sum of a[i] * b[i] over count elements, formed in double precision.

    A single running sum waits a whole addition for every product: a 96-tap read or an
    8192-sample frame would be bound by that latency alone. Eight partial sums run side by
    side instead, in vector registers, and are added at the end. The result differs from a
    single running sum only by the rounding of the last few bits of a double. Elements may be
    float or double.
*/
template <typename A, typename B>
double sumOfProducts (const A* a, const B* b, std::size_t count) noexcept
{
    constexpr std::size_t lanes = 8;
    const auto whole = count - count % lanes;
    FourDoubles low {}, high {};

    for (std::size_t i = 0; i < whole; i += lanes)
    {
        low += fourDoublesAt (a + i) * fourDoublesAt (b + i);
        high += fourDoublesAt (a + i + 4) * fourDoublesAt (b + i + 4);
    }

    double partial[lanes] { low[0], low[1], low[2], low[3], high[0], high[1], high[2], high[3] };

    for (std::size_t lane = 0; whole + lane < count; ++lane)
        partial[lane] += (double) a[whole + lane] * (double) b[whole + lane];

    auto sum = 0.0;

    for (const auto value : partial)
        sum += value;

    return sum;
}

/** The sum of x[i]² over count elements, formed as sumOfProducts does. */
template <typename T>
double sumOfSquares (const T* x, std::size_t count) noexcept
{
    return sumOfProducts (x, x, count);
}

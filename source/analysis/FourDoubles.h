#pragma once

#include <cstring>

/** Four doubles added and multiplied as one: two SSE registers, or one AVX register. Sums kept
    in these stay in registers, where an array of partial sums may not (a sanitized build
    checks every access to one). */
using FourDoubles = double __attribute__ ((vector_size (32)));

// The helpers are always inlined, so no vector crosses a call and the calling convention
// GCC warns about never applies; the warning stays off in the files that use them, as it is
// given where they are called.
#if defined(__GNUC__) && ! defined(__clang__)
 #pragma GCC diagnostic ignored "-Wpsabi"
#endif

/** Four floats from any address, as doubles: a copy makes an unaligned vector load defined. */
inline __attribute__ ((always_inline)) FourDoubles fourDoublesAt (const float* source) noexcept
{
    using FourFloats = float __attribute__ ((vector_size (16)));
    FourFloats floats;
    std::memcpy (&floats, source, sizeof (floats));
    return __builtin_convertvector (floats, FourDoubles);
}

/** Four doubles from any address. */
inline __attribute__ ((always_inline)) FourDoubles fourDoublesAt (const double* source) noexcept
{
    FourDoubles doubles;
    std::memcpy (&doubles, source, sizeof (doubles));
    return doubles;
}

/** The four lanes added up, the first two and the last two first. */
inline __attribute__ ((always_inline)) double sumOfLanes (const FourDoubles& lanes) noexcept
{
    return (lanes[0] + lanes[1]) + (lanes[2] + lanes[3]);
}

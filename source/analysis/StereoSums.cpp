#include "analysis/StereoSums.h"

#include <cmath>
#include <cstring>

namespace
{
/** Four doubles added and multiplied as one (two SSE registers, or one AVX register). */
using Doubles = double __attribute__ ((vector_size (32)));
using Floats = float __attribute__ ((vector_size (16)));

// The helpers are always inlined, so no vector crosses a call and the calling convention
// GCC warns about never applies.
#if defined(__GNUC__) && ! defined(__clang__)
 #pragma GCC diagnostic ignored "-Wpsabi"
#endif

inline __attribute__ ((always_inline)) Doubles doublesAt (const float* source) noexcept
{
    Floats floats;
    std::memcpy (&floats, source, sizeof (floats));
    return __builtin_convertvector (floats, Doubles);
}

inline __attribute__ ((always_inline)) double sumOfLanes (const Doubles& lanes) noexcept
{
    return (lanes[0] + lanes[1]) + (lanes[2] + lanes[3]);
}
} // namespace

void StereoSums::addBlock (const float* left, const float* right, int numSamples) noexcept
{
    constexpr int lanes = 4;
    Doubles ll {}, rr {}, lr {}, mm {}, ss {};
    const auto whole = numSamples - numSamples % lanes;

    for (int i = 0; i < whole; i += lanes)
    {
        auto l = doublesAt (left + i);
        auto r = doublesAt (right + i);

        // A near-silent pair adds nothing, as add() skips it: both its samples count as 0.
        const auto kept = l * l + r * r > minimumPower;
        l = (Doubles) ((decltype (kept)) l & kept);
        r = (Doubles) ((decltype (kept)) r & kept);

        addProducts (l, r, ll, rr, lr, mm, ss);
    }

    leftSquares += sumOfLanes (ll);
    rightSquares += sumOfLanes (rr);
    products += sumOfLanes (lr);
    midSquares += sumOfLanes (mm);
    sideSquares += sumOfLanes (ss);

    for (int i = whole; i < numSamples; ++i)
        add (left[i], right[i]);
}

float StereoSums::correlationOf() const noexcept
{
    if (leftSquares > 0.0 && rightSquares > 0.0)
        return (float) (products / std::sqrt (leftSquares * rightSquares));

    return 1.0f;
}

float StereoSums::widthPercentOf() const noexcept
{
    const auto total = midSquares + sideSquares;

    if (total > 0.0)
        return (float) (100.0 * sideSquares / total);

    return 0.0f;
}

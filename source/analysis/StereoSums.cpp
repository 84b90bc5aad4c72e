/*
 * Accumulates the power sums of a stereo signal four pairs at a time and derives correlation and
 * width from them. addBlock() gathers sums per lane, folds them into the members, and hands the
 * last numSamples % 4 pairs to add().
 */
#include "analysis/StereoSums.h"

#include "analysis/FourDoubles.h"

#include <cmath>

void StereoSums::addBlock (const float* left, const float* right, int numSamples) noexcept
{
    constexpr int lanes = 4;
    FourDoubles ll {}, rr {}, lr {}, mm {}, ss {};
    const auto whole = numSamples - numSamples % lanes;

    for (int i = 0; i < whole; i += lanes)
    {
        auto l = fourDoublesAt (left + i);
        auto r = fourDoublesAt (right + i);

        // A near-silent pair adds nothing, as add() skips it: both its samples count as 0.
        const auto kept = l * l + r * r > minimumPower;
        // The comparison gives all-one or all-zero bits per lane, so the AND keeps a sample
        // unchanged or turns it into 0.0.
        l = (FourDoubles) ((decltype (kept)) l & kept);
        r = (FourDoubles) ((decltype (kept)) r & kept);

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

    // A signal in one channel only has equal mid and side power and reads 50 %.
    if (total > 0.0)
        return (float) (100.0 * sideSquares / total);

    return 0.0f;
}

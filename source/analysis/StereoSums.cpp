#include "analysis/StereoSums.h"

#include <cmath>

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

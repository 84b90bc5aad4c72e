#include "analysis/AbxResult.h"

#include <algorithm>
#include <cmath>

namespace AbxResult
{
namespace
{
constexpr int trialsBeforeVerdict = 8;
constexpr double significance = 0.05;
} // namespace

double probabilityByGuessing (int correct, int trials)
{
    const auto n = (double) trials;
    double p = 0.0;

    for (int k = std::max (correct, 0); k <= trials; ++k)
        p += std::exp (std::lgamma (n + 1.0) - std::lgamma (k + 1.0) - std::lgamma (n - k + 1.0) - n * std::log (2.0));

    return std::min (p, 1.0);
}

Verdict verdictOf (int correct, int trials)
{
    if (trials == 0)
        return Verdict::noAnswers;

    if (trials < trialsBeforeVerdict)
        return Verdict::needsMoreAnswers;

    return probabilityByGuessing (correct, trials) < significance ? Verdict::audible : Verdict::notAudible;
}
} // namespace AbxResult

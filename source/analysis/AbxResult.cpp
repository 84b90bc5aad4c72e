#include "analysis/AbxResult.h"

#include <algorithm>
#include <cmath>

namespace AbxResult
{
namespace
{
constexpr int trialsBeforeVerdict = 8;
constexpr double significance = 0.05;

double logBinomial (int n, int k)
{
    return std::lgamma (n + 1.0) - std::lgamma (k + 1.0) - std::lgamma (n - k + 1.0);
}
} // namespace

double probabilityByGuessing (int correct, int trials)
{
    const auto n = (double) trials;
    double p = 0.0;

    for (int k = std::max (correct, 0); k <= trials; ++k)
        p += std::exp (logBinomial (trials, k) - n * std::log (2.0));

    return std::min (p, 1.0);
}

double evidenceAgainstGuessing (int correct, int trials)
{
    if (trials <= 0)
        return 1.0;

    // With a uniform prior (density 2) on [1/2, 1] the mixture is
    //   2^(n+1) * integral from 1/2 to 1 of t^k (1-t)^(n-k) dt
    //   = 2^(n+1) * B(k+1, n-k+1) * P(Binomial(n+1, 1/2) <= k)
    //   = B(k+1, n-k+1) * sum for j <= k of C(n+1, j),
    // summed term by term so that no tail is taken as one minus its complement.
    const auto k = std::clamp (correct, 0, trials);
    const auto logBeta = -std::log (trials + 1.0) - logBinomial (trials, k);
    auto evidence = 0.0;

    for (int j = 0; j <= k; ++j)
        evidence += std::exp (logBeta + logBinomial (trials + 1, j));

    return evidence;
}

Verdict verdictOf (int correct, int trials)
{
    if (trials == 0)
        return Verdict::noAnswers;

    if (trials < trialsBeforeVerdict)
        return Verdict::needsMoreAnswers;

    return evidenceAgainstGuessing (correct, trials) >= 1.0 / significance ? Verdict::audible : Verdict::notAudible;
}
} // namespace AbxResult

#include "analysis/AbxResult.h"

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

juce::String text (int correct, int trials)
{
    if (trials == 0)
        return juce::String::fromUTF8 ("Escucha A, B y X\ny decidi que es X");

    const auto p = probabilityByGuessing (correct, trials);
    const auto verdict = trials < trialsBeforeVerdict ? "faltan intentos (10+)"
                         : p < significance           ? "SE NOTA (p<0.05)"
                                                      : "no se distingue";

    return juce::String (correct) + "/" + juce::String (trials) + "  p=" + juce::String (p, 3) + "\n" + verdict;
}
} // namespace AbxResult

/*
 * Snaps values that would round to zero before formatting, so -0.04 at one decimal gives "0.0"
 * without a sign.
 */
#include "ui/FormatMetric.h"

#include <cmath>

juce::String formatMetric (float value, int decimals, bool showPlus)
{
    if (std::abs (value) < 0.5f * std::pow (10.0f, (float) -decimals))
        value = 0.0f;

    auto text = decimals > 0 ? juce::String (value, decimals) : juce::String (juce::roundToInt (value));
    if (showPlus && value > 0.0f)
        text = "+" + text;

    return text;
}

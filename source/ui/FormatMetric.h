#pragma once

#include <juce_core/juce_core.h>

/** A measurement as text with a fixed number of decimals; with showPlus a positive value
    gets a leading "+". Values that round to zero print as zero, without a sign: never as
    "-0.0" or "+-0.0". */
juce::String formatMetric (double value, int decimals, bool showPlus);

#pragma once

#include <juce_core/juce_core.h>

/** A measurement as text with a fixed number of decimals; with showPlus a positive value
    gets a leading "+". Values that would round to zero print as zero, never as "-0.0". */
juce::String formatMetric (float value, int decimals, bool showPlus);

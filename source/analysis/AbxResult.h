#pragma once

#include <juce_core/juce_core.h>

/** The statistics of the ABX blind test shown to the user. */
namespace AbxResult
{
/** Probability of at least `correct` right answers in `trials` by pure guessing (one-sided
    exact binomial test), at most 1. */
double probabilityByGuessing (int correct, int trials);

/** The result label: the instruction before the first answer, then the score, the
    probability with three decimals and the verdict (shown from the eighth answer). */
juce::String text (int correct, int trials);
} // namespace AbxResult

#pragma once

/** The statistics of the ABX blind test. */
namespace AbxResult
{
/** Probability of at least `correct` right answers in `trials` by pure guessing (one-sided
    exact binomial test), at most 1. */
double probabilityByGuessing (int correct, int trials);

/** What the answers so far say. */
enum class Verdict
{
    noAnswers,        ///< nothing answered yet
    needsMoreAnswers, ///< fewer than eight answers
    audible,          ///< guessing would score this well less than 5 % of the time
    notAudible        ///< the score is within what guessing gives
};

Verdict verdictOf (int correct, int trials);
} // namespace AbxResult

#pragma once

/** The statistics of the ABX blind test. */
namespace AbxResult
{
/** Probability of at least `correct` right answers in `trials` by pure guessing (one-sided
    exact binomial test), at most 1. */
double probabilityByGuessing (int correct, int trials);

/** How much more likely the score is for a listener who hears a difference than for one who
    guesses: the likelihood of the answers averaged over a hit rate drawn uniformly from one
    half to one, divided by their likelihood at one half. */
double evidenceAgainstGuessing (int correct, int trials);

/** What the answers so far say. */
enum class Verdict
{
    noAnswers,        ///< nothing answered yet
    needsMoreAnswers, ///< fewer than eight answers
    audible,          ///< the evidence against guessing reached 1 / 0.05, whenever the listener stops
    notAudible        ///< the score is within what guessing gives
};

/** "audible" once evidenceAgainstGuessing reaches 20.

    Testing the binomial p again after every answer lets a guesser who stops at the first
    p < 0.05 reach it far more often than 5 % of the time. The evidence is a mixture
    likelihood ratio, which under guessing is a non-negative martingale starting at 1, so by
    Ville's inequality it ever reaches 1/alpha with probability at most alpha, however the
    listener chooses when to stop (H. Robbins, "Statistical methods related to the law of
    the iterated logarithm", Ann. Math. Statist. 41, 1970; Ramdas et al., "Game-theoretic
    statistics and safe anytime-valid inference", Statist. Sci. 38, 2023). */
Verdict verdictOf (int correct, int trials);
} // namespace AbxResult

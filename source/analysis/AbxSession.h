#pragma once

#include <juce_core/juce_core.h>

#include <atomic>

/** The ABX blind test: what the listener has picked to hear, which side the hidden X is,
    and the score so far.

    The message thread picks and answers; the audio thread asks only whether B is heard.
*/
class AbxSession
{
public:
    /** What the listener hears in the blind test. */
    enum Choice
    {
        a = 0,
        b = 1,
        x = 2
    };

    /** Starts with no answers and a hidden X drawn at random. */
    AbxSession();

    /** Picks what is heard. Any thread. */
    void select (Choice choice) noexcept { selection = choice; }
    Choice getSelection() const noexcept { return (Choice) selection.load(); }

    /** Whether the hidden X is B this time. */
    bool isXB() const noexcept { return xIsB.load(); }

    int getCorrect() const noexcept { return correct.load(); }
    int getTrials() const noexcept { return trials.load(); }

    /** Whether B is heard: B picked, or X picked while X is B. Audio thread. */
    bool isBHeard() const noexcept;

    /** Forgets every answer and draws a new X. Message thread. */
    void reset();

    /** Scores an answer ("X is B" when answerIsB) and draws a new X. Message thread. */
    void answer (bool answerIsB);

private:
    std::atomic<int> selection { a };
    std::atomic<bool> xIsB { false };
    std::atomic<int> correct { 0 };
    std::atomic<int> trials { 0 };
    juce::Random random;

    JUCE_DECLARE_NON_COPYABLE (AbxSession)
};

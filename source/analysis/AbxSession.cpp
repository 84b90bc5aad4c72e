/*
 * Scores each answer against the hidden X before drawing the next one, since the redraw overwrites
 * the side the listener was judging.
 */
#include "analysis/AbxSession.h"

AbxSession::AbxSession()
{
    random.setSeedRandomly();
    xIsB = random.nextBool();
}

bool AbxSession::isBHeard() const noexcept
{
    const auto choice = getSelection();
    return choice == b || (choice == x && isXB());
}

void AbxSession::reset()
{
    correct = 0;
    trials = 0;
    xIsB = random.nextBool();
}

void AbxSession::answer (bool answerIsB)
{
    ++trials;

    if (answerIsB == xIsB.load())
        ++correct;

    xIsB = random.nextBool();
}

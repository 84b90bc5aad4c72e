/*
 * Runs the host test binary, keeping JUCE's GUI side initialised until every test has finished.
 */
#include "support/XErrorTolerance.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

int main (int argc, char** argv)
{
    tolerateMissingWindowManagerAtoms();
    ::testing::InitGoogleTest (&argc, argv);

    const juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}

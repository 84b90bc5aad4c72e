#include "support/XErrorTolerance.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

namespace
{
/** Keeps JUCE's message manager and singletons alive for the whole test run. */
class JuceTestEnvironment final : public ::testing::Environment
{
public:
    void SetUp() override
    {
        tolerateMissingWindowManagerAtoms();
        juce = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
    }
    void TearDown() override { juce.reset(); }

private:
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> juce;
};

[[maybe_unused]] const auto* const environment = ::testing::AddGlobalTestEnvironment (new JuceTestEnvironment());
} // namespace

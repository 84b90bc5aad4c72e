#pragma once

#include "references/ReferenceTrack.h"

#include <juce_core/juce_core.h>

#include <memory>
#include <optional>

/** A file named on the command line, decoded and measured as a slot holds it, at a rate
    (its own when none is given); nothing after a file error naming the command. */
std::shared_ptr<ReferenceTrack> loadTrackForCommand (const juce::String& commandName, const juce::String& argument,
                                                     std::optional<double> rate);

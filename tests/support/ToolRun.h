#pragma once

#include <juce_core/juce_core.h>

/** One run of the built command-line tool. */
struct ToolRun
{
    juce::String output;
    int exitCode = -1;

    /** Runs `parlex` with the arguments; output holds its stdout, followed by stderr when asked. */
    static ToolRun of (const juce::StringArray& arguments, bool withStdErr = false);
};

/** The keys of a parsed JSON object, in their order. */
juce::StringArray keysOf (const juce::var& object);

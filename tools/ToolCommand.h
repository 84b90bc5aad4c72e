#pragma once

#include <juce_core/juce_core.h>

#include <functional>

/** Exit codes shared by every subcommand of the command-line tool. */
enum ToolExitCode
{
    exitSuccess = 0,
    exitSomeFailed = 1,
    exitUsageError = 2
};

/** One subcommand of the command-line tool: `parlex <name> ...`. */
struct ToolCommand
{
    /** The word that selects the command. */
    juce::String name;

    /** The arguments the command takes, as shown in the usage text. */
    juce::String synopsis;

    /** One line on what the command does. */
    juce::String summary;

    /** Runs the command on the arguments that follow its name; returns a ToolExitCode. */
    std::function<int (const juce::StringArray&)> run;
};

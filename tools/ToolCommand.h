#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <vector>

/** Exit codes shared by every subcommand of the command-line tool. */
enum ToolExitCode
{
    exitSuccess = 0,
    exitSomeFailed = 1,
    exitUsageError = 2
};

/** One option of a subcommand as its help lists it. */
struct ToolOption
{
    /** The option and its value, e.g. "--rate HZ". */
    juce::String name;

    /** What it does, as one paragraph; the help wraps it. */
    juce::String text;
};

/** One subcommand of the command-line tool: `parlex <name> ...`. */
struct ToolCommand
{
    /** The word that selects the command. */
    juce::String name;

    /** The forms of the command line after the command's name, one per synopsis line. */
    juce::StringArray synopses;

    /** One sentence on what the command does. */
    juce::String summary;

    std::vector<ToolOption> options;

    /** What each exit status means. */
    juce::String exitStatus;

    /** Runs the command on the arguments that follow its name (never --help, which the tool
        answers itself); returns a ToolExitCode. */
    std::function<int (const juce::StringArray&)> run;
};

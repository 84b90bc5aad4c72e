#pragma once

#include "references/LoadError.h"

#include <juce_core/juce_core.h>

#include <optional>

/** Why a file named on the command line could not be used: a stable code for scripts and a
    message in the tool's language. */
struct FileProblem
{
    /** One of "standard-input", "missing-file", "not-a-file", "empty-file",
        "unsupported-format", "incomplete", "unreadable". */
    juce::String code;

    juce::String message;

    /** What keeps an argument from being opened at all: "-" (standard input is not read),
        a path that does not exist, or one that is not a regular file. Empty when the file
        is there to be opened. */
    static std::optional<FileProblem> beforeOpening (const juce::String& argument);

    /** The problem behind a failed load of the argument: what beforeOpening finds, or else
        what the plug-in's loader reported. */
    static FileProblem ofFailedLoad (const juce::String& argument, LoadError error);
};

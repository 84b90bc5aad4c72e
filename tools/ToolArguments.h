#pragma once

#include "core/WellFormedUtf8.h"

#include <juce_core/juce_core.h>

#include <cstring>
#include <limits>

/** The arguments after the program's name as text. Every argument must be valid UTF-8: a
    name in another encoding names no file the tool could open, and the framework's strings
    read and write past their ends on malformed sequences. firstInvalid is then its position (from 1),
    otherwise 0, and the arguments are empty. */
inline juce::StringArray argumentsFromCommandLine (int argc, const char* const* argv, int& firstInvalid)
{
    juce::StringArray arguments;
    firstInvalid = 0;

    for (int i = 1; i < argc; ++i)
    {
        const auto length = std::strlen (argv[i]);

        if (length > (size_t) std::numeric_limits<int>::max() || ! isWellFormedUtf8 (argv[i], length))
        {
            firstInvalid = i;
            return {};
        }

        arguments.add (juce::String::fromUTF8 (argv[i], (int) length));
    }

    return arguments;
}

/** A file named on the command line: absolute, or relative to the working folder; an empty
    argument names no file. */
inline juce::File fileFromArgument (const juce::String& argument)
{
    if (argument.isEmpty())
        return {};

    return juce::File::getCurrentWorkingDirectory().getChildFile (argument);
}

#pragma once

#include <juce_core/juce_core.h>

/** A file named on the command line: absolute, or relative to the working folder; an empty
    argument names no file. */
inline juce::File fileFromArgument (const juce::String& argument)
{
    if (argument.isEmpty())
        return {};

    return juce::File::getCurrentWorkingDirectory().getChildFile (argument);
}

/*
 * Turns an unusable file argument into a code and a translated message, judging the path first and
 * the loader's error only when the path holds up.
 */
#include "FileProblem.h"

#include "ToolArguments.h"
#include "ToolMessages.h"
#include "references/AudioFileOpener.h"

using ToolMessages::tr;

std::optional<FileProblem> FileProblem::beforeOpening (const juce::String& argument)
{
    if (argument == "-")
        return FileProblem { "standard-input", tr ("Standard input is not supported; give the name of a file") };

    const auto file = fileFromArgument (argument);

    // Tested before the file's kind, so that a missing path is not called irregular.
    if (! file.exists())
        return FileProblem { "missing-file", tr ("No such file") };

    if (! AudioFileOpener::existsAsRegularFile (file))
        return FileProblem { "not-a-file", tr ("Not a regular file") };

    return std::nullopt;
}

FileProblem FileProblem::ofFailedLoad (const juce::String& argument, LoadError error)
{
    // A file removed since the load is reported as missing, whatever the loader said.
    if (auto problem = beforeOpening (argument))
        return *problem;

    if (error == LoadError::unsupportedFormat)
        return { "unsupported-format", tr ("Unsupported format") };

    if (error == LoadError::emptyFile)
        return { "empty-file", tr ("Empty file") };

    // The file was there a moment ago, or reading it stopped short.
    return { "unreadable", tr ("cannot read the file") };
}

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

    if (! file.exists())
        return FileProblem { "missing-file", ToolMessages::fromPlugin (AudioFileOpener::missingFileMessage()) };

    if (! AudioFileOpener::existsAsRegularFile (file))
        return FileProblem { "not-a-file", tr ("Not a regular file") };

    return std::nullopt;
}

FileProblem FileProblem::ofFailedLoad (const juce::String& argument, const juce::String& pluginError)
{
    if (auto problem = beforeOpening (argument))
        return *problem;

    if (pluginError == AudioFileOpener::unsupportedFormatMessage())
        return { "unsupported-format", ToolMessages::fromPlugin (pluginError) };

    if (pluginError == AudioFileOpener::missingFileMessage())
        return { "unreadable", tr ("cannot read the file") };

    return { "unreadable", ToolMessages::fromPlugin (pluginError) };
}

#include "TrackLoading.h"

#include "FileProblem.h"
#include "ToolArguments.h"
#include "ToolConsole.h"
#include "references/AudioFileOpener.h"

std::shared_ptr<ReferenceTrack> loadTrackForCommand (const juce::String& commandName, const juce::String& argument,
                                                     std::optional<double> rate)
{
    if (const auto problem = FileProblem::beforeOpening (argument))
    {
        ToolConsole::fileError (commandName, argument, problem->message);
        return nullptr;
    }

    const auto file = fileFromArgument (argument);
    auto error = LoadError::none;
    auto sampleRate = rate;

    if (! sampleRate)
        if (const auto reader = AudioFileOpener::open (file, error))
            sampleRate = reader->sampleRate;

    auto track = sampleRate ? ReferenceTrack::load (file, *sampleRate, error, [] { return false; }) : nullptr;

    if (track == nullptr)
        ToolConsole::fileError (commandName, argument, FileProblem::ofFailedLoad (argument, error).message);

    return track;
}

#include "RenderCommand.h"

#include "FloatWavWriter.h"
#include "JsonObjectText.h"
#include "OutputTarget.h"
#include "RenderSession.h"
#include "ReportText.h"
#include "ToolArguments.h"
#include "ToolConsole.h"
#include "ToolMessages.h"
#include "core/ParameterIds.h"
#include "references/AudioFileOpener.h"
#include "references/ReferenceTrack.h"

#include <iostream>

using ToolMessages::tr;

namespace
{
const char* const commandName = "render";

/** The loudness and true peak of the file the render wrote, measured as a reference. */
struct WrittenFileLevels
{
    // Both levels keep this placeholder when the written file cannot be loaded again.
    float integratedLufs = OrvimolParlexProcessor::noLevelDb;
    float truePeakDb = OrvimolParlexProcessor::noLevelDb;
};

/** The inputs a render reads, which its output must not be. */
std::vector<OutputTarget::Input> inputsOf (const RenderOptions& options)
{
    std::vector<OutputTarget::Input> inputs { { "--mix", options.mixPath } };

    for (const auto& reference : options.referencePaths)
        inputs.push_back ({ "--ref " + reference, reference });

    return inputs;
}

/** The value the options give a parameter; empty when they leave it alone. */
std::optional<float> namedValue (const RenderOptions& options, const juce::String& parameterId)
{
    std::optional<float> value;

    // Runs to the end on purpose: if a parameter is listed more than once, the last value counts.
    for (const auto& parameter : options.parameters)
        if (parameter.parameterId == parameterId)
            value = parameter.value;

    return value;
}

/** Warns when the slot heard as B, or side A, names a slot without a reference: the render
    then plays nothing there, which is rarely what was meant. B only counts when it is named
    or listened to. */
void warnAboutEmptySlots (const RenderOptions& options)
{
    // References fill the slots from 1 without gaps, so a slot is empty exactly when its number
    // exceeds this count.
    const auto loaded = options.referencePaths.size();
    const auto slotB = namedValue (options, ParameterIds::slot);
    // The switch is stored as a float, so anything above one half counts as on; unnamed, it is
    // off.
    const auto listensToB = namedValue (options, ParameterIds::refActive).value_or (0.0f) > 0.5f;
    // B is slot 1 unless named. Listening to B with no reference gives 1 > 0 and warns, while a
    // render that mentions neither B nor a slot stays quiet.
    const auto slotNumberB = (int) slotB.value_or (1.0f);

    if ((slotB || listensToB) && slotNumberB > loaded)
        ToolConsole::fileWarning (
            commandName, options.mixPath,
            tr ("slot %1, heard as B, is empty: B plays nothing", { juce::String (slotNumberB) }));

    // Zero stands for the host's track, which is also the default and can never exceed the count.
    const auto slotA = (int) namedValue (options, ParameterIds::sourceA).value_or (0.0f);

    if (slotA > loaded)
        ToolConsole::fileWarning (commandName, options.mixPath,
                                  tr ("slot %1, side A, is empty: side A plays nothing", { juce::String (slotA) }));
}

// Reads the file back instead of using the session's figures, so the levels describe what was
// really stored. Loading at the render's own rate avoids a conversion that could shift the peaks.
WrittenFileLevels measureWrittenFile (const juce::File& file, double sampleRate)
{
    auto error = LoadError::none;
    const auto track = ReferenceTrack::load (file, sampleRate, error, [] { return false; });
    WrittenFileLevels levels;

    if (track != nullptr)
    {
        levels.integratedLufs = track->integratedLufs;
        levels.truePeakDb = track->truePeakDb;
    }

    return levels;
}

juce::String toJson (const RenderOutcome& outcome, const WrittenFileLevels& written)
{
    JsonObjectText json;
    ReportText::addLevel (json, "mixIntegratedLufs", outcome.mixIntegratedLufs);
    json.addNumber ("gainDbB", outcome.gainDbB, 3).addNumber ("gainDbA", outcome.gainDbA, 3);
    json.addNumber ("gainDbMix", outcome.gainDbMix, 3);
    json.add ("peakLimited", outcome.peakLimited);
    ReportText::addLevel (json, "lastBlockPeakDb", outcome.outputPeakDb);
    ReportText::addLevel (json, "outputPeakDb", outcome.outputMaxPeakDb);
    ReportText::addLevel (json, "outputIntegratedLufs", written.integratedLufs);
    ReportText::addLevel (json, "outputTruePeakDb", written.truePeakDb);
    json.add ("referencePlaying", outcome.referencePlaying).addNumber ("playheadSeconds", outcome.playheadSeconds, 6);
    return json.toString();
}

juce::String toTextBlock (const juce::String& outPath, const RenderOutcome& outcome, const WrittenFileLevels& written)
{
    return outPath + "\n" +
           ReportText::line ("mix integrated", ReportText::levelText (outcome.mixIntegratedLufs, "LUFS")) +
           ReportText::line ("gain B", ReportText::fixed (outcome.gainDbB, 2) + " dB") +
           ReportText::line ("gain A", ReportText::fixed (outcome.gainDbA, 2) + " dB") +
           ReportText::line ("gain mix", ReportText::fixed (outcome.gainDbMix, 2) + " dB") +
           ReportText::line ("peak limited", outcome.peakLimited ? "yes" : "no") +
           ReportText::line ("last block peak", ReportText::levelText (outcome.outputPeakDb, "dBFS")) +
           ReportText::line ("output peak", ReportText::levelText (outcome.outputMaxPeakDb, "dBFS")) +
           ReportText::line ("output integrated", ReportText::levelText (written.integratedLufs, "LUFS")) +
           ReportText::line ("output true peak", ReportText::levelText (written.truePeakDb, "dBTP")) +
           ReportText::line ("reference playing", outcome.referencePlaying ? "yes" : "no") +
           ReportText::line ("playhead", ReportText::fixed (outcome.playheadSeconds, 3) + " s");
}

/** Why the loop cannot play, when it starts where the reference heard as B has ended. */
juce::String loopBeyondTheReference (RenderSession& session, const RenderOptions& options)
{
    const auto& processor = session.getProcessor();
    const auto track = processor.getTrack (processor.getSlotIndexB());

    if (! options.loop || track == nullptr || options.loop->start < track->lengthSeconds)
        return {};

    return tr ("--loop starts after the end of the reference heard as B (%1 s)",
               { ReportText::fixed (track->lengthSeconds, 3) });
}

// Returns the exit code along with printing the message, so that a caller can report and leave in
// one statement.
int fileError (const juce::String& file, const juce::String& message)
{
    ToolConsole::fileError (commandName, file, message);
    return exitSomeFailed;
}

int runRender (const juce::StringArray& arguments)
{
    juce::String problem;
    const auto options = RenderOptions::parse (arguments, problem);

    if (! options)
        return ToolConsole::usageError (commandName, problem);

    if (const auto refusal = OutputTarget::refusalFor ("--out", options->outPath, inputsOf (*options));
        refusal.isNotEmpty())
        return ToolConsole::usageError (commandName, refusal);

    RenderSession session (*options);

    if (! session.setParameters (problem))
        return ToolConsole::usageError (commandName, problem);

    auto loadError = LoadError::none;
    const auto mix = AudioFileOpener::open (fileFromArgument (options->mixPath), loadError);

    if (mix == nullptr)
        return ToolConsole::loadFailure (commandName, options->mixPath, loadError);

    warnAboutEmptySlots (*options);

    OutputTarget target (options->outPath);
    auto writer = FloatWavWriter::create (target.getFile(), mix->sampleRate, 2);

    if (writer == nullptr)
        return fileError (options->outPath, tr ("cannot create the file"));

    session.prepare (mix->sampleRate, (int) mix->numChannels);
    juce::String failedPath;

    if (! session.loadReferences (failedPath, loadError))
        return ToolConsole::loadFailure (commandName, failedPath, loadError);

    if (const auto refusal = loopBeyondTheReference (session, *options); refusal.isNotEmpty())
        return ToolConsole::usageError (commandName, refusal);

    juce::String error;
    if (! session.render (*mix, writer.get(), mix->lengthInSamples, error))
        return fileError (options->outPath, error);

    // The header is completed when the writer goes.
    writer.reset();
    const auto written = measureWrittenFile (target.getFile(), mix->sampleRate);

    if (! target.commit())
        return fileError (options->outPath, tr ("cannot write the file"));

    // What was written may be standard output itself; the report then goes beside it.
    const auto outcome = session.getOutcome();
    auto& report = target.isStandardOutput() ? std::cerr : std::cout;
    report << (options->json ? toJson (outcome, written) + "\n" : toTextBlock (options->outPath, outcome, written))
           << std::flush;
    return exitSuccess;
}
} // namespace

ToolCommand makeRenderCommand()
{
    return { commandName,
             { "--mix FILE --out FILE [--ref FILE]... [--slot N] [--source-a mix|1..8] [--listen a|b]",
               "--mix FILE --out FILE [--match auto|off] [--match-basis integrated|short-term] [--trim DB] "
               "[--output-trim DB] [--monitor stereo|mono|side] [--band full|low|mid|high] [--bypass]",
               "--mix FILE --out FILE [--platform off|NAME] [--codec SERVICE|CODEC:KBPS]",
               "--mix FILE --out FILE [--loop START:END] [--free-play] [--offline] [--block N] [--json]" },
             "Runs the plug-in over a mix, with references in its slots, and writes what it outputs. The options "
             "of the three lines combine freely.",
             { { "--mix FILE", "the host's track (WAV, AIFF, FLAC, Ogg Vorbis or MP3; mono or stereo)" },
               { "--out FILE", "the plug-in's output: a 32-bit float stereo WAV at the mix's rate and length; "
                               "never one of the input files" },
               { "--ref FILE", "a reference, loaded into the next slot from slot 1 (at most 8)" },
               { "--slot N", "the slot heard as B, 1 to 8 (default 1)" },
               { "--source-a mix|N", "side A: the host's track or slot N (default mix)" },
               { "--listen a|b", "the side heard (default a)" },
               { "--match auto|off", "loudness match of the references (default auto)" },
               { "--match-basis integrated|short-term",
                 "what the match compares: the whole songs, or the last 3 s of each side as they play "
                 "(default integrated)" },
               { "--platform off|NAME", "play each side as a streaming service would (spotify, apple-music, youtube, "
                                        "tidal, amazon-music, deezer; default off); not with --offline" },
               { "--codec SERVICE|CODEC:KBPS", "hear both sides through a service's codec (its key, as for "
                                               "--platform) or through aac, opus, vorbis or mp3 at a bit rate "
                                               "(e.g. aac:256); the output stays in line with the mix" },
               { "--trim DB", "reference trim, -12 to +12 dB (default 0)" },
               { "--output-trim DB", "output trim, -24 to +12 dB (default 0)" },
               { "--monitor stereo|mono|side", "output fold (default stereo)" },
               { "--band full|low|mid|high", "band solo (default full)" },
               { "--bypass", "the plug-in's bypass switch" },
               { "--loop START:END", "loop region of the B slot in seconds; turns the loop on" },
               { "--free-play", "transport stopped, the plug-in's PLAY runs the reference" },
               { "--offline", "render as a non-real-time host does (only the host's track is heard)" },
               { "--block N", "samples per block, 1 to 65536 (default 512)" },
               { "--json", "print the values the plug-in published at the end, the largest peak of the output and "
                           "the written file's loudness and true peak as JSON" } },
             "0 on success, 1 on a file error, 2 on a usage error (nothing is written then).",
             runRender };
}

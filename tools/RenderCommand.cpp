#include "RenderCommand.h"

#include "ToolArguments.h"
#include "references/AudioFileOpener.h"

#include "JsonObjectText.h"
#include "RenderSession.h"
#include "ReportText.h"

#include <iostream>

namespace
{
const char* const synopsis =
    "--mix FILE --out FILE [--ref FILE]... [--slot N] [--source-a mix|1..8] [--listen a|b] [--match auto|off] "
    "[--trim DB] [--monitor stereo|mono|side] [--band full|low|mid|high] [--output-trim DB] [--bypass] "
    "[--loop START:END] [--free-play] [--offline] [--block N] [--json]";

void printUsage (std::ostream& out)
{
    out << "usage: parlex render " << synopsis << "\n"
        << "  --mix FILE                  the host's track (WAV, AIFF, FLAC, Ogg Vorbis or MP3; mono or stereo)\n"
        << "  --out FILE                  the plug-in's output: 32-bit float stereo WAV, the mix's rate and length\n"
        << "  --ref FILE                  a reference, loaded into the next slot from slot 1 (at most 8)\n"
        << "  --slot N                    the slot heard as B, 1 to 8 (default 1)\n"
        << "  --source-a mix|N            side A: the host's track or slot N (default mix)\n"
        << "  --listen a|b                the side heard (default a)\n"
        << "  --match auto|off            loudness match of the references (default auto)\n"
        << "  --trim DB                   reference trim, -12 to +12 dB (default 0)\n"
        << "  --monitor stereo|mono|side  output fold (default stereo)\n"
        << "  --band full|low|mid|high    band solo (default full)\n"
        << "  --output-trim DB            output trim, -24 to +12 dB (default 0)\n"
        << "  --bypass                    the plug-in's bypass switch\n"
        << "  --loop START:END            loop region of the B slot in seconds; turns the loop on\n"
        << "  --free-play                 transport stopped, the plug-in's PLAY runs the reference\n"
        << "  --offline                   render as a non-real-time host does (only the host's track is heard)\n"
        << "  --block N                   samples per block, 1 to 65536 (default 512)\n"
        << "  --json                      print the values the plug-in published at the end as JSON\n"
        << "exit status: 0 on success, 1 on a file error, 2 on a usage error\n";
}

int usageError (const juce::String& problem)
{
    std::cerr << "parlex render: " << problem << "\n";
    printUsage (std::cerr);
    return exitUsageError;
}

int fileError (const juce::String& message)
{
    std::cerr << "parlex render: " << message << "\n";
    return exitSomeFailed;
}

/** A 32-bit float stereo WAV writer on the file, or nullptr when the file cannot be created. */
std::unique_ptr<juce::AudioFormatWriter> createFloatWavWriter (const juce::File& file, double sampleRate)
{
    auto stream = std::make_unique<juce::FileOutputStream> (file);

    if (stream->failedToOpen())
        return nullptr;

    std::unique_ptr<juce::AudioFormatWriter> writer (
        juce::WavAudioFormat().createWriterFor (stream.get(), sampleRate, 2, 32, {}, 0));

    // On success the writer owns the stream.
    if (writer != nullptr)
        stream.release();

    return writer;
}

juce::String toJson (const RenderOutcome& outcome)
{
    JsonObjectText json;
    ReportText::addLevel (json, "mixIntegratedLufs", outcome.mixIntegratedLufs);
    json.addNumber ("gainDbB", outcome.gainDbB, 3).addNumber ("gainDbA", outcome.gainDbA, 3);
    json.add ("peakLimited", outcome.peakLimited);
    ReportText::addLevel (json, "outputPeakDb", outcome.outputPeakDb);
    ReportText::addLevel (json, "outputPeakHoldDb", outcome.outputPeakHoldDb);
    json.add ("referencePlaying", outcome.referencePlaying).addNumber ("playheadSeconds", outcome.playheadSeconds, 6);
    return json.toString();
}

juce::String toTextBlock (const juce::String& outPath, const RenderOutcome& outcome)
{
    return outPath + "\n" +
           ReportText::line ("mix integrated", ReportText::levelText (outcome.mixIntegratedLufs, "LUFS")) +
           ReportText::line ("gain B", juce::String (outcome.gainDbB, 2) + " dB") +
           ReportText::line ("gain A", juce::String (outcome.gainDbA, 2) + " dB") +
           ReportText::line ("peak limited", outcome.peakLimited ? "yes" : "no") +
           ReportText::line ("output peak", ReportText::levelText (outcome.outputPeakDb, "dBFS")) +
           ReportText::line ("output peak hold", ReportText::levelText (outcome.outputPeakHoldDb, "dBFS")) +
           ReportText::line ("reference playing", outcome.referencePlaying ? "yes" : "no") +
           ReportText::line ("playhead", juce::String (outcome.playheadSeconds, 3) + " s");
}

/** Loads the references, renders the whole mix into the writer and finishes the file. */
bool renderInto (RenderSession& session, juce::AudioFormatReader& mix, std::unique_ptr<juce::AudioFormatWriter> writer,
                 juce::String& error)
{
    session.prepare (mix.sampleRate, (int) mix.numChannels);

    if (! session.loadReferences (error) || ! session.render (mix, writer.get(), mix.lengthInSamples, error))
        return false;

    // The header is completed when the writer goes.
    writer.reset();
    return true;
}

int runRender (const juce::StringArray& arguments)
{
    juce::String problem;
    const auto options = RenderOptions::parse (arguments, problem);

    if (! options)
        return usageError (problem);

    if (options->help)
    {
        printUsage (std::cout);
        return exitSuccess;
    }

    RenderSession session (*options);

    if (! session.setParameters (problem))
        return usageError (problem);

    juce::String error;
    const auto mix = AudioFileOpener::open (fileFromArgument (options->mixPath), error);

    if (mix == nullptr)
        return fileError (options->mixPath + ": " + error);

    // Written beside the target and moved over it at the end, so that a failed render leaves
    // no partial file behind and an existing file untouched.
    const juce::TemporaryFile temporary (fileFromArgument (options->outPath));
    auto writer = createFloatWavWriter (temporary.getFile(), mix->sampleRate);

    if (writer == nullptr)
        return fileError (options->outPath + ": cannot create the file");

    if (! renderInto (session, *mix, std::move (writer), error))
        return fileError (error);

    if (! temporary.overwriteTargetFileWithTemporary())
        return fileError (options->outPath + ": cannot write the file");

    const auto outcome = session.getOutcome();
    std::cout << (options->json ? toJson (outcome) + "\n" : toTextBlock (options->outPath, outcome)) << std::flush;
    return exitSuccess;
}
} // namespace

ToolCommand makeRenderCommand()
{
    return { "render", synopsis,
             "runs the plug-in over a mix, with references in its slots, and writes what it outputs", runRender };
}

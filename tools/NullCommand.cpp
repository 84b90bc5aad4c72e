#include "NullCommand.h"

#include "FileProblem.h"
#include "FloatWavWriter.h"
#include "JsonObjectText.h"
#include "OutputTarget.h"
#include "ToolArguments.h"
#include "ToolConsole.h"
#include "ToolMessages.h"
#include "analysis/FractionalDelay.h"
#include "analysis/VersionDrift.h"
#include "analysis/VersionOffset.h"
#include "references/AudioFileOpener.h"
#include "references/ReferenceTrack.h"

#include <cmath>
#include <iostream>
#include <optional>

using ToolMessages::tr;

namespace
{
const char* const commandName = "null";

/** The version is placed in the first stretch of the mix that holds enough sound and followed
    from there, one stretch after another, so that a drift learnt early keeps the windows
    further on within a few samples of the line. */
constexpr double stretchSeconds = 10.0;

struct NullOptions
{
    juce::String mixPath, versionPath, outPath;
    bool json = false, csv = false;
};

std::optional<NullOptions> parseOptions (const juce::StringArray& arguments, juce::String& problem)
{
    NullOptions options;
    juce::StringArray files;

    for (int i = 0; i < arguments.size(); ++i)
    {
        const auto& argument = arguments[i];

        if (argument == "--json")
            options.json = true;
        else if (argument == "--csv")
            options.csv = true;
        else if (argument == "--out")
        {
            if (i + 1 >= arguments.size())
            {
                problem = tr ("%1 needs a value", { argument });
                return std::nullopt;
            }
            options.outPath = arguments[++i];
        }
        else if (argument.startsWith ("-") && argument != "-")
        {
            problem = tr ("unknown option '%1'", { argument });
            return std::nullopt;
        }
        else if (files.size() < 2)
            files.add (argument);
        else
        {
            problem = tr ("unexpected argument '%1'", { argument });
            return std::nullopt;
        }
    }

    if (files.size() < 2)
    {
        problem = tr ("%1 and %2 are required", { "MIX", "VERSION" });
        return std::nullopt;
    }

    if (options.json && options.csv)
    {
        problem = tr ("%1 and %2 cannot be used together", { "--json", "--csv" });
        return std::nullopt;
    }

    options.mixPath = files[0];
    options.versionPath = files[1];

    if (options.outPath.isNotEmpty())
    {
        problem = OutputTarget::refusalFor ("--out", options.outPath,
                                            { { options.mixPath, options.mixPath }, { options.versionPath, options.versionPath } });

        if (problem.isNotEmpty())
            return std::nullopt;
    }

    return options;
}

/** A file decoded at a rate (its own when none is given), or nothing after saying why not. */
std::shared_ptr<ReferenceTrack> load (const juce::String& argument, std::optional<double> rate)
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

std::vector<float> monoOf (const ReferenceTrack& track, juce::int64 from, juce::int64 length)
{
    std::vector<float> mono ((size_t) juce::jmax ((juce::int64) 0, length));
    for (size_t i = 0; i < mono.size(); ++i)
        mono[i] = 0.5f * (track.audio.getSample (0, (int) from + (int) i) + track.audio.getSample (1, (int) from + (int) i));
    return mono;
}

VersionOffset::Song songOf (const ReferenceTrack& track)
{
    return { track.audio.getReadPointer (0), track.audio.getReadPointer (1), track.audio.getNumSamples() };
}

struct NullFigures
{
    VersionOffset::Result result;

    /** Where the version lies against mix sample 0, in samples of the mix's rate. */
    double offsetSamples = 0.0;
    double gain = 1.0;

    /** How much faster the version's clock runs than the mix's, in millionths (0 when the
        windows cannot tell it from none); nothing when no stretch placed the version. */
    std::optional<double> driftPpm;
    double residualDb = -100.0, depthDb = 0.0;
};

/** Places the version against the whole mix (its polarity, and whether it is a version of
    the mix at all) and follows it along the mix for its offset and drift. */
void place (const ReferenceTrack& mix, const ReferenceTrack& version, NullFigures& figures)
{
    const auto length = (juce::int64) mix.audio.getNumSamples();
    const auto song = songOf (version);
    figures.result = VersionOffset::find (monoOf (mix, 0, length), song, mix.sampleRate);
    figures.offsetSamples = (double) figures.result.lag + figures.result.fraction;

    const auto stretch = (juce::int64) (stretchSeconds * mix.sampleRate);
    std::optional<VersionDrift::Followed> followed;

    for (juce::int64 from = 0; from < length; from += stretch)
    {
        const auto part = monoOf (mix, from, juce::jmin (stretch, length - from));

        if (followed)
        {
            followed = VersionDrift::extend (std::move (*followed), part, from, song, mix.sampleRate);
        }
        else if (const auto found = VersionOffset::find (part, song, mix.sampleRate); found.kind == VersionOffset::Result::Kind::found)
        {
            const VersionDrift::Line line { (double) (found.lag - from) + found.fraction, 0.0 };
            followed = VersionDrift::follow (part, from, song, mix.sampleRate, line);
        }
    }

    if (! followed || followed->points.empty())
        return;

    figures.offsetSamples = followed->line.offset;
    figures.driftPpm = followed->line.drift * 1.0e6;

    // A drifting version correlates only loosely over the whole mix; its stretches placed it.
    if (figures.result.kind == VersionOffset::Result::Kind::notAVersion)
        figures.result.kind = VersionOffset::Result::Kind::found;
}

/** The version read where it lies (drifting with its clock) at the least-squares gain,
    subtracted from the mix. */
juce::AudioBuffer<float> residualOf (const ReferenceTrack& mix, const ReferenceTrack& version, NullFigures& figures)
{
    const FractionalDelay delay;
    const auto drift = figures.driftPpm.value_or (0.0) * 1.0e-6;
    const auto length = mix.audio.getNumSamples();
    juce::AudioBuffer<float> read (2, length);

    for (int i = 0; i < length; ++i)
    {
        const auto at = figures.offsetSamples + (double) i * (1.0 + drift);
        const auto whole = (juce::int64) std::floor (at);
        float frame[2];
        delay.read (version.audio.getArrayOfReadPointers(), 2, version.audio.getNumSamples(), whole, at - (double) whole,
                    frame);
        read.setSample (0, i, frame[0]);
        read.setSample (1, i, frame[1]);
    }

    auto product = 0.0, versionEnergy = 0.0, mixEnergy = 0.0;
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < length; ++i)
        {
            const auto m = (double) mix.audio.getSample (channel, i), v = (double) read.getSample (channel, i);
            product += m * v;
            versionEnergy += v * v;
            mixEnergy += m * m;
        }

    figures.gain = versionEnergy > 0.0 ? product / versionEnergy : 0.0;

    // Read along its drift, as it nulls: the search over the whole mix saw a drifting
    // version smeared.
    const auto energy = mixEnergy * versionEnergy;
    figures.result.correlation = energy > 0.0 ? std::abs (product) / std::sqrt (energy) : 0.0;
    auto residualEnergy = 0.0;

    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < length; ++i)
        {
            const auto r = (float) (mix.audio.getSample (channel, i) - figures.gain * read.getSample (channel, i));
            read.setSample (channel, i, r);
            residualEnergy += (double) r * r;
        }

    const auto samples = juce::jmax (1.0, 2.0 * length);
    figures.residualDb = 10.0 * std::log10 (juce::jmax (1.0e-20, residualEnergy / samples));
    figures.depthDb = 10.0 * std::log10 (juce::jmax (1.0e-30, mixEnergy) / juce::jmax (1.0e-30, residualEnergy));
    return read;
}

juce::String refusalFor (VersionOffset::Result::Kind kind)
{
    switch (kind)
    {
        case VersionOffset::Result::Kind::tooShort:
            return tr ("The mix holds too little sound to compare.");
        case VersionOffset::Result::Kind::ambiguous:
            return tr ("The mix lies in two places of the version: a repeat.");
        case VersionOffset::Result::Kind::notAVersion:
        case VersionOffset::Result::Kind::found:
            break;
    }

    return tr ("The version is not a version of the mix.");
}

void print (const NullOptions& options, const NullFigures& f, double sampleRate, std::ostream& out)
{
    const auto gainDb = 20.0 * std::log10 (juce::jmax (1.0e-10, std::abs (f.gain)));
    const auto inverted = f.gain < 0.0;

    if (options.json)
    {
        JsonObjectText json;
        json.addNumber ("offsetSamples", f.offsetSamples, 4).addNumber ("offsetSeconds", f.offsetSamples / sampleRate, 9);
        json.addNumber ("gainDb", gainDb, 3).add ("inverted", inverted);
        if (f.driftPpm)
            json.addNumber ("driftPpm", *f.driftPpm, 2);
        else
            json.addNull ("driftPpm");
        json.addNumber ("residualDb", f.residualDb, 2).addNumber ("nullDepthDb", f.depthDb, 2);
        json.addNumber ("correlation", f.result.correlation, 6);
        out << json.toString() << "\n";
        return;
    }

    const auto drift = f.driftPpm ? juce::String (*f.driftPpm, 2) : juce::String();

    if (options.csv)
    {
        out << "offset_samples,offset_seconds,gain_db,inverted,drift_ppm,residual_db,null_depth_db,correlation\n"
                  << juce::String (f.offsetSamples, 4) << "," << juce::String (f.offsetSamples / sampleRate, 9) << ","
                  << juce::String (gainDb, 3) << "," << (inverted ? "1" : "0") << "," << drift << ","
                  << juce::String (f.residualDb, 2) << "," << juce::String (f.depthDb, 2) << ","
                  << juce::String (f.result.correlation, 6) << "\n";
        return;
    }

    out << tr ("offset") << ": " << juce::String (f.offsetSamples, 2) << " " << tr ("samples") << " ("
              << juce::String (f.offsetSamples / sampleRate, 6) << " s)\n"
              << tr ("gain") << ": " << juce::String (gainDb, 2) << " dB\n"
              << tr ("polarity") << ": " << (inverted ? tr ("inverted") : tr ("normal")) << "\n"
              << tr ("drift") << ": " << (f.driftPpm ? drift + " ppm" : juce::String ("-")) << "\n"
              << tr ("residual") << ": " << juce::String (f.residualDb, 1) << " dBFS RMS\n"
              << tr ("null depth") << ": " << juce::String (f.depthDb, 1) << " dB\n";
}

bool writeResidual (const juce::String& outPath, const juce::AudioBuffer<float>& residual, double sampleRate)
{
    OutputTarget target (outPath);
    auto writer = FloatWavWriter::create (target.getFile(), sampleRate, 2);
    auto written = writer != nullptr && writer->writeFromAudioSampleBuffer (residual, 0, residual.getNumSamples());
    writer.reset();

    if (written && target.commit())
        return true;

    ToolConsole::fileError (commandName, outPath, tr ("cannot write the file"));
    return false;
}

int runNull (const juce::StringArray& arguments)
{
    juce::String problem;
    const auto options = parseOptions (arguments, problem);

    if (! options)
        return ToolConsole::usageError (commandName, problem);

    const auto mix = load (options->mixPath, std::nullopt);
    if (mix == nullptr)
        return exitSomeFailed;

    const auto version = load (options->versionPath, mix->sampleRate);
    if (version == nullptr)
        return exitSomeFailed;

    NullFigures figures;
    place (*mix, *version, figures);

    if (figures.result.kind != VersionOffset::Result::Kind::found)
    {
        std::cerr << "parlex " << commandName << ": " << refusalFor (figures.result.kind) << "\n";
        return exitSomeFailed;
    }

    const auto residual = residualOf (*mix, *version, figures);
    // A residual written to standard output has it to itself.
    print (*options, figures, mix->sampleRate, options->outPath == "-" ? std::cerr : std::cout);

    if (options->outPath.isNotEmpty() && ! writeResidual (options->outPath, residual, mix->sampleRate))
        return exitSomeFailed;

    return exitSuccess;
}
} // namespace

ToolCommand makeNullCommand()
{
    return { commandName,
             { "MIX VERSION [--json | --csv] [--out FILE]" },
             "Finds where a version of the mix lies, to a fraction of a sample, with its gain, polarity and clock "
             "drift, and how deep it nulls against the mix, as the plug-in's lock and null listening do.",
             { { "MIX", "the mix, read at its own rate" },
               { "VERSION", "another version of the same song (a bounce, a master, an encode), read at the mix's rate" },
               { "--json", "print one JSON object instead of the report" },
               { "--csv", "print a header line and one line of values" },
               { "--out FILE", "write the mix minus the version, at the offset and gain found, as a 32-bit float WAV" } },
             "0 when the version was placed, 1 when it was not (or a file failed), 2 on a usage error.",
             runNull };
}

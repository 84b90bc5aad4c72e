#include "NullCommand.h"

#include "AudioOutput.h"
#include "JsonObjectText.h"
#include "OutputTarget.h"
#include "ReportText.h"
#include "ToolConsole.h"
#include "ToolMessages.h"
#include "TrackLoading.h"
#include "analysis/FractionalDelay.h"
#include "analysis/VersionDrift.h"
#include "analysis/VersionOffset.h"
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

// What the command line asked for, filled only by parseOptions; an empty outPath means that no
// residual is written.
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
    return loadTrackForCommand (commandName, argument, rate);
}

// The average of both channels over length samples from the given one. The range must lie within
// the track, as it is not checked here; a length of zero or less gives an empty result.
std::vector<float> monoOf (const ReferenceTrack& track, juce::int64 from, juce::int64 length)
{
    std::vector<float> mono ((size_t) juce::jmax ((juce::int64) 0, length));
    for (size_t i = 0; i < mono.size(); ++i)
        mono[i] = 0.5f * (track.audio.getSample (0, (int) from + (int) i) + track.audio.getSample (1, (int) from + (int) i));
    return mono;
}

// Built from pointers into the track's own audio, so the track must stay alive and unchanged while
// the song is in use.
VersionOffset::Song songOf (const ReferenceTrack& track)
{
    return { track.audio.getReadPointer (0), track.audio.getReadPointer (1), track.audio.getNumSamples() };
}

struct NullFigures
{
    VersionOffset::Result result;

    /** Where the version lies against mix sample 0, in samples of the mix's rate. */
    double offsetSamples = 0.0;
    // A linear factor with its sign: negative means that the version's polarity is inverted.
    double gain = 1.0;

    /** How much faster the version's clock runs than the mix's, in millionths (0 when the
        windows cannot tell it from none); nothing when no stretch placed the version. */
    std::optional<double> driftPpm;

    /** The stretch of the mix the version covers, in mix samples, where the figures below
        are measured. */
    int comparedStart = 0, comparedLength = 0;

    // The level of what is left after the subtraction, and how far that lies below the mix, both
    // in dB.
    double residualDb = -100.0, depthDb = 0.0;

    /** The depth over the whole mix, where the mix stands alone outside the compared stretch. */
    double wholeMixDepthDb = 0.0;
};

/** Places the version against the whole mix (its polarity, and whether it is a version of
    the mix at all) and follows it along the mix for its offset and drift. */
void place (const ReferenceTrack& mix, const ReferenceTrack& version, NullFigures& figures)
{
    const auto length = (juce::int64) mix.audio.getNumSamples();
    const auto song = songOf (version);
    // This search gives the verdict and a first offset, which stands if no stretch can be placed
    // below.
    figures.result = VersionOffset::find (monoOf (mix, 0, length), song, mix.sampleRate);
    figures.offsetSamples = (double) figures.result.lag + figures.result.fraction;

    // Ten seconds in samples: 441000 at 44.1 kHz.
    const auto stretch = (juce::int64) (stretchSeconds * mix.sampleRate);
    std::optional<VersionDrift::Followed> followed;

    for (juce::int64 from = 0; from < length; from += stretch)
    {
        // The last stretch is cut at the end of the mix; 25 s gives parts of 10, 10 and 5 s.
        const auto part = monoOf (mix, from, juce::jmin (stretch, length - from));

        // Once a stretch has placed the version, later ones extend the line instead of searching
        // the whole song again. Until then each stretch gets a search of its own, so silence at
        // the start only delays the placing.
        if (followed)
        {
            followed = VersionDrift::extend (std::move (*followed), part, from, song, mix.sampleRate);
        }
        else if (const auto found = VersionOffset::find (part, song, mix.sampleRate); found.kind == VersionOffset::Result::Kind::found)
        {
            // The lag counts from the start of the stretch, while the line's offset belongs to mix
            // sample 0, hence the subtraction. A stretch from 441000 found at 441500 in the
            // version gives an offset of 500. The drift starts at zero and is left to follow.
            const VersionDrift::Line line { (double) (found.lag - from) + found.fraction, 0.0 };
            followed = VersionDrift::follow (part, from, song, mix.sampleRate, line);
        }
    }

    if (! followed || followed->points.empty())
        return;

    // The line through the stretches is preferred to the first offset. Only a notAVersion verdict
    // is lifted below; tooShort and ambiguous stand even when a line was found.
    figures.offsetSamples = followed->line.offset;
    // The line holds drift as a ratio: 0.00002 becomes 20 ppm.
    figures.driftPpm = followed->line.drift * 1.0e6;

    // A drifting version correlates only loosely over the whole mix; its stretches placed it.
    if (figures.result.kind == VersionOffset::Result::Kind::notAVersion)
        figures.result.kind = VersionOffset::Result::Kind::found;
}

/** The stretch of mix samples at which the version, read along its line, has a sample. */
juce::Range<int> coveredStretch (const NullFigures& figures, int mixLength, int versionLength)
{
    const auto speed = 1.0 + figures.driftPpm.value_or (0.0) * 1.0e-6;
    const auto first = std::ceil (-figures.offsetSamples / speed);
    const auto last = std::floor (((double) versionLength - 1.0 - figures.offsetSamples) / speed);
    const auto start = (int) juce::jlimit (0.0, (double) mixLength, first);
    const auto end = (int) juce::jlimit ((double) start, (double) mixLength, last + 1.0);
    return { start, end };
}

/** Energy of both channels of a buffer over a stretch. */
double energyOf (const juce::AudioBuffer<float>& buffer, juce::Range<int> stretch)
{
    auto energy = 0.0;

    for (int channel = 0; channel < 2; ++channel)
        for (auto i = stretch.getStart(); i < stretch.getEnd(); ++i)
            energy += (double) buffer.getSample (channel, i) * buffer.getSample (channel, i);

    return energy;
}

double depthDb (double mixEnergy, double residualEnergy)
{
    return 10.0 * std::log10 (juce::jmax (1.0e-30, mixEnergy) / juce::jmax (1.0e-30, residualEnergy));
}

/** The version read where it lies (drifting with its clock) at the least-squares gain over
    the stretch it covers, subtracted from the mix; the figures are measured over that
    stretch, where a version shorter than the mix can null at all. */
juce::AudioBuffer<float> residualOf (const ReferenceTrack& mix, const ReferenceTrack& version, NullFigures& figures)
{
    const FractionalDelay delay;
    const auto drift = figures.driftPpm.value_or (0.0) * 1.0e-6;
    const auto length = mix.audio.getNumSamples();
    const auto covered = coveredStretch (figures, length, version.audio.getNumSamples());
    figures.comparedStart = covered.getStart();
    figures.comparedLength = covered.getLength();
    juce::AudioBuffer<float> read (2, length);
    read.clear();

    for (auto i = covered.getStart(); i < covered.getEnd(); ++i)
    {
        const auto at = figures.offsetSamples + (double) i * (1.0 + drift);
        const auto whole = (juce::int64) std::floor (at);
        float frame[2];
        delay.read (version.audio.getArrayOfReadPointers(), 2, version.audio.getNumSamples(), whole, at - (double) whole,
                    frame);
        read.setSample (0, i, frame[0]);
        read.setSample (1, i, frame[1]);
    }

    auto product = 0.0;
    for (int channel = 0; channel < 2; ++channel)
        for (auto i = covered.getStart(); i < covered.getEnd(); ++i)
            product += (double) mix.audio.getSample (channel, i) * read.getSample (channel, i);

    const auto versionEnergy = energyOf (read, covered);
    const auto mixEnergy = energyOf (mix.audio, covered);
    figures.gain = versionEnergy > 0.0 ? product / versionEnergy : 0.0;

    // Read along its drift, as it nulls: the search over the whole mix saw a drifting
    // version smeared.
    const auto energy = mixEnergy * versionEnergy;
    figures.result.correlation = energy > 0.0 ? std::abs (product) / std::sqrt (energy) : 0.0;

    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < length; ++i)
            read.setSample (channel, i, (float) (mix.audio.getSample (channel, i) - figures.gain * read.getSample (channel, i)));

    const auto residualEnergy = energyOf (read, covered);
    const auto samples = juce::jmax (1.0, 2.0 * covered.getLength());
    figures.residualDb = 10.0 * std::log10 (juce::jmax (1.0e-20, residualEnergy / samples));
    figures.depthDb = depthDb (mixEnergy, residualEnergy);
    figures.wholeMixDepthDb = depthDb (energyOf (mix.audio, { 0, length }), energyOf (read, { 0, length }));
    return read;
}

/** Whether a song is too short or too quiet for the search to place anything in it. */
bool holdsTooLittleSound (const ReferenceTrack& track)
{
    const auto enough = (int) (VersionOffset::minimumSeconds * track.sampleRate);
    return track.audio.getNumSamples() < enough || track.audio.getMagnitude (0, track.audio.getNumSamples()) <= 1.0e-4f;
}

juce::String refusalFor (VersionOffset::Result::Kind kind, const ReferenceTrack& version)
{
    switch (kind)
    {
        case VersionOffset::Result::Kind::tooShort:
            return holdsTooLittleSound (version) ? tr ("The version holds too little sound to compare.")
                                                 : tr ("The mix holds too little sound to compare.");
        case VersionOffset::Result::Kind::ambiguous:
            return tr ("The mix lies in two places of the version: a repeat.");
        case VersionOffset::Result::Kind::notAVersion:
        case VersionOffset::Result::Kind::found:
            break;
    }

    return tr ("The version is not a version of the mix.");
}

/** The figures in report order, as JSON and CSV give them: one key and one value each. */
std::vector<std::pair<juce::String, juce::String>> fieldsOf (const NullFigures& f, double sampleRate)
{
    const auto number = [] (double value, int decimals) { return JsonObjectText::formatNumber (value, decimals); };
    const auto gainDb = 20.0 * std::log10 (juce::jmax (1.0e-10, std::abs (f.gain)));

    return { { "offsetSamples", number (f.offsetSamples, 4) },
             { "offsetSeconds", number (f.offsetSamples / sampleRate, 9) },
             { "gainDb", number (gainDb, 3) },
             { "inverted", f.gain < 0.0 ? "true" : "false" },
             { "driftPpm", f.driftPpm ? number (*f.driftPpm, 2) : juce::String ("null") },
             { "comparedStartSeconds", number (f.comparedStart / sampleRate, 6) },
             { "comparedSeconds", number (f.comparedLength / sampleRate, 6) },
             { "residualDb", number (f.residualDb, 2) },
             { "nullDepthDb", number (f.depthDb, 2) },
             { "wholeMixNullDepthDb", number (f.wholeMixDepthDb, 2) },
             { "correlation", number (f.result.correlation, 6) } };
}

void print (const NullOptions& options, const NullFigures& f, double sampleRate, std::ostream& out)
{
    const auto fields = fieldsOf (f, sampleRate);

    if (options.json || options.csv)
    {
        JsonObjectText json;
        juce::StringArray keys, values;

        for (const auto& [key, value] : fields)
        {
            json.addRaw (key, value);
            keys.add (key);
            values.add (value == "null" ? juce::String() : value);
        }

        out << (options.json ? json.toString() : keys.joinIntoString (",") + "\n" + values.joinIntoString (",")) << "\n";
        return;
    }

    const auto gainDb = 20.0 * std::log10 (juce::jmax (1.0e-10, std::abs (f.gain)));
    const auto seconds = [sampleRate] (double samples) { return ReportText::fixed (samples / sampleRate, 3) + " s"; };

    out << tr ("offset") << ": " << ReportText::fixed (f.offsetSamples, 2) << " " << tr ("samples") << " ("
        << ReportText::fixed (f.offsetSamples / sampleRate, 6) << " s)\n"
        << tr ("gain") << ": " << ReportText::fixed (gainDb, 2) << " dB " << tr ("(on the version, to meet the mix)") << "\n"
        << tr ("polarity") << ": " << (f.gain < 0.0 ? tr ("inverted") : tr ("normal")) << "\n"
        << tr ("drift") << ": " << (f.driftPpm ? ReportText::fixed (*f.driftPpm, 2) + " ppm" : juce::String ("-")) << "\n"
        << tr ("compared") << ": " << tr ("%1 of the mix from %2", { seconds (f.comparedLength), seconds (f.comparedStart) })
        << "\n"
        << tr ("residual") << ": " << ReportText::fixed (f.residualDb, 1) << " dBFS RMS\n"
        << tr ("null depth") << ": " << ReportText::fixed (f.depthDb, 1) << " dB\n"
        << tr ("null depth over the whole mix") << ": " << ReportText::fixed (f.wholeMixDepthDb, 1) << " dB\n";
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
        std::cerr << "parlex " << commandName << ": " << refusalFor (figures.result.kind, *version) << "\n";
        return exitSomeFailed;
    }

    const auto residual = residualOf (*mix, *version, figures);
    // A residual written to standard output has it to itself.
    print (*options, figures, mix->sampleRate, options->outPath == "-" ? std::cerr : std::cout);

    if (options->outPath.isNotEmpty() && ! writeAudioOutput (commandName, options->outPath, residual, mix->sampleRate))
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

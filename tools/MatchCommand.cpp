#include "MatchCommand.h"

#include "AudioOutput.h"
#include "JsonObjectText.h"
#include "OutputTarget.h"
#include "ReportText.h"
#include "ToolConsole.h"
#include "ToolMessages.h"
#include "TrackLoading.h"
#include "ValueOptions.h"
#include "analysis/MatchCurve.h"
#include "analysis/MatchMoves.h"
#include "engine/GraphicEqDesign.h"
#include "engine/MatchEqualiser.h"
#include "engine/TonalMatchFollower.h"
#include "references/TrackAnalysis.h"

#include <cmath>
#include <iostream>
#include <optional>

using ToolMessages::tr;

namespace
{
const char* const commandName = "match";

/** How many references the target may average: as many as the plug-in's slots hold. */
constexpr int maxReferences = 8;

enum class Format
{
    text,
    json,
    csv,
    graphicEq
};

struct MatchOptions
{
    juce::String mixPath, outPath;
    juce::StringArray referencePaths;
    float amountPercent = 100.0f;
    Format format = Format::text;
};

bool applyValue (MatchOptions& options, const juce::String& name, const juce::String& value, juce::String& problem)
{
    if (name == "--mix")
        options.mixPath = value;
    else if (name == "--ref")
        options.referencePaths.add (value);
    else if (name == "--out")
        options.outPath = value;
    else if (name == "--amount")
    {
        const auto amount = value.getFloatValue();

        const auto digits = value.removeCharacters (".");
        const auto isNumber = digits.isNotEmpty() && digits.containsOnly ("0123456789")
                              && value.length() - digits.length() <= 1;

        if (! isNumber || amount < 0.0f || amount > 100.0f)
            problem = tr ("--amount needs a share of the curve in percent, 0 to 100, not '%1'", { value });

        options.amountPercent = amount;
    }
    else if (name == "--format" && (value == "text" || value == "json" || value == "csv" || value == "graphiceq"))
        options.format = value == "json" ? Format::json : value == "csv" ? Format::csv
                         : value == "graphiceq"                         ? Format::graphicEq
                                                                        : Format::text;
    else
        problem = tr ("invalid value for %1: '%2'", { name, value });

    return problem.isEmpty() && value.isNotEmpty();
}

std::optional<MatchOptions> parseOptions (const juce::StringArray& arguments, juce::String& problem)
{
    MatchOptions options;
    const auto apply = [&options] (const juce::String& name, const juce::String& value, juce::String& valueProblem)
    { return applyValue (options, name, value, valueProblem); };

    if (! readValueOptions (arguments, { "--mix", "--ref", "--out", "--amount", "--format" }, apply, problem))
        return std::nullopt;

    if (options.mixPath.isEmpty() || options.referencePaths.isEmpty())
        problem = tr ("%1 and %2 are required", { "--mix", "--ref" });
    else if (options.referencePaths.size() > maxReferences)
        problem = tr ("at most %1 references fit the slots", { juce::String (maxReferences) });
    else if (options.outPath.isNotEmpty())
    {
        std::vector<OutputTarget::Input> inputs { { "--mix", options.mixPath } };
        for (const auto& reference : options.referencePaths)
            inputs.push_back ({ "--ref", reference });

        problem = OutputTarget::refusalFor ("--out", options.outPath, inputs);
    }

    if (problem.isNotEmpty())
        return std::nullopt;

    return options;
}

TonalBalance balanceOf (const ReferenceTrack& track)
{
    return { track.averageSpectrum, track.integratedLufs };
}

float integratedLoudnessOf (const juce::AudioBuffer<float>& audio, double sampleRate)
{
    return TrackAnalysis::tonalBalanceOf (audio, sampleRate).integratedLufs;
}

/** The mix through the filter the plug-in plays, from its first sample at the full design,
    then at the mix's integrated loudness: a file is measured whole, where the plug-in can
    only follow the song as it plays. The makeup applied is added to makeupDb. */
juce::AudioBuffer<float> matchedMix (const ReferenceTrack& mix, const MatchEqualiser::Design& design, float amount,
                                     float& makeupDb)
{
    MatchEqualiser equaliser;
    equaliser.prepare (mix.sampleRate);
    equaliser.startAt (design, amount);
    auto matched = mix.audio;
    constexpr int chunk = 8192;

    for (int start = 0; start < matched.getNumSamples(); start += chunk)
    {
        const auto n = juce::jmin (chunk, matched.getNumSamples() - start);
        equaliser.process (matched.getWritePointer (0, start), matched.getWritePointer (1, start), n, true, amount);
    }

    const auto correctionDb = mix.integratedLufs - integratedLoudnessOf (matched, mix.sampleRate);

    if (std::isfinite (correctionDb) && std::abs (correctionDb) < 20.0f)
    {
        matched.applyGain (juce::Decibels::decibelsToGain (correctionDb));
        makeupDb += correctionDb;
    }

    return matched;
}

struct MatchReport
{
    MatchCurve curve;
    SpectrumBands gainsDb {};
    float amountPercent = 100.0f;
    float makeupDb = 0.0f;
    juce::String moves;
    std::optional<float> mixLufs, matchedLufs;
};

juce::String bandNote (const MatchReport& report, size_t k)
{
    if (! report.curve.carried[k])
        return tr ("(no sound on one side)");

    return report.curve.limited[k] ? tr ("(held at the range)") : juce::String();
}

void printText (const MatchReport& r, std::ostream& out)
{
    const auto target = r.curve.numReferences == 1 ? tr ("the reference")
                                                   : tr ("the average of %1 references", { juce::String (r.curve.numReferences) });
    out << tr ("target") << ": " << target << "\n"
        << tr ("amount") << ": " << ReportText::fixed (r.amountPercent, 0) << " %\n"
        << tr ("moves") << ": " << r.moves << "\n"
        << tr ("loudness makeup") << ": " << ReportText::fixed (r.makeupDb, 2) << " dB\n";

    if (r.matchedLufs)
        out << tr ("matched mix") << ": " << ReportText::levelText (*r.matchedLufs, "LUFS") << " ("
            << tr ("mix") << " " << ReportText::levelText (r.mixLufs.value_or (-100.0f), "LUFS") << ")\n";

    out << "\n" << tr ("band").paddedRight (' ', 6) << tr ("centre Hz").paddedLeft (' ', 10)
        << tr ("gain dB").paddedLeft (' ', 10) << "\n";

    for (size_t k = 0; k < r.gainsDb.size(); ++k)
    {
        const auto gain = (r.gainsDb[k] > 0.0f ? "+" : "") + ReportText::fixed (r.gainsDb[k], 2);
        out << juce::String ((int) k + 1).paddedRight (' ', 6) << juce::String (bandCentres[k]).paddedLeft (' ', 10)
            << gain.paddedLeft (' ', 10) << "  " << bandNote (r, k) << "\n";
    }
}

void printJson (const MatchReport& r, std::ostream& out)
{
    JsonObjectText json;
    json.add ("references", r.curve.numReferences).addNumber ("amountPercent", r.amountPercent, 1);
    json.add ("moves", r.moves).addNumber ("makeupDb", r.makeupDb, 3);

    if (r.matchedLufs)
    {
        ReportText::addLevel (json, "mixIntegratedLufs", r.mixLufs.value_or (-100.0f));
        ReportText::addLevel (json, "matchedIntegratedLufs", *r.matchedLufs);
    }

    juce::StringArray bands;
    for (size_t k = 0; k < r.gainsDb.size(); ++k)
    {
        JsonObjectText band;
        band.addNumber ("centreHz", bandCentres[k], 1).addNumber ("gainDb", r.gainsDb[k], 3);
        band.add ("carried", r.curve.carried[k]).add ("limited", r.curve.limited[k]);
        bands.add (band.toString());
    }

    json.addRaw ("bands", "[" + bands.joinIntoString (", ") + "]");
    out << json.toString() << "\n";
}

void printCsv (const MatchReport& r, std::ostream& out)
{
    out << "band,centreHz,gainDb,carried,limited\n";

    for (size_t k = 0; k < r.gainsDb.size(); ++k)
        out << (int) k + 1 << "," << JsonObjectText::formatNumber (bandCentres[k], 1) << ","
            << JsonObjectText::formatNumber (r.gainsDb[k], 3) << "," << (r.curve.carried[k] ? "true" : "false") << ","
            << (r.curve.limited[k] ? "true" : "false") << "\n";
}

/** The line the common graphic EQ plug-ins read: frequency and gain pairs. */
void printGraphicEq (const MatchReport& r, std::ostream& out)
{
    juce::StringArray pairs;

    for (size_t k = 0; k < r.gainsDb.size(); ++k)
        pairs.add (JsonObjectText::formatNumber (bandCentres[k], 1) + " " + ReportText::fixed (r.gainsDb[k], 1));

    out << "GraphicEQ: " << pairs.joinIntoString ("; ") << "\n";
}

void print (const MatchOptions& options, const MatchReport& report, std::ostream& out)
{
    switch (options.format)
    {
        case Format::json: printJson (report, out); break;
        case Format::csv: printCsv (report, out); break;
        case Format::graphicEq: printGraphicEq (report, out); break;
        case Format::text: printText (report, out); break;
    }
}

int runMatch (const juce::StringArray& arguments)
{
    juce::String problem;
    const auto options = parseOptions (arguments, problem);

    if (! options)
        return ToolConsole::usageError (commandName, problem);

    const auto mix = loadTrackForCommand (commandName, options->mixPath, std::nullopt);
    if (mix == nullptr)
        return exitSomeFailed;

    std::vector<TonalBalance> targets;
    for (const auto& path : options->referencePaths)
    {
        const auto reference = loadTrackForCommand (commandName, path, mix->sampleRate);
        if (reference == nullptr)
            return exitSomeFailed;

        targets.push_back (balanceOf (*reference));
    }

    MatchReport report;
    report.curve = MatchCurve::between (balanceOf (*mix), targets);

    if (! report.curve.valid)
    {
        std::cerr << "parlex " << commandName << ": " << tr ("The mix or the references hold too little sound to compare.") << "\n";
        return exitSomeFailed;
    }

    const auto amount = options->amountPercent / 100.0f;
    const auto design = TonalMatchFollower::designFor (GraphicEqDesign (mix->sampleRate), report.curve, mix->averageSpectrum);
    report.amountPercent = options->amountPercent;
    report.gainsDb = report.curve.scaledBy (amount);
    report.makeupDb = amount * design.makeupDb;
    report.moves = MatchMove::describe (MatchMove::largestOf (report.gainsDb, report.curve.carried),
                                        ToolMessages::getLanguage() == ToolMessages::Language::spanish);

    std::optional<juce::AudioBuffer<float>> matched;
    if (options->outPath.isNotEmpty())
    {
        if (mix->truncated)
            ToolConsole::fileWarning (commandName, options->mixPath,
                                      tr ("longer than 15 minutes: only the first 900 s are matched"));

        matched = matchedMix (*mix, design, amount, report.makeupDb);
        report.mixLufs = mix->integratedLufs;
        report.matchedLufs = integratedLoudnessOf (*matched, mix->sampleRate);
    }

    // Audio written to standard output has it to itself.
    print (*options, report, options->outPath == "-" ? std::cerr : std::cout);

    if (matched && ! writeAudioOutput (commandName, options->outPath, *matched, mix->sampleRate))
        return exitSomeFailed;

    return exitSuccess;
}
} // namespace

ToolCommand makeMatchCommand()
{
    return { commandName,
             { "--mix FILE --ref FILE [--ref FILE...] [--amount PERCENT] [--format text|json|csv|graphiceq] "
               "[--out FILE]" },
             "Computes the match curve that gives the mix the tonal balance of the reference, or of the average of "
             "several, both heard at the same loudness, as the plug-in's tonal match plays it on side A: per band, "
             "smoothed, held to +-12 dB and scaled by the amount. With --out it also writes the mix played through it.",
             { { "--mix FILE", "the mix, read at its own rate" },
               { "--ref FILE", "a reference, read at the mix's rate; given more than once, the target is their "
                               "average (up to 8)" },
               { "--amount PERCENT", "the share of the curve applied, 0 to 100 (default 100)" },
               { "--format text|json|csv|graphiceq", "a report with the curve's table (default), one JSON object, "
                                                      "CSV with one row per band, or the one line of frequency and "
                                                      "gain pairs that graphic EQ plug-ins read" },
               { "--out FILE", "write the matched mix, kept at the mix's loudness, as a 32-bit float WAV" } },
             "0 on success, 1 when a file failed or holds too little sound, 2 on a usage error.",
             runMatch };
}

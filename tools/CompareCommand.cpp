#include "CompareCommand.h"

#include "ComparisonPicture.h"
#include "OutputTarget.h"
#include "RenderSession.h"
#include "ToolConsole.h"
#include "ToolMessages.h"
#include "ValueOptions.h"
#include "ui/MixMetricsColumn.h"
#include "ui/ParlexMetricsView.h"

#include <iostream>
#include <optional>

using ToolMessages::tr;

namespace
{
const char* const commandName = "compare";

/** The picture's size limits: big enough for the views' text, small enough to stay a picture. */
constexpr int minPictureSide = 100;
// parseSize reads at most five digits a side, which leaves room for this limit and keeps the
// conversion to int from overflowing.
constexpr int maxPictureSide = 8000;

/** How many characters of a song's name the spectrum's legend shows, as in the editor. */
constexpr int legendNameLength = 22;

struct CompareOptions
{
    juce::String mixPath;
    juce::String referencePath;
    juce::String pngPath;
    int width = ComparisonPicture::defaultWidth;
    int height = ComparisonPicture::defaultHeight;
    bool showDifference = false;

    /** The picture's option that was given, when one was: it means nothing without --png. */
    juce::String pictureOption;
};

/** "WIDTHxHEIGHT" with each side within the limits. */
bool parseSize (const juce::String& text, CompareOptions& options)
{
    // The text is split at the first "x", so "1200x420x2" leaves "420x2" as the height, which the
    // digit check refuses.
    const auto width = text.upToFirstOccurrenceOf ("x", false, false);
    const auto height = text.fromFirstOccurrenceOf ("x", false, false);

    if (width.isEmpty() || height.isEmpty() || ! width.containsOnly ("0123456789") ||
        ! height.containsOnly ("0123456789") || width.length() > 5 || height.length() > 5)
        return false;

    options.width = width.getIntValue();
    options.height = height.getIntValue();
    // Subtracting the minimum turns the range check into one from 0 to 7900, both ends included:
    // 100 gives 0 and passes, 99 gives -1 and fails. The fields are already overwritten by then,
    // so options must be dropped when this returns false.
    return juce::isPositiveAndNotGreaterThan (options.width - minPictureSide, maxPictureSide - minPictureSide) &&
           juce::isPositiveAndNotGreaterThan (options.height - minPictureSide, maxPictureSide - minPictureSide);
}

// Stores one value under its option. A false result may come with problem still empty, namely for
// an empty path such as "--mix="; parseOptions then supplies the message.
bool applyValue (CompareOptions& options, const juce::String& name, const juce::String& value, juce::String& problem)
{
    if (name == "--mix")
        options.mixPath = value;
    else if (name == "--ref")
        options.referencePath = value;
    else if (name == "--png")
        options.pngPath = value;
    else if (name == "--mode" && (value == "average" || value == "difference"))
        options.showDifference = value == "difference";
    else if (name == "--size" && parseSize (value, options))
        return true;
    else if (name == "--size")
        problem = tr ("--size needs WIDTHxHEIGHT, each %1 to %2, not '%3'",
                      { juce::String (minPictureSide), juce::String (maxPictureSide), value });
    else
        problem = tr ("invalid value for %1: '%2'", { name, value });

    // A path is stored before this test, so an empty one is refused here and not in its own
    // branch.
    return problem.isEmpty() && value.isNotEmpty();
}

/** Empty, with problem set, on a usage error. */
std::optional<CompareOptions> parseOptions (const juce::StringArray& arguments, juce::String& problem)
{
    CompareOptions options;
    const auto apply = [&options] (const juce::String& name, const juce::String& value, juce::String& valueProblem)
    {
        if (name == "--size" || name == "--mode")
            options.pictureOption = name;

        return applyValue (options, name, value, valueProblem);
    };

    if (! readValueOptions (arguments, { "--mix", "--ref", "--png", "--size", "--mode" }, apply, problem))
        return std::nullopt;

    if (options.mixPath.isEmpty() || options.referencePath.isEmpty())
        problem = tr ("%1 and %2 are required", { "--mix", "--ref" });
    else if (options.pictureOption.isNotEmpty() && options.pngPath.isEmpty())
        problem = tr ("%1 draws the picture, which only %2 asks for", { options.pictureOption, "--png" });
    else if (options.pngPath.isNotEmpty())
        problem = OutputTarget::refusalFor ("--png", options.pngPath,
                                            { { "--mix", options.mixPath }, { "--ref", options.referencePath } });

    if (problem.isNotEmpty())
        return std::nullopt;

    return options;
}

/** The metrics table as the editor fills it when side A is the host's track and the
    reference is B, at the moment the mix ended. */
MetricsViewData metricsOf (const OrvimolParlexProcessor& processor, const ReferenceTrack& reference, double seconds)
{
    MetricsViewData data;
    fillMixMetricsColumn (data, processor.getMixReadings());

    data.hasRef = true;
    data.refIntegrated = reference.integratedLufs;
    data.refShortTerm = reference.getShortTermAt (seconds);
    data.refTruePeak = reference.truePeakDb;
    data.refRange = reference.loudnessRange;
    data.refWidth = reference.widthPercent;
    data.refCorrelation = reference.correlation;

    const auto playback = processor.getPlaybackReadings();
    data.matchGainDb = playback.gainDbB;
    data.capHoldsDownDb = juce::jmax (0.0f, playback.uncappedGainDbB - playback.gainDbB);
    data.matchMeasured = playback.matchHasTarget;
    data.peakLimited = playback.peakLimited;
    return data;
}

/** The average spectra as the editor shows them, the reference at the level it is heard. */
SpectrumViewData spectrumOf (const OrvimolParlexProcessor& processor, const ReferenceTrack& reference)
{
    SpectrumViewData data;
    const auto mix = processor.getMixReadings();
    // Until the average is ready the mix counts as absent, although its bands are copied either
    // way.
    data.hasMix = mix.averageReady;
    data.mixBands = mix.averageSpectrum;

    data.hasRef = true;
    data.refBands = reference.averageSpectrum;
    data.refOffsetDb = processor.getPlaybackReadings().gainDbB;
    data.mixLabel = "MEZCLA";
    data.refLabel = "B: " + reference.name.substring (0, legendNameLength) + "  (volumen igualado)";
    return data;
}

/** The metrics view as text: the same rows, the match line and the peak-limit note. */
juce::String metricsText (const MetricsViewData& data, const CompareOptions& options)
{
    const auto cell = [] (const juce::String& text) { return text.paddedLeft (' ', 9); };
    auto text =
        juce::String ("").paddedRight (' ', 10) + cell (data.mixTitle) + cell (data.refTitle) + cell ("DIFF") + "\n";

    for (const auto& row : ParlexMetricsView::rowsFor (data))
        text << row.label.paddedRight (' ', 10) << cell (row.mix) << cell (row.ref) << cell (row.diff) << "\n";

    text << ToolMessages::fromPlugin (ParlexMetricsView::matchLineFor (data)) << "\n";

    if (data.peakLimited)
        text << ToolMessages::fromPlugin (ParlexMetricsView::peakLimitText (data)) << "\n";

    return text + data.mixTitle + " = " + options.mixPath + "\n" + data.refTitle + " = " + options.referencePath + "\n";
}

int runCompare (const juce::StringArray& arguments)
{
    juce::String problem;
    const auto options = parseOptions (arguments, problem);

    if (! options)
        return ToolConsole::usageError (commandName, problem);

    int failure = exitSomeFailed;
    const auto session = RenderSession::playMixAgainstReference (commandName, options->mixPath, options->referencePath,
                                                                 std::nullopt, failure);
    if (session == nullptr)
        return failure;

    const auto& processor = session->getProcessor();
    const auto reference = processor.getTrack (0);
    const auto metrics = metricsOf (processor, *reference, processor.getPlayheadSeconds());
    // A picture written to standard output has it to itself.
    auto& report = options->pngPath == "-" ? std::cerr : std::cout;
    report << metricsText (metrics, *options) << std::flush;

    if (options->pngPath.isEmpty())
        return exitSuccess;

    const auto image = ComparisonPicture::draw (spectrumOf (processor, *reference), metrics, options->showDifference,
                                                options->width, options->height);
    OutputTarget target (options->pngPath);
    auto written = false;

    if (juce::FileOutputStream stream (target.getFile()); stream.openedOk())
    {
        written = juce::PNGImageFormat().writeImageToStream (image, stream);
        stream.flush();
        written = written && stream.getStatus().wasOk();
    }

    if (! written || ! target.commit())
    {
        ToolConsole::fileError (commandName, options->pngPath, tr ("cannot write the file"));
        return exitSomeFailed;
    }

    return exitSuccess;
}
} // namespace

ToolCommand makeCompareCommand()
{
    // The default size in this help repeats ComparisonPicture's constants by hand, so the two must
    // be changed together.
    return { commandName,
             { "--mix FILE --ref FILE [--png OUT.png] [--size WxH] [--mode average|difference]" },
             "Plays the mix through the plug-in with the reference as B and prints the plug-in's metrics table for "
             "the two side by side. With --png it also draws the plug-in's own spectrum and metrics views into a PNG "
             "picture, without a display.",
             { { "--mix FILE", "the host's track, played from its start to its end" },
               { "--ref FILE", "the reference, loaded into slot 1 and matched to the mix's loudness" },
               { "--png OUT.png", "also draw the two views into this PNG file" },
               { "--size WxH", "the picture's size in pixels (default 1200x420)" },
               { "--mode average|difference", "the spectrum as the two average curves (default) or as the "
                                              "per-band difference of the mix from the matched reference" } },
             "0 on success, 1 on a file error, 2 on a usage error.",
             runCompare };
}

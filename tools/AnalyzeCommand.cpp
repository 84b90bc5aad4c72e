#include "AnalyzeCommand.h"

#include "engine/StreamingPlatforms.h"

#include "AnalysisQueue.h"
#include "AnalysisReport.h"
#include "FileAnalysis.h"
#include "ToolConsole.h"
#include "ToolMessages.h"
#include "references/AudioFileOpener.h"

#include <iostream>
#include <optional>

#if JUCE_WINDOWS
#include <io.h>
#else
#include <sched.h>
#include <unistd.h>
#endif

#include <thread>

using ToolMessages::tr;

namespace
{
const char* const commandName = "analyze";

struct AnalyzeOptions
{
    /** The processor rate to read the files at; each file's own rate when empty. */
    std::optional<double> rate;
    juce::String format { "text" };
    juce::StringArray files;

    /** The streaming service whose gain the text table shows, if any. */
    const StreamingPlatform* platform = nullptr;

    /** How many files are analysed at once; each holds its song decoded while it is measured. */
    int jobs = 1;
};

/** More files at once than this gain nothing on any machine and cost a song's memory each. */
constexpr int maxJobs = 256;

/** The CPUs this process may run on (taskset, a container's cpuset), at least one. */
int usableCpuCount()
{
    cpu_set_t cpus;
    CPU_ZERO (&cpus);

    if (sched_getaffinity (0, sizeof (cpus), &cpus) == 0)
        return juce::jmax (1, CPU_COUNT (&cpus));

    return juce::jmax (1, (int) std::thread::hardware_concurrency());
}

bool isWholeNumber (const juce::String& text)
{
    return text.isNotEmpty() && text.length() <= 9 && text.containsOnly ("0123456789");
}

/** Reads --rate's value, a whole number of hertz as every host runs at; empty when it is not
    a usable processor rate. */
std::optional<double> parseRate (const juce::String& text)
{
    if (! isWholeNumber (text) || ! AudioFileOpener::isSaneSampleRate (text.getDoubleValue()))
        return std::nullopt;

    return text.getDoubleValue();
}

/** The value of an option given as "--name VALUE" or "--name=VALUE"; empty when missing. */
std::optional<juce::String> optionValue (const juce::StringArray& arguments, int& i)
{
    const auto& argument = arguments[i];

    // "--rate=" gives an empty string and not an empty optional, so it is not a missing value; the
    // checks on the value itself have to refuse it.
    if (argument.containsChar ('='))
        return argument.fromFirstOccurrenceOf ("=", false, false);

    if (i + 1 >= arguments.size())
        return std::nullopt;

    // Moving the caller's index makes its loop skip the value. The next argument is taken whatever
    // it looks like: "--rate --json" offers "--json" as the rate, which parseRate refuses.
    return arguments[++i];
}

/** Options and files may be mixed; after "--" every argument is a file. Empty, with problem
    set, on a usage error. */
std::optional<AnalyzeOptions> parseOptions (const juce::StringArray& arguments, juce::String& problem)
{
    AnalyzeOptions options;
    options.jobs = usableCpuCount();
    auto optionsEnded = false;

    for (int i = 0; i < arguments.size(); ++i)
    {
        const auto& argument = arguments[i];
        const auto name = argument.upToFirstOccurrenceOf ("=", false, false);

        if (optionsEnded || ! argument.startsWith ("-") || argument == "-")
        {
            options.files.add (argument);
        }
        else if (argument == "--")
        {
            optionsEnded = true;
        }
        else if (argument == "--json")
        {
            options.format = "json";
        }
        else if (name == "--rate" || name == "--format" || name == "--platform" || name == "--jobs")
        {
            const auto value = optionValue (arguments, i);

            if (! value)
            {
                problem = tr ("%1 needs a value", { name });
                return std::nullopt;
            }

            if (name == "--jobs")
            {
                if (! isWholeNumber (*value) || ! juce::isPositiveAndNotGreaterThan (value->getIntValue(), maxJobs)
                    || value->getIntValue() == 0)
                {
                    problem = tr ("--jobs needs a number of files to analyse at once, 1 to %1", { juce::String (maxJobs) });
                    return std::nullopt;
                }

                options.jobs = value->getIntValue();
            }
            else if (name == "--platform")
            {
                if ((options.platform = StreamingPlatforms::findByKey (*value)) == nullptr)
                {
                    problem = tr ("invalid value for %1: '%2'", { name, *value });
                    return std::nullopt;
                }
            }
            else if (name == "--format")
            {
                if (! juce::StringArray { "text", "json", "csv" }.contains (*value))
                {
                    problem = tr ("invalid value for %1: '%2'", { name, *value });
                    return std::nullopt;
                }

                options.format = *value;
            }
            else if (! (options.rate = parseRate (*value)))
            {
                problem = tr ("--rate needs a sample rate in Hz between %1 and %2",
                              { juce::String (AudioFileOpener::minSampleRate, 0),
                                juce::String (AudioFileOpener::maxSampleRate, 0) });
                return std::nullopt;
            }
        }
        else
        {
            problem = tr ("unknown option '%1'", { name });
            return std::nullopt;
        }
    }

    if (options.files.isEmpty())
    {
        problem = tr ("no file given");
        return std::nullopt;
    }

    return options;
}

bool stderrIsTerminal()
{
#if JUCE_WINDOWS
    return _isatty (_fileno (stderr)) != 0;
#else
    return isatty (fileno (stderr)) != 0;
#endif
}

/** One line on standard error, rewritten in place: "[n/N] name" and a bar of how much of
    the file is done. Shown only on a terminal, so that redirected output stays clean. */
class ProgressLine
{
public:
    // The terminal check is made once; on a redirected standard error show and clear then write
    // nothing.
    ProgressLine()
        : enabled (stderrIsTerminal())
    {
    }

    void startFile (int index, int total, const juce::String& file)
    {
        label = "[" + juce::String (index + 1) + "/" + juce::String (total) + "] " + file;
        // No bar has -1 cells, so the call below draws the new label even when the last file
        // stopped at the same count.
        shownCells = -1;
        show (0.0);
    }

    void show (double done)
    {
        // The share must lie between 0 and 1, or the count of blanks would go negative. With 20
        // cells, 0.52 rounds to 10 and 0.53 to 11; calls that leave the count unchanged return
        // early, which keeps frequent progress reports cheap.
        const auto cells = juce::roundToInt (done * barCells);

        if (! enabled || cells == shownCells)
            return;

        shownCells = cells;
        // The carriage return goes back to the start of the line and the escape sequence erases to
        // its end, so a shorter label leaves nothing of a longer one behind.
        std::cerr << "\r\033[K" << label << " [" << juce::String::repeatedString ("#", cells)
                  << juce::String::repeatedString (" ", barCells - cells) << "]" << std::flush;
    }

    void clear() const
    {
        if (enabled)
            std::cerr << "\r\033[K" << std::flush;
    }

private:
    static constexpr int barCells = 20;

    const bool enabled;
    juce::String label;
    int shownCells = -1;
};

/** Problems and warnings go to standard error as well as into the report, so that a report
    redirected to a file does not hide them. */
void reportOnStandardError (const FileAnalysis& analysis)
{
    // A file that failed has no warnings, since FileAnalysis::of returns before it collects them.
    if (analysis.problem)
        ToolConsole::fileError (commandName, analysis.file, analysis.problem->message);

    for (const auto& warning : analysis.warnings)
        ToolConsole::fileWarning (commandName, analysis.file, warning.message);
}

int runAnalyze (const juce::StringArray& arguments)
{
    juce::String problem;
    const auto options = parseOptions (arguments, problem);

    if (! options)
        return ToolConsole::usageError (commandName, problem);

    const auto report = AnalysisReport::create (options->format, std::cout, options->platform);
    ProgressLine progress;
    const auto total = options->files.size();
    auto anyFailed = false;

    report->begin();

    // Each job reads a file of the list; the report still comes out in the list's order.
    AnalysisQueue queue (total, options->jobs,
                         [&options] (int index, const FileAnalysis::Progress& shareDone)
                         { return FileAnalysis::of (options->files[index], options->rate, shareDone, options->platform); });

    for (int i = 0; i < total; ++i)
    {
        progress.startFile (i, total, options->files[i]);
        const auto analysis = queue.take (i, [&progress] (double done) { progress.show (done); });
        progress.clear();

        anyFailed = anyFailed || analysis.problem.has_value();
        reportOnStandardError (analysis);
        report->add (analysis, i + 1 == total);
    }

    report->end();
    return anyFailed ? exitSomeFailed : exitSuccess;
}
} // namespace

ToolCommand makeAnalyzeCommand()
{
    return { commandName,
             { "[--rate HZ] [--format text|json|csv] [--json] [--platform NAME] [--jobs N] FILE..." },
             "Loudness, peaks, stereo image and spectrum of audio files, measured as the plug-in measures a "
             "reference, with the facts of each file. Problems and warnings also go to standard error; on a "
             "terminal, standard error shows the progress.",
             { { "--rate HZ", "read the files as the plug-in running at this rate reads them, converted to it "
                              "(default: each file at its own rate)" },
               { "--format text|json|csv", "a table with one row per file (default), one JSON array, or CSV "
                                           "with a header row and one row per file" },
               { "--json", "the same as --format json" },
               { "--platform NAME", "add the gain a streaming service would play each file at to the table "
                                    "(spotify, apple-music, youtube, tidal, amazon-music, deezer), and in every "
                                    "format the true peak the file decodes at after the service's codec with the "
                                    "trim that keeps it at or under -1 dBTP; JSON and CSV always give every "
                                    "service's gain" },
               { "--jobs N", "analyse N files at once, each holding its song in memory while it is measured "
                             "(default: one per CPU the tool may run on)" },
               { "--", "every argument after it is a file" } },
             "0 when every file was analysed, 1 when any failed, 2 on a usage error.",
             runAnalyze };
}

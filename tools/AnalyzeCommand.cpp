#include "AnalyzeCommand.h"

#include "ToolArguments.h"
#include "references/AudioFileOpener.h"

#include "FileAnalysis.h"

#include <iostream>
#include <optional>

#if JUCE_WINDOWS
#include <io.h>
#else
#include <unistd.h>
#endif

namespace
{
constexpr double defaultRate = 48000.0;

const char* const synopsis = "[--rate HZ] [--json] FILE...";

struct AnalyzeOptions
{
    double rate = defaultRate;
    bool json = false;
    bool help = false;
    juce::StringArray files;
};

void printUsage (std::ostream& out)
{
    out << "usage: parlex analyze " << synopsis << "\n"
        << "  --rate HZ  processor sample rate the files are converted to (default 48000)\n"
        << "  --json     one JSON array on stdout instead of the readable report\n"
        << "exit status: 0 when every file was analysed, 1 when any failed, 2 on a usage error\n";
}

bool isPositiveNumber (const juce::String& text)
{
    return text.isNotEmpty() && text.containsOnly ("0123456789.") &&
           text.indexOfChar ('.') == text.lastIndexOfChar ('.');
}

/** Reads --rate's value; false when it is not a usable processor rate. */
bool parseRate (const juce::String& text, double& rate)
{
    if (! isPositiveNumber (text))
        return false;

    rate = text.getDoubleValue();
    return AudioFileOpener::isSaneSampleRate (rate);
}

/** Options and files may be mixed; after "--" every argument is a file. Empty, with problem
    set, on a usage error. */
std::optional<AnalyzeOptions> parseOptions (const juce::StringArray& arguments, juce::String& problem)
{
    AnalyzeOptions options;
    auto optionsEnded = false;

    for (int i = 0; i < arguments.size(); ++i)
    {
        const auto& argument = arguments[i];

        if (optionsEnded || ! argument.startsWith ("-") || argument == "-")
        {
            options.files.add (argument);
        }
        else if (argument == "--")
        {
            optionsEnded = true;
        }
        else if (argument == "--help" || argument == "-h")
        {
            options.help = true;
            return options;
        }
        else if (argument == "--json")
        {
            options.json = true;
        }
        else if (argument == "--rate" || argument.startsWith ("--rate="))
        {
            const auto value =
                argument == "--rate" ? arguments[++i] : argument.fromFirstOccurrenceOf ("=", false, false);

            if (! parseRate (value, options.rate))
            {
                problem = "--rate needs a sample rate in Hz between " +
                          juce::String (AudioFileOpener::minSampleRate, 0) + " and " +
                          juce::String (AudioFileOpener::maxSampleRate, 0);
                return std::nullopt;
            }
        }
        else
        {
            problem = "unknown option '" + argument + "'";
            return std::nullopt;
        }
    }

    if (options.files.isEmpty())
    {
        problem = "no file given";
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

/** A single line on stderr, rewritten in place, that says which file is loading. Shown
    only on a terminal, so that redirected output stays clean. */
class ProgressLine
{
public:
    ProgressLine()
        : enabled (stderrIsTerminal())
    {
    }

    void show (int index, int total, const juce::String& file) const
    {
        if (enabled)
            std::cerr << "\r\033[K[" << index + 1 << "/" << total << "] analysing " << file << std::flush;
    }

    void clear() const
    {
        if (enabled)
            std::cerr << "\r\033[K" << std::flush;
    }

private:
    const bool enabled;
};

FileAnalysis analyseFile (const juce::String& argument, double rate)
{
    FileAnalysis analysis;
    analysis.file = argument;

    const auto track = ReferenceTrack::load (fileFromArgument (argument), rate, analysis.error, [] { return false; });

    // Only the figures are reported, so the audio is let go at once.
    if (track != nullptr)
        analysis.track = track->withoutAudio();

    return analysis;
}

/** The results are written as each file finishes, so a long list shows progress on stdout
    too; the JSON array is opened before the first file and closed after the last. */
int runAnalyze (const juce::StringArray& arguments)
{
    juce::String problem;
    const auto options = parseOptions (arguments, problem);

    if (! options)
    {
        std::cerr << "parlex analyze: " << problem << "\n";
        printUsage (std::cerr);
        return exitUsageError;
    }

    if (options->help)
    {
        printUsage (std::cout);
        return exitSuccess;
    }

    const ProgressLine progress;
    const auto total = options->files.size();
    auto anyFailed = false;

    if (options->json)
        std::cout << "[\n";

    for (int i = 0; i < total; ++i)
    {
        progress.show (i, total, options->files[i]);
        const auto analysis = analyseFile (options->files[i], options->rate);
        progress.clear();

        if (analysis.track != nullptr && analysis.track->incomplete)
            std::cerr << "parlex analyze: warning: " << options->files[i]
                      << ": the file holds less audio than its header claims; only the audio that is there was "
                         "analysed\n";

        anyFailed = anyFailed || analysis.track == nullptr;

        if (options->json)
            std::cout << "  " << toJson (analysis) << (i + 1 < total ? ",\n" : "\n");
        else
            std::cout << (i > 0 ? "\n" : "") << toTextBlock (analysis);

        std::cout << std::flush;
    }

    if (options->json)
        std::cout << "]\n";

    return anyFailed ? exitSomeFailed : exitSuccess;
}
} // namespace

ToolCommand makeAnalyzeCommand()
{
    return { "analyze", synopsis, "loudness, peaks, stereo image and spectrum of audio files, as read by the plug-in",
             runAnalyze };
}

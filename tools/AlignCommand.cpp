#include "AlignCommand.h"

#include "JsonObjectText.h"
#include "RenderSession.h"
#include "ToolArguments.h"
#include "references/AudioFileOpener.h"

#include <iostream>
#include <optional>

namespace
{
const char* const synopsis = "--mix FILE --ref FILE [--at SECONDS] [--json]";

struct AlignOptions
{
    juce::String mixPath;
    juce::String referencePath;
    std::optional<double> atSeconds;
    bool json = false;
    bool help = false;
};

void printUsage (std::ostream& out)
{
    out << "usage: parlex align " << synopsis << "\n"
        << "  --mix FILE      the host's track, played from its start\n"
        << "  --ref FILE      the reference, loaded into slot 1 and heard as B\n"
        << "  --at SECONDS    where the mix stops before the search (default: its end)\n"
        << "  --json          {\"moved\": ..., \"message\": ..., \"seconds\": ...} on stdout\n"
        << "exit status: 0 when the reference moved, 1 when it did not or a file failed, 2 on a usage error\n";
}

bool isNonNegativeNumber (const juce::String& text)
{
    return text.isNotEmpty() && text.containsOnly ("0123456789.") &&
           text.indexOfChar ('.') == text.lastIndexOfChar ('.');
}

/** Empty, with problem set, on a usage error. */
std::optional<AlignOptions> parseOptions (const juce::StringArray& arguments, juce::String& problem)
{
    AlignOptions options;

    for (int i = 0; i < arguments.size(); ++i)
    {
        const auto& argument = arguments[i];
        const auto needsValue = argument == "--mix" || argument == "--ref" || argument == "--at";

        if (needsValue && i + 1 >= arguments.size())
        {
            problem = argument + " needs a value";
            return std::nullopt;
        }

        if (argument == "--help" || argument == "-h")
        {
            options.help = true;
            return options;
        }

        if (argument == "--json")
        {
            options.json = true;
        }
        else if (argument == "--mix")
        {
            options.mixPath = arguments[++i];
        }
        else if (argument == "--ref")
        {
            options.referencePath = arguments[++i];
        }
        else if (argument == "--at")
        {
            const auto& value = arguments[++i];

            if (! isNonNegativeNumber (value))
            {
                problem = "--at needs a number of seconds, not '" + value + "'";
                return std::nullopt;
            }

            options.atSeconds = value.getDoubleValue();
        }
        else
        {
            problem = "unknown argument '" + argument + "'";
            return std::nullopt;
        }
    }

    if (options.mixPath.isEmpty() || options.referencePath.isEmpty())
    {
        problem = "--mix and --ref are required";
        return std::nullopt;
    }

    return options;
}

int report (const AlignOptions& options, bool moved, const juce::String& message, double seconds)
{
    if (options.json)
    {
        JsonObjectText json;
        json.add ("moved", moved).add ("message", message);

        if (moved)
            json.addNumber ("seconds", seconds, 6);
        else
            json.addNull ("seconds");

        std::cout << json.toString() << "\n";
    }
    else
    {
        std::cout << message << "\n";
    }

    return moved ? exitSuccess : exitSomeFailed;
}

int runAlign (const juce::StringArray& arguments)
{
    juce::String problem;
    const auto options = parseOptions (arguments, problem);

    if (! options)
    {
        std::cerr << "parlex align: " << problem << "\n";
        printUsage (std::cerr);
        return exitUsageError;
    }

    if (options->help)
    {
        printUsage (std::cout);
        return exitSuccess;
    }

    RenderOptions renderOptions;
    renderOptions.mixPath = options->mixPath;
    renderOptions.referencePaths.add (options->referencePath);
    RenderSession session (renderOptions);

    juce::String error;
    const auto mix = AudioFileOpener::open (fileFromArgument (options->mixPath), error);

    if (mix == nullptr)
    {
        std::cerr << "parlex align: " << options->mixPath << ": " << error << "\n";
        return exitSomeFailed;
    }

    session.prepare (mix->sampleRate, (int) mix->numChannels);
    const auto end = options->atSeconds ? (juce::int64) (*options->atSeconds * mix->sampleRate) : mix->lengthInSamples;

    if (! session.loadReferences (error) || ! session.render (*mix, nullptr, end, error))
    {
        std::cerr << "parlex align: " << error << "\n";
        return exitSomeFailed;
    }

    auto& processor = session.getProcessor();
    juce::String message;
    const auto moved = processor.alignSectionToMix (message);
    return report (*options, moved, message, processor.getPlayheadSeconds());
}
} // namespace

ToolCommand makeAlignCommand()
{
    return { "align", synopsis,
             "plays the mix with the reference as B and jumps the reference to the best-matching stretch", runAlign };
}

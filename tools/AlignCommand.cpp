#include "AlignCommand.h"

#include "JsonObjectText.h"
#include "RenderSession.h"
#include "ToolConsole.h"
#include "ToolMessages.h"

#include <iostream>
#include <optional>

using ToolMessages::tr;

namespace
{
const char* const commandName = "align";

struct AlignOptions
{
    juce::String mixPath;
    juce::String referencePath;
    // Empty means that --at was not given, which is different from --at 0.
    std::optional<double> atSeconds;
    bool json = false;
};

// Accepts digits with at most one dot, so signs, exponents and spaces are refused. Without a dot
// both searches return -1 and compare equal; "12.5" passes, while "1.2.3" fails because its dots
// are at 1 and 3.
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
        // Checked once up front, so that the branches below can read arguments[++i] without
        // running past the end.
        const auto needsValue = argument == "--mix" || argument == "--ref" || argument == "--at";

        if (needsValue && i + 1 >= arguments.size())
        {
            problem = tr ("%1 needs a value", { argument });
            return std::nullopt;
        }

        if (argument == "--json")
        {
            options.json = true;
        }
        else if (argument == "--mix")
        {
            // The increment consumes the value, so the loop does not meet it again as an argument.
            // Whatever follows is taken as the path, even with a leading dash, and a repeated
            // option replaces the earlier one.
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
                problem = tr ("--at needs a number of seconds, not '%1'", { value });
                return std::nullopt;
            }

            options.atSeconds = value.getDoubleValue();
        }
        else
        {
            problem = tr (argument.startsWith ("-") ? "unknown option '%1'" : "unexpected argument '%1'", { argument });
            return std::nullopt;
        }
    }

    // Also catches a path given as an empty string.
    if (options.mixPath.isEmpty() || options.referencePath.isEmpty())
    {
        problem = tr ("%1 and %2 are required", { "--mix", "--ref" });
        return std::nullopt;
    }

    return options;
}

/** What the search came to, in the tool's language. */
juce::String messageFor (const SectionAlignment::Outcome& outcome)
{
    using Kind = SectionAlignment::Outcome::Kind;
    using Confidence = SectionAlignment::Confidence;

    switch (outcome.kind)
    {
        case Kind::noReference:
            return tr ("Load a reference (of at least a few seconds) into slot B.");
        case Kind::mixTooShort:
            return tr ("The search needs about 5 seconds of the mix before --at.");
        case Kind::referenceTooShort:
            return tr ("The reference is shorter than the stretch of the mix.");
        case Kind::jumped:
            break;
    }

    const auto wholeSeconds = (int) outcome.seconds;
    const auto time = juce::String::formatted ("%d:%02d", wholeSeconds / 60, wholeSeconds % 60);
    const auto confidence = outcome.confidence == Confidence::high     ? tr ("high")
                            : outcome.confidence == Confidence::medium ? tr ("medium")
                                                                       : tr ("low");
    return tr ("Jumped to %1 (%2 match)", { time, confidence });
}

// Prints the result in the form asked for and turns it into the exit code. A search that leaves
// the reference in place exits like a failed file, so a script can tell without reading the
// output.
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
        return ToolConsole::usageError (commandName, problem);

    // Starts as a failure code because it is what the command returns when there is no session.
    int failure = exitSomeFailed;
    const auto session = RenderSession::playMixAgainstReference (commandName, options->mixPath, options->referencePath,
                                                                 options->atSeconds, failure);
    if (session == nullptr)
        return failure;

    auto& processor = session->getProcessor();
    // Has to follow the playback, since the search works on what the mix just played.
    const auto outcome = processor.alignSectionToMix();
    // The playhead is read after the search, so the JSON seconds give the position following the
    // jump.
    return report (*options, outcome.kind == SectionAlignment::Outcome::Kind::jumped, messageFor (outcome),
                   processor.getPlayheadSeconds());
}
} // namespace

ToolCommand makeAlignCommand()
{
    // The usage line and option list repeat by hand what parseOptions accepts; a new option has to
    // be added to both.
    return { commandName,
             { "--mix FILE --ref FILE [--at SECONDS] [--json]" },
             "Plays the mix with the reference as B, then jumps the reference to the stretch that best matches "
             "what the mix just played, as the plug-in's alignment button does.",
             { { "--mix FILE", "the host's track, played from its start" },
               { "--ref FILE", "the reference, loaded into slot 1 and heard as B" },
               { "--at SECONDS", "where the mix stops before the search (default: its end)" },
               { "--json", "print {\"moved\": ..., \"message\": ..., \"seconds\": ...} instead of the message" } },
             "0 when the reference moved, 1 when it did not or a file failed, 2 on a usage error.",
             runAlign };
}

// Arbitrary bytes as the arguments of `parlex render`, split at zero bytes as a shell hands
// them over and read as the tool reads its command line; what the parser accepts must be
// usable as it stands.
#include "RenderOptions.h"
#include "ToolArguments.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace
{
/** Stops the run, naming what did not hold, so that the fuzzer keeps the input. */
void require (bool condition, const char* what)
{
    if (condition)
        return;

    std::fprintf (stderr, "broken: %s\n", what);
    std::abort();
}

/** The input as a command line: the program's name, then one argument per stretch between
    zero bytes, as raw bytes that need not be UTF-8. */
std::vector<std::string> commandLineFrom (const std::uint8_t* data, std::size_t size)
{
    std::vector<std::string> words { "parlex" };
    const auto* const end = reinterpret_cast<const char*> (data) + size;

    for (auto* start = reinterpret_cast<const char*> (data); start < end;)
    {
        const auto* stop = std::find (start, end, '\0');
        words.emplace_back (start, stop);
        start = stop + 1;
    }

    return words;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    const auto words = commandLineFrom (data, size);
    std::vector<const char*> argv;

    for (const auto& word : words)
        argv.push_back (word.c_str());

    const auto arguments = argumentsFromCommandLine ((int) argv.size(), argv.data());

    juce::String problem;
    const auto options = RenderOptions::parse (arguments, problem);

    if (! options.has_value())
    {
        require (problem.isNotEmpty(), "problem.isNotEmpty()");
        return 0;
    }

    for (const auto& parameter : options->parameters)
        require (std::isfinite (parameter.value), "std::isfinite (parameter.value)");

    if (options->loop.has_value())
        require (std::isfinite (options->loop->start) && std::isfinite (options->loop->end),
                 "std::isfinite (options->loop->start) && std::isfinite (options->loop->end)");

    require (options->blockSize >= 1 && options->blockSize <= RenderOptions::maxBlockSize,
             "options->blockSize >= 1 && options->blockSize <= RenderOptions::maxBlockSize");
    require (options->referencePaths.size() <= RenderOptions::maxReferences,
             "options->referencePaths.size() <= RenderOptions::maxReferences");
    return 0;
}

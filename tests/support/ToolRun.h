#pragma once

#include <juce_core/juce_core.h>

#include <sys/types.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

/** One run of the built command-line tool. */
struct ToolRun
{
    /** Everything the tool wrote to standard output. */
    juce::String output;

    /** Everything the tool wrote to standard error. */
    juce::String errors;

    /** The same bytes as they came, for output that is not text (a WAV written to "-"). */
    std::string outputBytes;

    int exitCode = -1;

    /** The signal that ended the run, or 0 when it exited. */
    int stopSignal = 0;

    /** Variables set for the run (an empty value unsets one); the rest of the environment is
        inherited, except the locale variables, which are cleared so that the tool speaks its
        default language unless a test asks for another. */
    using Environment = std::map<std::string, std::string>;

    /** Runs `parlex` with the arguments and waits for it, reading both streams apart. */
    static ToolRun of (const juce::StringArray& arguments, const Environment& environment = {});

    /** The same with arguments as the bytes a shell passes, which need not be UTF-8;
        whileRunning, when given, is called on a thread of its own with the child's process id
        while the run's output is read (to stop it with a signal, say). */
    static ToolRun ofBytes (const std::vector<std::string>& arguments, const Environment& environment = {},
                            const std::function<void (pid_t)>& whileRunning = {});
};

/** The keys of a parsed JSON object, in their order. */
juce::StringArray keysOf (const juce::var& object);

#include "support/ToolRun.h"

#include "core/WellFormedUtf8.h"

#include <cerrno>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

namespace
{
/** The child's environment, built before the fork: between fork and exec only calls that
    cannot allocate are safe in a process with other threads. */
std::vector<std::string> environmentFor (const ToolRun::Environment& overrides)
{
    // The entry "LANG=es" has the name LANG. Overridden names are dropped as well, so that the new
    // entry is not a duplicate.
    const auto isReplaced = [&overrides] (const std::string& entry)
    {
        const auto name = entry.substr (0, entry.find ('='));
        return name == "LC_ALL" || name == "LC_MESSAGES" || name == "LANG" || name == "LANGUAGE" ||
               overrides.count (name) > 0;
    };

    std::vector<std::string> entries;

    for (auto** variable = environ; *variable != nullptr; ++variable)
        if (! isReplaced (*variable))
            entries.emplace_back (*variable);

    for (const auto& [name, value] : overrides)
        if (! value.empty())
            entries.push_back (name + "=" + value);

    return entries;
}

// The pointers lead into the strings themselves, so words must outlive them and stay unchanged.
// execve needs the closing null.
std::vector<char*> pointersTo (std::vector<std::string>& words)
{
    std::vector<char*> pointers;

    for (auto& word : words)
        pointers.push_back (word.data());

    pointers.push_back (nullptr);
    return pointers;
}

/** Reads both pipes until each is closed; reading them in turn would deadlock on a child
    that fills one while the other is being waited on. */
void readBoth (int outFd, int errFd, std::string& out, std::string& err)
{
    pollfd fds[] { { outFd, POLLIN, 0 }, { errFd, POLLIN, 0 } };
    std::string* targets[] { &out, &err };
    auto open = 2;

    while (open > 0)
    {
        if (poll (fds, 2, -1) < 0)
        {
            if (errno == EINTR)
                continue;

            return;
        }

        for (int k = 0; k < 2; ++k)
        {
            if (fds[k].fd < 0 || fds[k].revents == 0)
                continue;

            char chunk[4096];
            const auto count = read (fds[k].fd, chunk, sizeof (chunk));

            if (count > 0)
            {
                targets[k]->append (chunk, (size_t) count);
            }
            else
            {
                close (fds[k].fd);
                // poll passes over a negative descriptor and reports no events for it, which is
                // how a closed pipe drops out of the loop.
                fds[k].fd = -1;
                --open;
            }
        }
    }
}
} // namespace

ToolRun ToolRun::of (const juce::StringArray& arguments, const Environment& environment)
{
    std::vector<std::string> bytes;

    for (const auto& argument : arguments)
        bytes.emplace_back (argument.toStdString());

    return ofBytes (bytes, environment);
}

ToolRun ToolRun::ofBytes (const std::vector<std::string>& arguments, const Environment& environment,
                          const std::function<void (pid_t)>& whileRunning)
{
    std::vector<std::string> words { PARLEX_TOOL_PATH };
    words.insert (words.end(), arguments.begin(), arguments.end());

    auto variables = environmentFor (environment);
    const auto argv = pointersTo (words);
    const auto envp = pointersTo (variables);

    ToolRun run;
    int outPipe[2], errPipe[2];

    if (pipe (outPipe) != 0 || pipe (errPipe) != 0)
        return run;

    const auto child = fork();

    if (child == 0)
    {
        dup2 (outPipe[1], STDOUT_FILENO);
        dup2 (errPipe[1], STDERR_FILENO);
        close (outPipe[0]);
        close (outPipe[1]);
        close (errPipe[0]);
        close (errPipe[1]);
        execve (argv[0], argv.data(), envp.data());
        _exit (127);
    }

    close (outPipe[1]);
    close (errPipe[1]);

    if (child < 0)
    {
        close (outPipe[0]);
        close (errPipe[0]);
        return run;
    }

    std::thread watcher;

    if (whileRunning)
        watcher = std::thread ([&whileRunning, child] { whileRunning (child); });

    std::string out, err;
    readBoth (outPipe[0], errPipe[0], out, err);

    if (watcher.joinable())
        watcher.join();

    int status = 0;

    if (waitpid (child, &status, 0) == child)
    {
        if (WIFEXITED (status))
            run.exitCode = WEXITSTATUS (status);
        else if (WIFSIGNALED (status))
            run.stopSignal = WTERMSIG (status);
    }

    // The framework's strings must only ever see well-formed UTF-8.
    run.outputBytes = out;

    if (isWellFormedUtf8 (out.data(), out.size()))
        run.output = juce::String::fromUTF8 (out.data(), (int) out.size());

    run.errors = juce::String::fromUTF8 (err.data(), (int) err.size());
    return run;
}

// A var that is not an object gives an empty list.
juce::StringArray keysOf (const juce::var& object)
{
    juce::StringArray keys;

    if (auto* dynamicObject = object.getDynamicObject())
        for (const auto& property : dynamicObject->getProperties())
            keys.add (property.name.toString());

    return keys;
}

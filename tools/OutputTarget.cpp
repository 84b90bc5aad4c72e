#include "OutputTarget.h"

#include "ToolArguments.h"
#include "ToolMessages.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <iostream>

using ToolMessages::tr;

namespace
{
/** The temporary files that exist at once: one per output a command writes. */
constexpr int maxTemporaryFiles = 4;

// Read by the signal handler, which may only look at plain memory: a slot's name is written
// before it is marked in use, and the name is complete before the file exists.
char temporaryNames[maxTemporaryFiles][PATH_MAX];
volatile sig_atomic_t temporaryInUse[maxTemporaryFiles];

constexpr int stopSignals[] { SIGINT, SIGTERM, SIGHUP };

extern "C" void removeTemporaryFilesAndStop (int signalNumber)
{
    for (int slot = 0; slot < maxTemporaryFiles; ++slot)
        if (temporaryInUse[slot] != 0)
            ::unlink (temporaryNames[slot]);

    ::signal (signalNumber, SIG_DFL);
    ::raise (signalNumber);
}

/** Catches the signals that stop the tool, except those it was started to ignore (nohup). */
void removeTemporaryFilesWhenStopped()
{
    static const auto installed = []
    {
        for (const auto signalNumber : stopSignals)
        {
            struct sigaction previous {};

            if (::sigaction (signalNumber, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN)
                continue;

            struct sigaction action {};
            action.sa_handler = removeTemporaryFilesAndStop;
            sigemptyset (&action.sa_mask);
            ::sigaction (signalNumber, &action, nullptr);
        }

        // A reader that goes away (a player quit, `| head`) makes the write fail, which
        // removes the temporary file, instead of killing the tool.
        ::signal (SIGPIPE, SIG_IGN);
        return true;
    }();

    juce::ignoreUnused (installed);
}

/** Makes a temporary file from a template ending in XXXXXX, known to the signal handler
    from before it exists; returns its slot, or -1 with no file made. */
int makeTemporaryFile (const std::string& pattern, int& descriptor)
{
    descriptor = -1;

    if (pattern.size() >= PATH_MAX)
        return -1;

    for (int slot = 0; slot < maxTemporaryFiles; ++slot)
    {
        if (temporaryInUse[slot] != 0)
            continue;

        std::memcpy (temporaryNames[slot], pattern.c_str(), pattern.size() + 1);
        temporaryInUse[slot] = 1;
        descriptor = ::mkostemp (temporaryNames[slot], O_CLOEXEC);

        if (descriptor < 0)
            temporaryInUse[slot] = 0;

        return descriptor < 0 ? -1 : slot;
    }

    return -1;
}

int slotOf (const std::string& temporaryPath)
{
    for (int slot = 0; slot < maxTemporaryFiles; ++slot)
        if (temporaryInUse[slot] != 0 && temporaryPath == temporaryNames[slot])
            return slot;

    return -1;
}

std::string folderOf (const std::string& path)
{
    const auto slash = path.find_last_of ('/');
    return slash == std::string::npos ? std::string (".") : slash == 0 ? std::string ("/") : path.substr (0, slash);
}

std::string nameOf (const std::string& path)
{
    const auto slash = path.find_last_of ('/');
    return slash == std::string::npos ? path : path.substr (slash + 1);
}

std::string systemTemporaryFolder()
{
    const auto* folder = std::getenv ("TMPDIR");
    return folder != nullptr && *folder != '\0' ? std::string (folder) : std::string ("/tmp");
}

/** The permissions a new file gets under the process's umask. */
mode_t newFileMode()
{
    const auto mask = ::umask (0);
    ::umask (mask);
    return (mode_t) (0666 & ~mask);
}

bool writeAll (int destination, const char* bytes, size_t count)
{
    while (count > 0)
    {
        const auto written = ::write (destination, bytes, count);

        if (written < 0 && errno == EINTR)
            continue;

        if (written <= 0)
            return false;

        bytes += written;
        count -= (size_t) written;
    }

    return true;
}
} // namespace

juce::String OutputTarget::refusalFor (const juce::String& option, const juce::String& argument,
                                       const std::vector<Input>& inputs)
{
    if (argument == "-")
        return {};

    struct stat target {};

    // A name that names nothing yet can only be an input under the same name.
    if (::stat (nativePathOf (argument).c_str(), &target) != 0)
    {
        for (const auto& input : inputs)
            if (nativePathOf (input.argument) == nativePathOf (argument))
                return tr ("%1 is the same file as %2", { option, input.label });

        return {};
    }

    if (S_ISDIR (target.st_mode))
        return tr ("%1 names a folder", { option });

    if (S_ISBLK (target.st_mode) || S_ISSOCK (target.st_mode))
        return tr ("%1 names a block device or a socket, which the tool never writes into", { option });

    for (const auto& input : inputs)
    {
        struct stat read {};

        if (::stat (nativePathOf (input.argument).c_str(), &read) == 0 && read.st_dev == target.st_dev
            && read.st_ino == target.st_ino)
            return tr ("%1 is the same file as %2", { option, input.label });
    }

    return {};
}

OutputTarget::OutputTarget (const juce::String& argument)
{
    removeTemporaryFilesWhenStopped();
    auto temporaryFolder = systemTemporaryFolder();
    auto temporaryName = std::string ("parlex");

    if (argument == "-")
    {
        kind = Kind::standardOutput;
        targetMode = newFileMode();
    }
    else
    {
        targetPath = nativePathOf (argument);
        struct stat target {};
        const auto exists = ::stat (targetPath.c_str(), &target) == 0;
        struct stat link {};
        const auto dangles = ! exists && ::lstat (targetPath.c_str(), &link) == 0;

        if ((exists && ! S_ISREG (target.st_mode)) || dangles)
        {
            kind = Kind::writtenInto;
            targetMode = newFileMode();
        }
        else
        {
            // Through a link, the file it points at is the one replaced.
            if (char resolved[PATH_MAX]; exists && ::realpath (targetPath.c_str(), resolved) != nullptr)
                targetPath = resolved;

            targetMode = exists ? (mode_t) (target.st_mode & 07777) : newFileMode();
            temporaryFolder = folderOf (targetPath);
            temporaryName = "." + nameOf (targetPath);
        }
    }

    const auto slot = makeTemporaryFile (temporaryFolder + "/" + temporaryName + ".XXXXXX", temporaryDescriptor);

    if (slot < 0)
        return;

    temporaryPath = temporaryNames[slot];
    ::fchmod (temporaryDescriptor, kind == Kind::replaced ? targetMode : (mode_t) 0600);

    // The framework's files take UTF-8 paths; the descriptor reaches the file whatever its
    // folder's name is.
    file = juce::File ("/proc/self/fd/" + juce::String (temporaryDescriptor));
}

OutputTarget::~OutputTarget()
{
    if (temporaryDescriptor < 0)
        return;

    ::close (temporaryDescriptor);

    if (const auto slot = slotOf (temporaryPath); slot >= 0)
    {
        ::unlink (temporaryPath.c_str());
        temporaryInUse[slot] = 0;
    }
}

bool OutputTarget::commit()
{
    if (temporaryDescriptor < 0)
        return false;

    switch (kind)
    {
        case Kind::replaced:
        {
            if (::rename (temporaryPath.c_str(), targetPath.c_str()) != 0)
                return false;

            if (const auto slot = slotOf (temporaryPath); slot >= 0)
                temporaryInUse[slot] = 0;

            return true;
        }

        case Kind::writtenInto:
        {
            // A FIFO waits here for its reader, as it does for every program that writes one.
            const auto flags = O_WRONLY | O_NOCTTY | O_CLOEXEC | O_CREAT;
            const auto destination = ::open (targetPath.c_str(), flags, targetMode);

            if (destination < 0)
                return false;

            const auto copied = copyInto (destination);
            return ::close (destination) == 0 && copied;
        }

        case Kind::standardOutput:
            std::cout.flush();
            return copyInto (STDOUT_FILENO);
    }

    return false;
}

bool OutputTarget::copyInto (int destination) const
{
    if (::lseek (temporaryDescriptor, 0, SEEK_SET) != 0)
        return false;

    std::vector<char> buffer ((size_t) 1 << 20);

    for (;;)
    {
        const auto read = ::read (temporaryDescriptor, buffer.data(), buffer.size());

        if (read < 0 && errno == EINTR)
            continue;

        if (read < 0)
            return false;

        if (read == 0)
            return true;

        if (! writeAll (destination, buffer.data(), (size_t) read))
            return false;
    }
}

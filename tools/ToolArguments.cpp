#include "ToolArguments.h"

#include "core/WellFormedUtf8.h"

#include <fcntl.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>

namespace
{
/** The arguments that were not UTF-8, by the text they read as, with their bytes. */
std::map<juce::String, std::string>& namesInBytes()
{
    static std::map<juce::String, std::string> names;
    return names;
}

/** The argument with every byte that starts no well-formed UTF-8 sequence written as \xHH. */
juce::String readableFrom (const char* bytes, size_t length)
{
    std::string text;

    for (size_t i = 0; i < length;)
    {
        if (const auto sequence = wellFormedUtf8SequenceAt (bytes, length, i); sequence > 0)
        {
            text.append (bytes + i, sequence);
            i += sequence;
            continue;
        }

        char escaped[5];
        std::snprintf (escaped, sizeof (escaped), "\\x%02x", (unsigned int) (unsigned char) bytes[i]);
        text += escaped;
        ++i;
    }

    return juce::String::fromUTF8 (text.data(), (int) text.size());
}

/** A descriptor on the file the bytes name, kept open while the tool runs; -1 when there is
    none to open. */
int descriptorOn (const std::string& path)
{
    static std::map<std::string, int> opened;

    if (const auto found = opened.find (path); found != opened.end())
        return found->second;

    const auto descriptor = ::open (path.c_str(), O_PATH | O_CLOEXEC);
    opened[path] = descriptor;
    return descriptor;
}

/** The file the bytes name, reached through its descriptor; no file when it cannot be opened. */
juce::File fileThroughDescriptor (const std::string& path)
{
    const auto descriptor = descriptorOn (path);
    return descriptor >= 0 ? juce::File ("/proc/self/fd/" + juce::String (descriptor)) : juce::File();
}

/** Whether the path goes up from a folder, which may be a link ("linked/../x"). */
bool goesUpFromAFolder (const juce::String& argument)
{
    return argument == ".." || argument.startsWith ("../") || argument.contains ("/../") || argument.endsWith ("/..");
}
} // namespace

juce::StringArray argumentsFromCommandLine (int argc, const char* const* argv)
{
    juce::StringArray arguments;

    for (int i = 1; i < argc; ++i)
    {
        const auto length = juce::jmin (std::strlen (argv[i]), (size_t) std::numeric_limits<int>::max() / 4);

        if (isWellFormedUtf8 (argv[i], length))
        {
            arguments.add (juce::String::fromUTF8 (argv[i], (int) length));
            continue;
        }

        const auto readable = readableFrom (argv[i], length);
        namesInBytes()[readable] = std::string (argv[i], length);
        arguments.add (readable);
    }

    return arguments;
}

juce::File fileFromArgument (const juce::String& argument)
{
    if (argument.isEmpty())
        return {};

    if (const auto bytes = namesInBytes().find (argument); bytes != namesInBytes().end())
        return fileThroughDescriptor (bytes->second);

    // The framework takes "a/../b" as "b", where the system first follows a link named "a".
    if (goesUpFromAFolder (argument))
        if (char resolved[PATH_MAX]; ::realpath (nativePathOf (argument).c_str(), resolved) != nullptr)
            return isWellFormedUtf8 (resolved, std::strlen (resolved)) ? juce::File (juce::String::fromUTF8 (resolved))
                                                                      : fileThroughDescriptor (resolved);

    return juce::File::getCurrentWorkingDirectory().getChildFile (argument);
}

std::string nativePathOf (const juce::String& argument)
{
    if (const auto bytes = namesInBytes().find (argument); bytes != namesInBytes().end())
        return bytes->second;

    if (argument.startsWithChar ('/'))
        return argument.toStdString();

    return (juce::File::getCurrentWorkingDirectory().getFullPathName() + "/" + argument).toStdString();
}

juce::String fileNameStemOf (const juce::String& argument)
{
    return argument.fromLastOccurrenceOf ("/", false, false).upToLastOccurrenceOf (".", false, false);
}

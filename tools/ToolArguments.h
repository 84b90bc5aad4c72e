#pragma once

#include <juce_core/juce_core.h>

#include <string>

/** The arguments after the program's name as text. A name that is not UTF-8 (a file named in
    Latin-1, say) is kept as ffmpeg and sox keep it, as bytes: it reads with each byte outside
    UTF-8 as \xHH, in messages and reports alike, and fileFromArgument and nativePathOf still
    reach the file by its bytes. */
juce::StringArray argumentsFromCommandLine (int argc, const char* const* argv);

/** A file named on the command line: absolute, or relative to the working folder; an empty
    argument names no file. A name that is not UTF-8 is reached through a descriptor opened
    on its bytes (/proc/self/fd/N), as the framework's files take UTF-8 paths only; it names
    no file when nothing of that name can be opened. */
juce::File fileFromArgument (const juce::String& argument);

/** The path an argument names in the bytes the system's calls take. */
std::string nativePathOf (const juce::String& argument);

/** The name an argument gives its file, without the folders and the extension. */
juce::String fileNameStemOf (const juce::String& argument);

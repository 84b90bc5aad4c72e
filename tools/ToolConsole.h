#pragma once

#include "ToolCommand.h"
#include "references/LoadError.h"

#include <iosfwd>

/** How the tool talks to its user: the help texts, wrapped for an 80-column terminal, and
    the one-line usage errors, file errors and warnings on standard error. */
namespace ToolConsole
{
constexpr int helpWidth = 80;

/** The words of text in lines of at most width characters; the first line starts with
    firstIndent, the others with restIndent. A word longer than a line stands alone. */
juce::String wrap (const juce::String& text, const juce::String& firstIndent, const juce::String& restIndent,
                   int width = helpWidth);

/** The command's help: its synopses, summary, options and exit status. */
void printHelp (const ToolCommand& command, std::ostream& out);

/** "parlex COMMAND: problem" and "Try 'parlex COMMAND --help'." on standard error; returns
    exitUsageError. */
int usageError (const juce::String& commandName, const juce::String& problem);

/** "parlex COMMAND: FILE: message" on standard error. */
void fileError (const juce::String& commandName, const juce::String& file, const juce::String& message);

/** The file error for a file the plug-in failed to load, with the reason in the tool's
    language; returns exitSomeFailed. */
int loadFailure (const juce::String& commandName, const juce::String& file, LoadError error);

/** "parlex COMMAND: FILE: warning: message" on standard error. */
void fileWarning (const juce::String& commandName, const juce::String& file, const juce::String& message);
} // namespace ToolConsole

/*
 * Lays out help texts and one-line diagnostics. Text is broken into words and refilled to a width;
 * printHelp sends the result to the stream it is given, while the error functions write to
 * standard error. Warnings and load failures both end in fileError, so they share its prefix.
 * Nothing is stored here, but the fixed phrases take the language chosen in ToolMessages, while
 * problem and message texts are printed as they arrive.
 */
#include "ToolConsole.h"

#include "FileProblem.h"
#include "ToolMessages.h"

#include <iostream>

namespace ToolConsole
{
namespace
{
constexpr int optionColumn = 24;

/** The words of a text; a bracketed group such as "[--band full|low]" counts as one word,
    so that a synopsis never breaks inside an option. */
juce::StringArray wordsOf (const juce::String& text)
{
    juce::StringArray words;
    juce::String word;
    auto depth = 0;

    for (const auto c : text)
    {
        // Counting depth keeps the spaces of nested groups such as "[--a [--b]]" inside one word
        // until the outer bracket closes.
        depth += c == '[' ? 1 : c == ']' ? -1 : 0;

        if (c == ' ' && depth <= 0)
        {
            // Leading and repeated spaces yield no empty words.
            if (word.isNotEmpty())
                words.add (word);

            word.clear();
        }
        else
        {
            word << c;
        }
    }

    if (word.isNotEmpty())
        words.add (word);

    return words;
}

juce::String toolAndCommand (const juce::String& commandName)
{
    return commandName.isEmpty() ? juce::String ("parlex") : "parlex " + commandName;
}
} // namespace

juce::String wrap (const juce::String& text, const juce::String& firstIndent, const juce::String& restIndent, int width)
{
    const auto words = wordsOf (text);
    juce::String result;
    auto line = firstIndent;
    auto lineHasWord = false;

    for (const auto& word : words)
    {
        // The 1 is the space before the word. A line without a word takes the next one at any
        // length, so an overlong word leaves no blank line before it.
        if (lineHasWord && line.length() + 1 + word.length() > width)
        {
            result << line << "\n";
            line = restIndent;
            lineHasWord = false;
        }

        line << (lineHasWord ? " " : "") << word;
        lineHasWord = true;
    }

    return result + line + "\n";
}

void printHelp (const ToolCommand& command, std::ostream& out)
{
    const auto lead = "parlex " + command.name + " ";
    // The 7 is the length of "usage: ", so continuation lines start under the first synopsis word.
    const auto hanging = juce::String::repeatedString (" ", 7 + lead.length());

    for (int i = 0; i < command.synopses.size(); ++i)
        out << wrap (command.synopses[i], (i == 0 ? "usage: " : "       ") + lead, hanging);

    out << "\n" << wrap (command.summary, "", "");

    if (! command.options.empty())
    {
        out << "\noptions:\n";
        const auto optionIndent = juce::String::repeatedString (" ", optionColumn);

        for (const auto& option : command.options)
        {
            const auto name = "  " + option.name;

            // A name of up to 21 characters plus its indent of 2 leaves at least one space before
            // the text; from 22 on, the text starts on the next line.
            if (name.length() < optionColumn)
                out << wrap (option.text, name.paddedRight (' ', optionColumn), optionIndent);
            else
                out << name << "\n" << wrap (option.text, optionIndent, optionIndent);
        }
    }

    out << "\n" << wrap ("exit status: " + command.exitStatus, "", "");
}

int usageError (const juce::String& commandName, const juce::String& problem)
{
    const auto prefix = toolAndCommand (commandName);
    std::cerr << prefix << ": " << problem << "\n" << ToolMessages::tr ("Try '%1 --help'.", { prefix }) << "\n";
    return exitUsageError;
}

void fileError (const juce::String& commandName, const juce::String& file, const juce::String& message)
{
    std::cerr << toolAndCommand (commandName) << ": " << file << ": " << message << "\n" << std::flush;
}

int loadFailure (const juce::String& commandName, const juce::String& file, LoadError error)
{
    // Returning the exit code lets a caller report and return in one statement.
    fileError (commandName, file, FileProblem::ofFailedLoad (file, error).message);
    return exitSomeFailed;
}

void fileWarning (const juce::String& commandName, const juce::String& file, const juce::String& message)
{
    fileError (commandName, file, ToolMessages::tr ("warning: %1", { message }));
}
} // namespace ToolConsole

#include "AlignCommand.h"
#include "AnalyzeCommand.h"
#include "CompareCommand.h"
#include "MatchCommand.h"
#include "NullCommand.h"
#include "RenderCommand.h"
#include "ToolArguments.h"
#include "ToolCommand.h"
#include "ToolConsole.h"
#include "ToolMessages.h"

#include <juce_events/juce_events.h>

#include <iostream>

namespace
{
/** Every subcommand; a new one is a new file plus one entry here. */
std::vector<ToolCommand> makeCommands()
{
    return { makeAnalyzeCommand(), makeRenderCommand(), makeAlignCommand(), makeCompareCommand(), makeNullCommand(), makeMatchCommand() };
}

void printGeneralHelp (std::ostream& out, const std::vector<ToolCommand>& commands)
{
    out << "usage: parlex COMMAND [ARGUMENTS]\n"
        << "       parlex help [COMMAND]\n"
        << "       parlex --version\n\n"
        << "commands:\n";

    // Names are padded to 12 columns and wrapped lines are indented by as much, so the summaries
    // form one column.
    for (const auto& command : commands)
        out << ToolConsole::wrap (command.summary, ("  " + command.name).paddedRight (' ', 12),
                                  juce::String::repeatedString (" ", 12));

    out << "\n"
        << ToolConsole::wrap ("'parlex help COMMAND' or 'parlex COMMAND --help' shows a command's options.", "", "");
}

// The result points into the given list, so it is valid only while that list lives unchanged; null
// means that no command has exactly this name.
const ToolCommand* findCommand (const std::vector<ToolCommand>& commands, const juce::String& name)
{
    for (const auto& command : commands)
        if (command.name == name)
            return &command;

    return nullptr;
}

/** Whether the user asked for help among the options; a "--" ends the options, so a file
    named "--help" after it stays a file. */
bool asksForHelp (const juce::StringArray& arguments)
{
    for (const auto& argument : arguments)
    {
        if (argument == "--")
            return false;

        if (argument == "--help" || argument == "-h")
            return true;
    }

    return false;
}

int runHelp (const std::vector<ToolCommand>& commands, const juce::StringArray& arguments)
{
    // The first argument is the help word itself, so a command name can only be the second.
    if (arguments.size() < 2)
    {
        printGeneralHelp (std::cout, commands);
        return exitSuccess;
    }

    const auto* command = findCommand (commands, arguments[1]);

    // An unknown command is reported ahead of a surplus argument: the message quotes argument 1 in
    // the first case and argument 2 in the second.
    if (command == nullptr || arguments.size() > 2)
        return ToolConsole::usageError (
            {}, ToolMessages::tr (command == nullptr ? "unknown command '%1'" : "unexpected argument '%1'",
                                  { arguments[command == nullptr ? 1 : 2] }));

    ToolConsole::printHelp (*command, std::cout);
    return exitSuccess;
}
} // namespace

int main (int argc, char* argv[])
{
    const juce::ScopedJuceInitialiser_GUI juceInitialiser;
    ToolMessages::setLanguage (ToolMessages::languageFromEnvironment());
    const auto commands = makeCommands();

    auto arguments = argumentsFromCommandLine (argc, argv);

    if (arguments.isEmpty())
        return ToolConsole::usageError ({}, ToolMessages::tr ("no command given"));

    if (arguments[0] == "--version")
    {
        std::cout << "parlex " << JucePlugin_VersionString << "\n";
        return exitSuccess;
    }

    if (arguments[0] == "--help" || arguments[0] == "-h" || arguments[0] == "help")
        return runHelp (commands, arguments);

    const auto* command = findCommand (commands, arguments[0]);

    if (command == nullptr)
        return ToolConsole::usageError ({}, ToolMessages::tr ("unknown command '%1'", { arguments[0] }));

    arguments.remove (0);

    if (asksForHelp (arguments))
    {
        ToolConsole::printHelp (*command, std::cout);
        return exitSuccess;
    }

    return command->run (arguments);
}

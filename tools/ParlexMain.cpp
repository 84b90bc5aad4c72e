#include "AlignCommand.h"
#include "AnalyzeCommand.h"
#include "RenderCommand.h"
#include "ToolCommand.h"

#include <juce_events/juce_events.h>

#include <iostream>

namespace
{
/** Every subcommand; a new one is a new file plus one entry here. */
std::vector<ToolCommand> makeCommands()
{
    return { makeAnalyzeCommand(), makeRenderCommand(), makeAlignCommand() };
}

void printUsage (std::ostream& out, const std::vector<ToolCommand>& commands)
{
    out << "usage: parlex <command> [arguments]\n\ncommands:\n";

    for (const auto& command : commands)
        out << "  parlex " << command.name << " " << command.synopsis << "\n      " << command.summary << "\n";
}

const ToolCommand* findCommand (const std::vector<ToolCommand>& commands, const juce::String& name)
{
    for (const auto& command : commands)
        if (command.name == name)
            return &command;

    return nullptr;
}
} // namespace

int main (int argc, char* argv[])
{
    const juce::ScopedJuceInitialiser_GUI juceInitialiser;
    const auto commands = makeCommands();

    juce::StringArray arguments;

    for (int i = 1; i < argc; ++i)
        arguments.add (juce::String::fromUTF8 (argv[i]));

    if (arguments.isEmpty())
    {
        printUsage (std::cerr, commands);
        return exitUsageError;
    }

    if (arguments[0] == "--help" || arguments[0] == "-h" || arguments[0] == "help")
    {
        printUsage (std::cout, commands);
        return exitSuccess;
    }

    const auto* command = findCommand (commands, arguments[0]);

    if (command == nullptr)
    {
        std::cerr << "parlex: unknown command '" << arguments[0] << "'\n\n";
        printUsage (std::cerr, commands);
        return exitUsageError;
    }

    arguments.remove (0);
    return command->run (arguments);
}

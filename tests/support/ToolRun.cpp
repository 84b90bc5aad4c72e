#include "support/ToolRun.h"

ToolRun ToolRun::of (const juce::StringArray& arguments, bool withStdErr)
{
    juce::StringArray command { PARLEX_TOOL_PATH };
    command.addArray (arguments);

    juce::ChildProcess process;
    ToolRun run;
    const auto streams = withStdErr ? juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr
                                    : (int) juce::ChildProcess::wantStdOut;

    if (! process.start (command, streams))
        return run;

    run.output = process.readAllProcessOutput();

    if (process.waitForProcessToFinish (60000))
        run.exitCode = (int) process.getExitCode();

    return run;
}

juce::StringArray keysOf (const juce::var& object)
{
    juce::StringArray keys;

    if (auto* dynamicObject = object.getDynamicObject())
        for (const auto& property : dynamicObject->getProperties())
            keys.add (property.name.toString());

    return keys;
}

// The window, for the programs that show one: the plug-in, and the tests and bench of the
// window. The command-line tool builds the processor without it.
#include "core/OrvimolParlexProcessor.h"

#include "ui/OrvimolParlexEditor.h"

juce::AudioProcessorEditor* OrvimolParlexProcessor::createEditor()
{
    return new OrvimolParlexEditor (*this);
}

bool OrvimolParlexProcessor::hasEditor() const
{
    return true;
}

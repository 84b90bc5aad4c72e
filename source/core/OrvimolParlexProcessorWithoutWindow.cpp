// The processor of the command-line tool and the fuzz targets, which show no window: they
// link none of the window's code.
#include "core/OrvimolParlexProcessor.h"

juce::AudioProcessorEditor* OrvimolParlexProcessor::createEditor()
{
    return nullptr;
}

bool OrvimolParlexProcessor::hasEditor() const
{
    return false;
}

#include "AudioOutput.h"

#include "FloatWavWriter.h"
#include "OutputTarget.h"
#include "ToolConsole.h"
#include "ToolMessages.h"

bool writeAudioOutput (const juce::String& commandName, const juce::String& outPath,
                       const juce::AudioBuffer<float>& audio, double sampleRate)
{
    OutputTarget target (outPath);
    auto writer = FloatWavWriter::create (target.getFile(), sampleRate, (unsigned int) audio.getNumChannels());
    auto written = writer != nullptr && writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
    writer.reset();

    if (written && target.commit())
        return true;

    ToolConsole::fileError (commandName, outPath, ToolMessages::tr ("cannot write the file"));
    return false;
}

#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

/** Writes audio as a 32-bit float WAV to the output an argument names (see OutputTarget),
    or says on standard error, naming the command, that it could not; false then. */
bool writeAudioOutput (const juce::String& commandName, const juce::String& outPath,
                       const juce::AudioBuffer<float>& audio, double sampleRate);

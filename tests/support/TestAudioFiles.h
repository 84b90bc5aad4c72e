#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <functional>

/** Audio files written for a test into a temporary folder that is deleted afterwards. */
class TestAudioFiles
{
public:
    TestAudioFiles();
    ~TestAudioFiles();

    /** Writes a WAV file (24-bit unless asked otherwise) whose sample i of channel c is generator (c, i). */
    juce::File writeWav (const juce::String& fileName, double sampleRate, int numChannels, juce::int64 numSamples,
                         const std::function<float (int channel, juce::int64 index)>& generator,
                         int bitsPerSample = 24) const;

    /** A WAV file of a 1 kHz sine at the given peak amplitude on every channel. */
    juce::File writeSine (const juce::String& fileName, double sampleRate, double seconds, float amplitude = 0.5f,
                          int numChannels = 2) const;

    const juce::File& getFolder() const noexcept { return folder; }

private:
    juce::File folder;
};

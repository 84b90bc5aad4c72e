#pragma once

#include "support/TestAudioFiles.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <functional>

/** A mix that stays about 24 dB down for 12 s and then drops into a passage that peaks near
    full scale, at the stroke of a block, and the true peaks of what a plug-in makes of it:
    for a streaming preview that raises the quiet part and must keep the drop under its
    ceiling.
*/
struct LateDropMix
{
    static constexpr double rate = 48000.0;
    static constexpr int blockSize = 512;

    /** The mix, written as a 24-bit WAV into the folder of files and read back. */
    static juce::AudioBuffer<float> make (const TestAudioFiles& files);

    struct Peaks
    {
        /** dBTP before the drop, in the drop's first 20 ms (the block it comes in), and after;
            and of the whole output as one signal, the edges between the parts included. */
        float quietDb = -100.0f, dropDb = -100.0f, loudDb = -100.0f, wholeDb = -100.0f;
    };

    /** Plays the mix through process, a block at its timeline position at a time, and
        measures the output. */
    static Peaks play (const juce::AudioBuffer<float>& mix,
                       const std::function<void (juce::AudioBuffer<float>& block, juce::int64 position)>& process);
};

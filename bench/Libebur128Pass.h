#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

/** libebur128's integrated loudness, loudness range and true peak over a stereo signal, fed
    in blocks the way a host would: the independent meter every speed figure is set beside. */
struct Libebur128Pass
{
    double seconds = 0.0;        ///< wall-clock time of the pass
    double integratedLufs = 0.0; ///< what it measured, to show both meters read the same audio

    /** False when the benchmarks were built without libebur128. */
    static bool isAvailable();

    static Libebur128Pass run (const juce::AudioBuffer<float>& audio, double sampleRate, int blockSize);

    /** The fastest of several passes. */
    static Libebur128Pass fastestOf (int runs, const juce::AudioBuffer<float>& audio, double sampleRate, int blockSize);
};

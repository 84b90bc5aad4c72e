#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <chrono>

/** Programme-like test material for the benchmarks: pink-ish noise under a few tones,
    with a level that moves every few seconds, deterministic from the seed. */
juce::AudioBuffer<float> makeNoiseAndTone (double sampleRate, double seconds, juce::int64 seed = 1);

/** Wall-clock seconds spent in fn. */
template <typename Fn>
double secondsToRun (Fn&& fn)
{
    const auto start = std::chrono::steady_clock::now();
    fn();
    return std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
}

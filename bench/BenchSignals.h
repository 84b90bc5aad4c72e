#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <chrono>
#include <ctime>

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

/** CPU seconds the calling thread spent in fn: what another thread does meanwhile (an
    analysis worker on the same core) is not counted. */
template <typename Fn>
double threadCpuSecondsToRun (Fn&& fn)
{
    const auto now = []
    {
        timespec time {};
        clock_gettime (CLOCK_THREAD_CPUTIME_ID, &time);
        return (double) time.tv_sec + 1.0e-9 * (double) time.tv_nsec;
    };

    const auto start = now();
    fn();
    return now() - start;
}

/** The least of several runs of fn as timeOf times one: on a shared machine the fastest run
    is the one least disturbed by others. */
template <typename Fn, typename Timer>
double fastestBy (int runs, Fn&& fn, Timer&& timeOf)
{
    auto fastest = timeOf (fn);

    for (int run = 1; run < runs; ++run)
        fastest = std::min (fastest, timeOf (fn));

    return fastest;
}

/** The least wall-clock time of several runs of fn. */
template <typename Fn>
double fastestOf (int runs, Fn&& fn)
{
    return fastestBy (runs, fn, [] (auto& run) { return secondsToRun (run); });
}

/** The least of several runs' CPU time on the calling thread. */
template <typename Fn>
double fastestOnThisThreadOf (int runs, Fn&& fn)
{
    return fastestBy (runs, fn, [] (auto& run) { return threadCpuSecondsToRun (run); });
}

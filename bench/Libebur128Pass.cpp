/*
 * Times libebur128 over a stereo buffer when PARLEX_HAVE_EBUR128 is nonzero. Without the library a
 * pass returns zeros for time and loudness, so callers ask isAvailable first. Repeated passes each
 * start from a fresh state, and the quickest one is kept whole, its time together with its
 * loudness.
 */
#include "Libebur128Pass.h"

#include "BenchSignals.h"

#if PARLEX_HAVE_EBUR128
#include <ebur128.h>
#endif

bool Libebur128Pass::isAvailable()
{
    return PARLEX_HAVE_EBUR128 != 0;
}

Libebur128Pass Libebur128Pass::run (const juce::AudioBuffer<float>& audio, double sampleRate, int blockSize)
{
    Libebur128Pass pass;

#if PARLEX_HAVE_EBUR128
    auto* state =
        ebur128_init (2, (unsigned long) sampleRate, EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_TRUE_PEAK);
    std::vector<float> interleaved ((size_t) blockSize * 2);

    pass.seconds = secondsToRun (
        [&]
        {
            // A last partial block is left out, and the interleaving is part of the measured time.
            for (int start = 0; start + blockSize <= audio.getNumSamples(); start += blockSize)
            {
                for (int i = 0; i < blockSize; ++i)
                {
                    interleaved[(size_t) (2 * i)] = audio.getSample (0, start + i);
                    interleaved[(size_t) (2 * i + 1)] = audio.getSample (1, start + i);
                }

                ebur128_add_frames_float (state, interleaved.data(), (size_t) blockSize);
            }

            // The range and channel 0's peak are read only so that their cost falls inside the
            // timing; both values are then dropped.
            double range = 0.0, peak = 0.0;
            ebur128_loudness_global (state, &pass.integratedLufs);
            ebur128_loudness_range (state, &range);
            ebur128_true_peak (state, 0, &peak);
        });

    ebur128_destroy (&state);
#else
    juce::ignoreUnused (audio, sampleRate, blockSize);
#endif

    return pass;
}

Libebur128Pass Libebur128Pass::fastestOf (int runs, const juce::AudioBuffer<float>& audio, double sampleRate,
                                          int blockSize)
{
    auto fastest = run (audio, sampleRate, blockSize);

    // Counts from 1 because one pass has already run, so even runs = 0 gives a result.
    for (int pass = 1; pass < runs; ++pass)
        if (const auto next = run (audio, sampleRate, blockSize); next.seconds < fastest.seconds)
            fastest = next;

    return fastest;
}

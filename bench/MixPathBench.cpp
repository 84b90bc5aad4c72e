// Measures the host-mix path of the block callback (every analyser on) in times real time,
// beside libebur128's integrated + range + true-peak pass over the same audio.

#include "BenchSignals.h"
#include "core/OrvimolParlexProcessor.h"

#if PARLEX_HAVE_EBUR128
#include <ebur128.h>
#endif

#include <cstdio>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

double runProcessor (const juce::AudioBuffer<float>& audio, float& integrated)
{
    OrvimolParlexProcessor processor;
    processor.prepareToPlay (sampleRate, blockSize);
    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;

    const auto elapsed = secondsToRun (
        [&]
        {
            for (int start = 0; start + blockSize <= audio.getNumSamples(); start += blockSize)
            {
                block.copyFrom (0, 0, audio, 0, start, blockSize);
                block.copyFrom (1, 0, audio, 1, start, blockSize);
                processor.processBlock (block, midi);
            }
        });

    integrated = processor.mixIntegratedLufs.load();
    return elapsed;
}

#if PARLEX_HAVE_EBUR128
double runLibebur128 (const juce::AudioBuffer<float>& audio, double& integrated)
{
    auto* state =
        ebur128_init (2, (unsigned long) sampleRate, EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_TRUE_PEAK);
    std::vector<float> interleaved ((size_t) blockSize * 2);

    const auto elapsed = secondsToRun (
        [&]
        {
            for (int start = 0; start + blockSize <= audio.getNumSamples(); start += blockSize)
            {
                for (int i = 0; i < blockSize; ++i)
                {
                    interleaved[(size_t) (2 * i)] = audio.getSample (0, start + i);
                    interleaved[(size_t) (2 * i + 1)] = audio.getSample (1, start + i);
                }
                ebur128_add_frames_float (state, interleaved.data(), (size_t) blockSize);
            }

            double range = 0.0, peak = 0.0;
            ebur128_loudness_global (state, &integrated);
            ebur128_loudness_range (state, &range);
            ebur128_true_peak (state, 0, &peak);
        });

    ebur128_destroy (&state);
    return elapsed;
}
#endif
} // namespace

/** Optional argument: seconds of audio (default 600, shorter for a profiler run). */
int main (int argc, char** argv)
{
    const auto seconds = argc > 1 ? juce::jmax (1.0, std::atof (argv[1])) : 600.0;
    const juce::ScopedJuceInitialiser_GUI juce;
    const auto audio = makeNoiseAndTone (sampleRate, seconds);

    float integrated = 0.0f;
    const auto processorSeconds = runProcessor (audio, integrated);
    std::printf ("mix path (processBlock, all meters): %.1fx real time (%.2f s for %.0f s), I = %.2f LUFS\n",
                 seconds / processorSeconds, processorSeconds, seconds, (double) integrated);

#if PARLEX_HAVE_EBUR128
    double referenceIntegrated = 0.0;
    const auto libSeconds = runLibebur128 (audio, referenceIntegrated);
    std::printf ("libebur128 (I + LRA + TP):            %.1fx real time (%.2f s), I = %.2f LUFS\n",
                 seconds / libSeconds, libSeconds, referenceIntegrated);
    std::printf ("ratio (processor speed / libebur128 speed): %.2f\n", libSeconds / processorSeconds);
#else
    std::printf ("libebur128 not found: no comparison\n");
#endif
    return 0;
}

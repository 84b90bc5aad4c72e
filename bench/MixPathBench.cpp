// Measures the host-mix path of the block callback (every analyser on) in times real time,
// beside libebur128's integrated + range + true-peak pass over the same audio. Every figure is
// the fastest of three runs.

#include "BenchSignals.h"
#include "Libebur128Pass.h"
#include "core/OrvimolParlexProcessor.h"
#include "support/FrameworkTruePeak.h"

#include <cstdio>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

/** Each figure is the fastest of this many runs. */
constexpr int runs = 3;

double runProcessor (const juce::AudioBuffer<float>& audio, float& integrated)
{
    OrvimolParlexProcessor processor;
    processor.prepareToPlay (sampleRate, blockSize);
    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;

    const auto elapsed = fastestOf (runs,
        [&]
        {
            for (int start = 0; start + blockSize <= audio.getNumSamples(); start += blockSize)
            {
                block.copyFrom (0, 0, audio, 0, start, blockSize);
                block.copyFrom (1, 0, audio, 1, start, blockSize);
                processor.processBlock (block, midi);
            }
        });

    integrated = processor.getMixReadings().integratedLufs;
    return elapsed;
}

/** A true-peak meter on its own, block by block as the mix path calls it. */
template <typename Meter>
double runTruePeakOnly (const juce::AudioBuffer<float>& audio)
{
    Meter meter;
    float peak = 0.0f;

    return fastestOf (runs,
        [&]
        {
            for (int start = 0; start + blockSize <= audio.getNumSamples(); start += blockSize)
                peak = juce::jmax (
                    peak, meter.measure (audio.getReadPointer (0, start), audio.getReadPointer (1, start), blockSize));
        });
}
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

    const auto truePeakSeconds = runTruePeakOnly<TruePeakMeter> (audio);
    std::printf ("TruePeakMeter alone (4x polyphase):    %.1fx real time (%.2f s)\n", seconds / truePeakSeconds,
                 truePeakSeconds);
    const auto frameworkSeconds = runTruePeakOnly<FrameworkTruePeak> (audio);
    std::printf ("framework 4x oversampler alone:        %.1fx real time (%.2f s)\n", seconds / frameworkSeconds,
                 frameworkSeconds);
    std::printf ("ratio (TruePeakMeter speed / framework oversampler speed): %.2f\n",
                 frameworkSeconds / truePeakSeconds);

    if (! Libebur128Pass::isAvailable())
    {
        std::printf ("libebur128 not found: no comparison\n");
        return 0;
    }

    const auto reference = Libebur128Pass::fastestOf (runs, audio, sampleRate, blockSize);
    std::printf ("libebur128 (I + LRA + TP):            %.1fx real time (%.2f s), I = %.2f LUFS\n",
                 seconds / reference.seconds, reference.seconds, reference.integratedLufs);
    std::printf ("ratio (processor speed / libebur128 speed): %.2f\n", reference.seconds / processorSeconds);
    return 0;
}

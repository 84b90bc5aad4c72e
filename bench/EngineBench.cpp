// The whole block callback at 48 kHz in 512-sample blocks with a reference playing as B
// (looping), side A = another slot, band solo Mid, monitor Mono and every meter on: times
// real time on the audio thread (its own CPU time), beside libebur128's I + LRA + TP pass
// over the same audio.
// Then where the time goes: each measure of the mix the audio thread keeps, run alone over
// the same blocks, the mix path whole as the audio thread runs it (with the hand-over to the
// analysis worker), and the rest of the callback (player, gains, crossfade, monitor,
// output), in milliseconds per second of audio; and beside them the worker's own cost for
// what is only shown (stereo image, spectrum and its history), measured alone on the same
// blocks. Every figure is the fastest of three runs.
// Last, the callback with side A the host's mix, without and with the tonal match heard on
// it (the match curve to B followed first, as the processor's timer does).

#include "BenchSignals.h"
#include "Libebur128Pass.h"
#include "core/OrvimolParlexProcessor.h"
#include "analysis/BlockPeak.h"
#include "analysis/LoudnessMeter.h"
#include "analysis/MixAnalysis.h"
#include "analysis/ShownMixMeasures.h"
#include "analysis/TruePeakMeter.h"
#include "core/ParameterIds.h"
#include "support/PlayingTransport.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdio>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
constexpr double referenceSeconds = 60.0;

/** Each figure is the fastest of this many runs. */
constexpr int runs = 3;

juce::File writeReference (const juce::File& folder, int index)
{
    const auto file = folder.getChildFile ("reference" + juce::String (index) + ".wav");
    const auto audio = makeNoiseAndTone (sampleRate, referenceSeconds, index + 10);

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (new juce::FileOutputStream (file), sampleRate, 2, 24, {}, 0));
    writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
    return file;
}

void setParameter (OrvimolParlexProcessor& processor, const juce::String& id, float value)
{
    auto* parameter = processor.apvts.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

/** The audio thread's own CPU time for the audio, block by block: the analysis worker's share
    runs on its own thread and is not counted, even when it shares the core. */
double runProcessor (OrvimolParlexProcessor& processor, const juce::AudioBuffer<float>& audio)
{
    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;

    return fastestOnThisThreadOf (runs,
        [&]
        {
            for (int start = 0; start + blockSize <= audio.getNumSamples(); start += blockSize)
            {
                block.copyFrom (0, 0, audio, 0, start, blockSize);
                block.copyFrom (1, 0, audio, 1, start, blockSize);
                processor.processBlock (block, midi);
            }
        });
}

/** Runs stage over the audio in the callback's blocks; milliseconds per second of audio. */
template <typename Stage>
double msPerSecond (const juce::AudioBuffer<float>& audio, Stage&& stage)
{
    const auto elapsed = fastestOnThisThreadOf (runs,
        [&]
        {
            for (int start = 0; start + blockSize <= audio.getNumSamples(); start += blockSize)
                stage (audio.getReadPointer (0, start), audio.getReadPointer (1, start));
        });

    return 1000.0 * elapsed * sampleRate / (double) audio.getNumSamples();
}

void printStages (const juce::AudioBuffer<float>& mix, double callbackSeconds)
{
    LoudnessMeter loudness;
    loudness.prepare (sampleRate);
    TruePeakMeter truePeak;
    MixAnalysis whole;
    whole.prepare (sampleRate, blockSize);
    ShownMixMeasures shown;
    shown.prepare (sampleRate, blockSize);
    auto sink = 0.0f;

    struct Stage
    {
        const char* name;
        double ms;
    };

    const Stage audioThreadStages[] {
        { "mix loudness (momentary, short-term, integrated, range)",
          msPerSecond (mix, [&] (const float* l, const float* r) { loudness.process (l, r, blockSize); }) },
        { "mix true peak (4x)",
          msPerSecond (mix, [&] (const float* l, const float* r) { sink += truePeak.measure (l, r, blockSize); }) },
        { "block peak", msPerSecond (mix, [&] (const float* l, const float* r) { sink = juce::jmax (sink, blockPeakOf (l, r, blockSize)); }) },
        { "mix path whole (the above, the hand-over, publishing)",
          msPerSecond (mix, [&] (const float* l, const float* r) { sink += whole.process (l, r, blockSize); }) },
    };
    const auto workerMs =
        msPerSecond (mix, [&] (const float* l, const float* r) { shown.measure (l, r, blockSize); });

    const auto callbackMs = 1000.0 * callbackSeconds * sampleRate / (double) mix.getNumSamples();
    std::printf ("where the audio thread's time goes, ms per second of audio (%.2f ms for the whole callback):\n",
                 callbackMs);

    for (const auto& stage : audioThreadStages)
        std::printf ("  %-58s %6.2f\n", stage.name, stage.ms);

    std::printf ("  %-58s %6.2f\n", "the rest (player, gains, crossfade, monitor, output)",
                 callbackMs - audioThreadStages[3].ms);
    std::printf ("the analysis worker, ms per second of audio:\n  %-58s %6.2f\n",
                 "stereo image, mono fold, third-octave spectrum, history", workerMs);

    // Stored where the optimiser must keep it, so that no stage's work is thrown away.
    [[maybe_unused]] volatile float kept = sink;
}
void printTonalMatchCost (OrvimolParlexProcessor& processor, const juce::AudioBuffer<float>& mix)
{
    setParameter (processor, ParameterIds::sourceA, 0.0f);
    setParameter (processor, ParameterIds::tonalMatch, 0.0f);
    const auto withoutSeconds = runProcessor (processor, mix);
    processor.updateTonalMatch();
    setParameter (processor, ParameterIds::tonalMatch, 1.0f);
    const auto withSeconds = runProcessor (processor, mix);
    const auto msPerSecondOf = [&] (double seconds) { return 1000.0 * seconds * sampleRate / (double) mix.getNumSamples(); };

    std::printf ("side A the mix (B playing, Mid, Mono, all meters), ms per second of audio: %.2f, with the tonal match "
                 "heard %.2f (the match %.2f; curve %s, heard %s)\n",
                 msPerSecondOf (withoutSeconds), msPerSecondOf (withSeconds), msPerSecondOf (withSeconds - withoutSeconds),
                 processor.getTonalMatchCurve().valid ? "followed" : "missing",
                 processor.getPlaybackReadings().tonalMatchHeard ? "yes" : "no");
}
} // namespace

/** Optional argument: seconds of audio (default 600). */
int main (int argc, char** argv)
{
    const auto seconds = argc > 1 ? juce::jmax (1.0, std::atof (argv[1])) : 600.0;
    const juce::ScopedJuceInitialiser_GUI juce;

    const auto folder = juce::File::createTempFile ("parlex-engine-bench");
    folder.createDirectory();

    OrvimolParlexProcessor processor;
    PlayingTransport transport;
    processor.setPlayHead (&transport);
    processor.prepareToPlay (sampleRate, blockSize);

    processor.loadReferenceFile (0, writeReference (folder, 0));
    processor.loadReferenceFile (1, writeReference (folder, 1));

    while (! (processor.getSlot (0).hasTrack && processor.getSlot (1).hasTrack))
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);

    setParameter (processor, ParameterIds::refActive, 1.0f);
    setParameter (processor, ParameterIds::sourceA, 2.0f);
    setParameter (processor, ParameterIds::band, 2.0f);
    setParameter (processor, ParameterIds::monitor, 1.0f);
    setParameter (processor, ParameterIds::loopEnabled, 1.0f);
    processor.setLoopRegion (0, 0.0, referenceSeconds - 1.0);

    const auto mix = makeNoiseAndTone (sampleRate, seconds);
    const auto processorSeconds = runProcessor (processor, mix);
    std::printf ("block callback (B playing, A = slot, Mid, Mono, all meters): %.1fx real time (%.2f s for %.0f s)\n",
                 seconds / processorSeconds, processorSeconds, seconds);
    const auto playback = processor.getPlaybackReadings();
    std::printf ("  reference playing: %s, gain B %.2f dB, gain A %.2f dB\n", playback.referencePlaying ? "yes" : "no",
                 (double) playback.gainDbB, (double) playback.gainDbA);
    printStages (mix, processorSeconds);

    printTonalMatchCost (processor, mix);

    if (Libebur128Pass::isAvailable())
    {
        const auto libebur128Seconds = Libebur128Pass::fastestOf (runs, mix, sampleRate, blockSize).seconds;

        std::printf ("libebur128 (I + LRA + TP): %.1fx real time (%.2f s)\n", seconds / libebur128Seconds, libebur128Seconds);
        std::printf ("ratio (block callback speed / libebur128 speed): %.2f\n", libebur128Seconds / processorSeconds);
    }

    folder.deleteRecursively();
    return 0;
}

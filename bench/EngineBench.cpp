// The whole block callback at 48 kHz in 512-sample blocks with a reference playing as B
// (looping), side A = another slot, band solo Mid, monitor Mono and every meter on: times
// real time on one core, beside libebur128's I + LRA + TP pass over the same audio.

#include "BenchSignals.h"
#include "Libebur128Pass.h"
#include "core/OrvimolParlexProcessor.h"
#include "core/ParameterIds.h"
#include "support/PlayingTransport.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdio>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
constexpr double referenceSeconds = 60.0;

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

double runProcessor (OrvimolParlexProcessor& processor, const juce::AudioBuffer<float>& audio)
{
    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;

    return secondsToRun (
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

    if (Libebur128Pass::isAvailable())
    {
        const auto reference = Libebur128Pass::run (mix, sampleRate, blockSize);
        std::printf ("libebur128 (I + LRA + TP): %.1fx real time (%.2f s)\n", seconds / reference.seconds,
                     reference.seconds);
        std::printf ("ratio (block callback speed / libebur128 speed): %.2f\n", reference.seconds / processorSeconds);
    }

    folder.deleteRecursively();
    return 0;
}

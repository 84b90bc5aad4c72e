// Measures the editor's two recurring costs with the software renderer: one full repaint of
// the window into an image, and one refresh tick without painting, with two references
// loaded, B playing and the mix meters running; at the default and the largest size.

#include "BenchSignals.h"
#include "core/OrvimolParlexProcessor.h"
#include "core/ParameterIds.h"
#include "support/PlayingTransport.h"
#include "ui/OrvimolParlexEditor.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

juce::File writeReference (const juce::File& folder, const juce::String& name, juce::int64 seed)
{
    const auto audio = makeNoiseAndTone (sampleRate, 60.0, seed);
    const auto file = folder.getChildFile (name);
    juce::WavAudioFormat wav;
    // The writer owns the stream and completes the WAV header when it is destroyed on return, so
    // the caller gets a file that is ready to load.
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (new juce::FileOutputStream (file), sampleRate, 2, 24, {}, 0));
    writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
    return file;
}

// position is carried between calls, so each call continues the mix where the last one stopped.
void playMix (OrvimolParlexProcessor& processor, const juce::AudioBuffer<float>& mix, int& position, int blocks)
{
    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;

    for (int b = 0; b < blocks; ++b)
    {
        // Only whole blocks are played: a 30 s mix of 1440000 samples holds 2812 of them, and the
        // last 256 samples are skipped at the wrap.
        if (position + blockSize > mix.getNumSamples())
            position = 0;
        // processBlock works in place, so it gets a copy and the mix stays intact.
        block.copyFrom (0, 0, mix, 0, position, blockSize);
        block.copyFrom (1, 0, mix, 1, position, blockSize);
        processor.processBlock (block, midi);
        position += blockSize;
    }
}

// Taken by value so that the sort leaves the caller's list alone. Needs at least one entry; of 60
// it returns index 30, the upper of the two middle values.
double median (std::vector<double> values)
{
    std::sort (values.begin(), values.end());
    return values[values.size() / 2];
}

void measureAtSize (OrvimolParlexEditor& editor, OrvimolParlexProcessor& processor, const juce::AudioBuffer<float>& mix,
                    int& position, int width, int height)
{
    editor.setSize (width, height);
    juce::Image image (juce::Image::ARGB, width, height, true, juce::SoftwareImageType());
    std::vector<double> repaints, ticks;

    for (int round = 0; round < 60; ++round)
    {
        // About one tick's worth of audio between refreshes, as in a host.
        playMix (processor, mix, position, 3);
        // Called directly, since the message loop does not run during the rounds and no timer
        // fires by itself. The three blocks before it last 32 ms at 48 kHz.
        ticks.push_back (secondsToRun ([&] { editor.timerCallback(); }));

        repaints.push_back (secondsToRun (
            [&]
            {
                // The image is allocated once, outside the timing; creating the graphics context
                // is counted.
                juce::Graphics g (image);
                editor.paintEntireComponent (g, false);
            }));
    }

    std::printf ("%d x %d: full repaint median %.2f ms, refresh tick median %.3f ms\n", width, height,
                 1000.0 * median (repaints), 1000.0 * median (ticks));
}
} // namespace

int main()
{
    const juce::ScopedJuceInitialiser_GUI juce;
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getNonexistentChildFile ("parlex-editor-bench", {}, false);
    folder.createDirectory();

    PlayingTransport transport;
    auto processor = std::make_unique<OrvimolParlexProcessor>();
    processor->setPlayHead (&transport);
    processor->prepareToPlay (sampleRate, blockSize);
    processor->loadReferenceFile (0, writeReference (folder, "First Reference.wav", 2));
    processor->loadReferenceFile (1, writeReference (folder, "Second Reference.wav", 3));

    // hasTrack is polled while the message loop is pumped in 5 ms turns, for at most 6000 turns or
    // about 30 s.
    for (int attempt = 0; attempt < 6000 && ! (processor->getSlot (0).hasTrack && processor->getSlot (1).hasTrack);
         ++attempt)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);

    if (! (processor->getSlot (0).hasTrack && processor->getSlot (1).hasTrack))
    {
        std::printf ("the references did not load\n");
        return 1;
    }

    auto* refActive = processor->apvts.getParameter (ParameterIds::refActive);
    refActive->setValueNotifyingHost (1.0f);

    const auto mix = makeNoiseAndTone (sampleRate, 30.0, 5);
    int position = 0;
    // 240000 samples give 468 whole blocks, played before measuring so that the meters already
    // have material.
    playMix (*processor, mix, position, (int) (5.0 * sampleRate) / blockSize);

    {
        // The scope destroys the editor while the processor it refers to still exists.
        OrvimolParlexEditor editor (*processor, folder);
        measureAtSize (editor, *processor, mix, position, 1120, 790);
        measureAtSize (editor, *processor, mix, position, 1800, 1100);
    }

    processor->setPlayHead (nullptr);
    processor.reset();
    folder.deleteRecursively();
    return 0;
}

// Measures the codec preview: both sides through AAC 256 and Opus 128 at 48 kHz on one core
// in times real time, the block callback's cost with the codec on beside its cost with it
// off, and the resident memory over a 10-minute song with the codec on.

#include "BenchSignals.h"
#include "MemoryUsage.h"
#include "core/OrvimolParlexProcessor.h"
#include "core/ParameterIds.h"
#include "engine/CodecRoundTrip.h"
#include "support/PlayingTransport.h"

#include <chrono>
#include <cstdio>
#include <thread>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

/** Both sides, one after the other on this thread, as the preview's worker runs them. */
double runBothSides (const juce::AudioBuffer<float>& audio, const LossyCodec& codec)
{
    constexpr int piece = 1024;
    CodecRoundTrip sideA (codec, sampleRate), sideB (codec, sampleRate);
    juce::AudioBuffer<float> decoded (2, 16384);

    return secondsToRun (
        [&]
        {
            for (int start = 0; start + piece <= audio.getNumSamples(); start += piece)
            {
                const float* in[] { audio.getReadPointer (0, start), audio.getReadPointer (1, start) };

                for (auto* side : { &sideA, &sideB })
                {
                    side->push (in, piece);
                    side->pull (decoded.getArrayOfWritePointers(), decoded.getNumSamples());
                }
            }
        });
}

struct CallbackRun
{
    double callbackSeconds = 0.0;
    juce::int64 lateSamples = 0;
    double firstMb = 0.0, lastMb = 0.0, largestMb = 0.0;
};

/** The plug-in on Apple Music, the song as the host's mix and as slot 1's reference heard as B,
    block after block; only the time inside processBlock counts. The worker is given time to
    keep up between blocks, as a real-time device's pace gives it. */
CallbackRun runCallback (const juce::AudioBuffer<float>& audio, const juce::File& song, bool codecOn)
{
    OrvimolParlexProcessor processor;
    PlayingTransport transport;
    processor.setPlayHead (&transport);
    processor.prepareToPlay (sampleRate, blockSize);
    processor.loadReferenceFile (0, song);

    while (! processor.getSlot (0).hasTrack && processor.getSlot (0).error == LoadError::none)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);

    const auto set = [&processor] (const juce::String& id, float value)
    {
        auto* parameter = processor.apvts.getParameter (id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    };
    set (ParameterIds::platform, 2.0f);
    set (ParameterIds::codecPreview, codecOn ? 1.0f : 0.0f);
    set (ParameterIds::refActive, 1.0f);

    while (processor.getHeardCodec().isLossless() == codecOn)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);

    CallbackRun run;
    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;
    const auto minute = (int) (60.0 * sampleRate);

    for (int start = 0; start + blockSize <= audio.getNumSamples(); start += blockSize)
    {
        block.copyFrom (0, 0, audio, 0, start, blockSize);
        block.copyFrom (1, 0, audio, 1, start, blockSize);
        transport.timeline = start;
        run.callbackSeconds += secondsToRun ([&] { processor.processBlock (block, midi); });

        while (! processor.hasCodecCaughtUp())
            std::this_thread::sleep_for (std::chrono::microseconds (100));

        if (start % minute < blockSize)
        {
            const auto mb = MemoryUsage::currentResidentMb();
            run.firstMb = start == 0 ? mb : run.firstMb;
            run.lastMb = mb;
            run.largestMb = juce::jmax (run.largestMb, mb);
        }
    }

    run.lateSamples = processor.getCodecLateSamples();
    processor.setPlayHead (nullptr);
    return run;
}
} // namespace

/** Optional argument: seconds of audio (default 600, the 10-minute song). */
int main (int argc, char** argv)
{
    const auto seconds = argc > 1 ? juce::jmax (60.0, std::atof (argv[1])) : 600.0;
    const juce::ScopedJuceInitialiser_GUI juce;
    const auto audio = makeNoiseAndTone (sampleRate, seconds);

    const juce::File folder = juce::File::createTempFile ("parlex-codec-bench");
    folder.createDirectory();
    const auto song = folder.getChildFile ("song.wav");
    {
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (new juce::FileOutputStream (song), sampleRate, 2, 24, {}, 0));
        writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
    }

    for (const auto& codec : { LossyCodec { LossyCodec::Kind::aac, 256 }, LossyCodec { LossyCodec::Kind::opus, 128 } })
    {
        const auto elapsed = runBothSides (audio, codec);
        std::printf ("both sides through %s at 48 kHz, one core: %.1fx real time (%.2f s for %.0f s)\n",
                     codec.getLabel().toRawUTF8(), seconds / elapsed, elapsed, seconds);
    }

    const auto off = runCallback (audio, song, false);
    const auto on = runCallback (audio, song, true);
    const auto perBlockUs = [&] (const CallbackRun& run)
    { return 1.0e6 * run.callbackSeconds / (double) (audio.getNumSamples() / blockSize); };
    std::printf ("block callback (%d samples, Apple Music, B playing), codec off: %.1f us per block, %.0fx real time\n",
                 blockSize, perBlockUs (off), seconds / off.callbackSeconds);
    std::printf ("block callback, codec on (AAC 256):                     %.1f us per block, %.0fx real time; "
                 "ratio on/off %.2f; %lld samples played late\n",
                 perBlockUs (on), seconds / on.callbackSeconds, on.callbackSeconds / off.callbackSeconds,
                 (long long) on.lateSamples);
    std::printf ("resident memory with the codec on, over %.0f min: %.1f MB after the first minute's start, "
                 "%.1f MB at the last minute's, %.1f MB at most\n",
                 seconds / 60.0, on.firstMb, on.lastMb, on.largestMb);

    folder.deleteRecursively();
    return 0;
}

#include "core/OrvimolParlexProcessor.h"
#include "core/ParameterIds.h"
#include "engine/CodecPreview.h"
#include "support/PlayingTransport.h"
#include "support/TestAudioFiles.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

// Each case runs two threads over data they share, as a host and a window do. In the plain
// and address-sanitized builds they check what comes out; under ThreadSanitizer any access
// that no rule orders fails them.

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;

/** Noise that a version search can place. */
float noiseAt (int channel, juce::int64 index)
{
    auto z = (juce::uint64) index * 0x9E3779B97F4A7C15ull + (juce::uint64) channel;
    z = (z ^ (z >> 31)) * 0xBF58476D1CE4E5B9ull;
    return 0.2f * ((float) ((z ^ (z >> 29)) >> 40) / (float) (1ull << 24) - 0.5f);
}

void waitForTrack (OrvimolParlexProcessor& processor, int slot)
{
    for (int attempt = 0; attempt < 2000 && ! processor.getSlot (slot).hasTrack; ++attempt)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
}
} // namespace

TEST (ThreadRules, ASlotsTrackIsReadFromOtherThreadsWhileTheWindowClearsAndReplacesIt)
{
    TestAudioFiles files;
    const auto song = files.writeWav ("song.wav", rate, 2, (juce::int64) (6.0 * rate), noiseAt);
    const auto other = files.writeWav ("other.wav", rate, 2, (juce::int64) (4.0 * rate), noiseAt);

    PlayingTransport transport;
    transport.timeline = 0;
    OrvimolParlexProcessor processor;
    processor.setPlayHead (&transport);
    processor.prepareToPlay (rate, blockSize);
    processor.loadReferenceFile (0, song);
    waitForTrack (processor, 0);
    ASSERT_TRUE (processor.getSlot (0).hasTrack);
    processor.lockSlotToTimeline (0, 0.0);

    // The host plays B locked to its timeline, so that the drift's follower reads the slot too.
    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 };
    std::thread audio (
        [&]
        {
            juce::AudioBuffer<float> block (2, blockSize);
            juce::MidiBuffer midi;

            for (juce::int64 timeline = 0; ! stop; timeline = (timeline + blockSize) % (juce::int64) (5.0 * rate))
            {
                for (int channel = 0; channel < 2; ++channel)
                    for (int i = 0; i < blockSize; ++i)
                        block.setSample (channel, i, noiseAt (channel, timeline + i));

                transport.timeline = timeline;
                processor.processBlock (block, midi);
                ++blocks;
                std::this_thread::sleep_for (std::chrono::microseconds (200));
            }
        });

    // What the drift's follower and a version search do: copy the slot's track, often.
    std::atomic<int> copies { 0 };
    std::thread reader (
        [&]
        {
            while (! stop)
            {
                if (const auto track = processor.getTrack (0); track != nullptr && track->audio.getNumSamples() > 0)
                    ++copies;

                std::this_thread::sleep_for (std::chrono::microseconds (100));
            }
        });

    // The window clears the slot, loads another song into it and locks it again, over and over.
    for (int round = 0; round < 12; ++round)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (150);
        processor.clearSlot (0);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
        processor.loadReferenceFile (0, round % 2 == 0 ? other : song);
        waitForTrack (processor, 0);
        processor.lockSlotToTimeline (0, 0.0);
    }

    stop = true;
    audio.join();
    reader.join();
    processor.setPlayHead (nullptr);

    EXPECT_GT (blocks.load(), 100);
    EXPECT_GT (copies.load(), 100);
    EXPECT_TRUE (processor.getSlot (0).hasTrack);
    EXPECT_TRUE (processor.getTimelineOffset (0).has_value());
}

TEST (ThreadRules, ACodecIsSelectedWhileAnotherThreadPreparesThePreview)
{
    CodecPreview preview;
    const LossyCodec codecs[] { { LossyCodec::Kind::vorbis, 160 }, { LossyCodec::Kind::mp3, 320 } };
    std::atomic<bool> stop { false };

    // A host that prepares on its own thread while the processor's timer selects.
    std::thread host (
        [&]
        {
            for (int round = 0; ! stop && round < 200; ++round)
                preview.prepare (round % 2 == 0 ? 44100.0 : 48000.0, round % 3 == 0 ? 256 : 1024);
        });

    auto lastLatency = 0;
    for (int round = 0; round < 60; ++round)
        lastLatency = preview.select (codecs[round % 2]);

    stop = true;
    host.join();

    // Whatever interleaving came about, the last selection stands whole.
    lastLatency = preview.select (codecs[0]);
    EXPECT_GT (lastLatency, 0);
    EXPECT_EQ (preview.getLatencySamples(), lastLatency);
    EXPECT_TRUE (preview.getSelected() == codecs[0]);
}

TEST (ThreadRules, TheMatchCurveIsFollowedOnTheMessageThreadWhileTheHostPlaysItsFilter)
{
    const TestAudioFiles files;
    const auto reference = files.writeWav ("bright.wav", rate, 2, (juce::int64) (4 * rate),
                                           [] (int c, juce::int64 i) { return noiseAt (c, i) + 0.1f * noiseAt (c, i - 1); });
    OrvimolParlexProcessor processor;
    processor.prepareToPlay (rate, blockSize);
    processor.loadReferenceFile (0, reference);
    waitForTrack (processor, 0);
    ASSERT_TRUE (processor.getSlot (0).hasTrack);
    auto* match = processor.apvts.getParameter (ParameterIds::tonalMatch);
    auto* amount = processor.apvts.getParameter (ParameterIds::tonalAmount);
    match->setValueNotifyingHost (1.0f);

    std::atomic<bool> heard { false }, finite { true };
    std::thread host (
        [&]
        {
            juce::AudioBuffer<float> buffer (2, blockSize);
            juce::MidiBuffer midi;

            // Two seconds at the pace of a host playing, so that the window's thread runs
            // between blocks as it does in a session.
            for (juce::int64 start = 0; start < (juce::int64) (2 * rate); start += blockSize)
            {
                for (int c = 0; c < 2; ++c)
                    for (int i = 0; i < blockSize; ++i)
                        buffer.setSample (c, i, noiseAt (c, start + i));

                processor.processBlock (buffer, midi);
                heard = heard || processor.getPlaybackReadings().tonalMatchHeard;
                finite = finite && std::isfinite (buffer.getMagnitude (0, blockSize));
                std::this_thread::sleep_for (std::chrono::microseconds ((int) (1.0e6 * blockSize / rate)));
            }
        });

    for (int round = 0; round < 400 && ! heard; ++round)
    {
        processor.updateTonalMatch();
        amount->setValueNotifyingHost (round % 2 == 0 ? 0.5f : 1.0f);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }

    host.join();
    EXPECT_TRUE (heard) << "the filter played a design the message thread handed over";
    EXPECT_TRUE (finite);
}

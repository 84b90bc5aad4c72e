#include "analysis/MixAnalysis.h"
#include "support/MixAnalysisCatchUp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

namespace
{
/** Six seconds of a wide stereo programme: noise under two tones, louder in its second half. */
juce::AudioBuffer<float> programme (double rate)
{
    const auto length = (int) (6.0 * rate);
    juce::AudioBuffer<float> audio (2, length);
    juce::Random random (3);

    for (int i = 0; i < length; ++i)
    {
        const auto t = i / rate;
        const auto level = i < length / 2 ? 0.1f : 0.4f;
        const auto tone = (float) (std::sin (juce::MathConstants<double>::twoPi * 997.0 * t)
                                   + 0.5 * std::sin (juce::MathConstants<double>::twoPi * 63.0 * t));
        audio.setSample (0, i, level * (tone + 0.3f * (2.0f * random.nextFloat() - 1.0f)));
        audio.setSample (1, i, level * (0.7f * tone + 0.3f * (2.0f * random.nextFloat() - 1.0f)));
    }

    return audio;
}

bool waitUntilMeasured (MixAnalysis& analysis)
{
    return waitUntilCaughtUp ([&analysis] { return analysis.hasCaughtUp(); });
}

/** Feeds the programme in blocks of the given sizes in turn, asking for a meter reset
    before block resetBefore, and letting the worker catch up after every half second, as
    a host in real time never runs seconds ahead of it. */
void feed (MixAnalysis& analysis, const juce::AudioBuffer<float>& audio, double rate,
           const std::vector<int>& blockSizes, int resetBefore)
{
    int block = 0, sinceCatchUp = 0;

    for (int start = 0; start < audio.getNumSamples(); ++block)
    {
        const auto count = juce::jmin (blockSizes[(size_t) block % blockSizes.size()], audio.getNumSamples() - start);

        if (block == resetBefore)
            analysis.requestReset();

        analysis.process (audio.getReadPointer (0, start), audio.getReadPointer (1, start), count);
        start += count;

        if ((sinceCatchUp += count) >= rate / 2)
        {
            sinceCatchUp = 0;
            EXPECT_TRUE (waitUntilMeasured (analysis));
        }
    }
}
} // namespace

TEST (MixAnalysisWorker, MeasuresWhatTheBlockItselfWouldAtEveryRateBlockSizeAndReset)
{
    for (const auto rate : { 44100.0, 96000.0, 192000.0 })
    {
        const auto audio = programme (rate);
        const std::vector<int> blockSizes { 32, 1, 17, 480, 4096, 64 };

        // A first run, then a prepare, which must leave nothing of it.
        MixAnalysis onAWorker;
        onAWorker.prepare (rate, 4096, MixAnalysis::ShownFigures::onAWorker);
        feed (onAWorker, audio, rate, blockSizes, -1);
        onAWorker.prepare (rate, 4096, MixAnalysis::ShownFigures::onAWorker);

        // The same blocks measured in the block itself, with a reset some way in: the worker
        // must start afresh, and renew its long-term figures, at the very samples it does.
        MixAnalysis expected;
        expected.prepare (rate, 4096, MixAnalysis::ShownFigures::inTheBlock);
        const auto resetBlock = 40;
        feed (expected, audio, rate, blockSizes, resetBlock);
        feed (onAWorker, audio, rate, blockSizes, resetBlock);
        ASSERT_TRUE (waitUntilMeasured (onAWorker)) << rate;
        EXPECT_TRUE (expected.hasCaughtUp()) << "nothing waits when the block measures";

        const auto want = expected.getReadings();
        const auto got = onAWorker.getReadings();
        ASSERT_TRUE (want.averageReady);
        EXPECT_TRUE (got.averageReady) << rate;
        EXPECT_EQ (got.averageSpectrum, want.averageSpectrum) << rate;
        EXPECT_EQ (got.liveSpectrum, want.liveSpectrum) << rate;
        EXPECT_EQ (got.liveSpectrumValid, want.liveSpectrumValid) << rate;
        EXPECT_NEAR (got.widthPercent, want.widthPercent, 1.0e-4f) << rate;
        EXPECT_NEAR (got.correlation, want.correlation, 1.0e-6f) << rate;
        EXPECT_NEAR (got.loudnessRange, want.loudnessRange, 0.11f) << rate;
        EXPECT_GT (want.loudnessRange, 0.0f) << "the programme has a range";
        EXPECT_EQ (onAWorker.getMissedSamples(), 0);

        // The ring of recent frames runs on through a prepare; its newest frames are these.
        std::vector<float> wantFrames, gotFrames;
        const auto count = expected.copyRecentFrames (wantFrames, 96);
        ASSERT_GT (count, 10);
        EXPECT_EQ (onAWorker.copyRecentFrames (gotFrames, count), count);
        EXPECT_EQ (gotFrames, wantFrames) << rate;

        // The true peak stays the block's own: a raise is guarded within the block.
        EXPECT_EQ (onAWorker.getAudioThreadReadings().truePeakDb, expected.getAudioThreadReadings().truePeakDb);
    }
}

TEST (MixAnalysisWorker, ReadersOnOtherThreadsSeeWholeFiguresWhileTheAudioThreadResetsAndPlays)
{
    constexpr double rate = 48000.0;
    const auto audio = programme (rate);
    MixAnalysis analysis;
    analysis.prepare (rate, 256);
    std::atomic<bool> playing { true };

    // Three times through the programme, with a reset in each, never more than half a second
    // ahead of the worker, as a host in real time.
    std::thread audioThread (
        [&]
        {
            for (int round = 0; round < 3; ++round)
            {
                for (int start = 0; start + 256 <= audio.getNumSamples(); start += 256)
                {
                    if (start == 256 * 50)
                        analysis.requestReset();

                    analysis.process (audio.getReadPointer (0, start), audio.getReadPointer (1, start), 256);

                    if ((start / 256) % 94 == 0)
                    {
                        EXPECT_TRUE (waitUntilMeasured (analysis));
                    }
                }
            }

            playing = false;
        });

    int reads = 0, badFigures = 0;
    std::vector<float> frames;

    while (playing.load())
    {
        const auto readings = analysis.getReadings();
        badFigures += readings.averageReady && ! (readings.averageSpectrum[16] > -60.0f) ? 1 : 0;
        badFigures += std::isfinite (readings.correlation) ? 0 : 1;
        analysis.copyRecentFrames (frames, 96);
        analysis.hasCaughtUp();
        ++reads;
    }

    audioThread.join();
    ASSERT_TRUE (waitUntilMeasured (analysis));
    EXPECT_GT (reads, 0);
    EXPECT_EQ (badFigures, 0);
    EXPECT_TRUE (analysis.getReadings().averageReady);
    // Frames that came while a reader held the ring are left out of it; the others are there.
    EXPECT_GT (analysis.copyRecentFrames (frames, 200), 0);
}

TEST (MixAnalysisWorker, AfterTheHostStopsSendingBlocksTheWorkerWakesWithTheFirstBlockAgainInRealTime)
{
    // Blocks at a host's pace: a 997 Hz tone, then a pause long enough for the worker to go
    // to sleep, then 63 Hz. The readings alone are watched, never the catch-up query, which
    // would wake the worker itself.
    constexpr double rate = 48000.0;
    constexpr int blockSize = 480;
    const auto blockTime = std::chrono::microseconds (10000);
    MixAnalysis analysis;
    analysis.prepare (rate, blockSize);

    const auto playTone = [&] (double frequency, double seconds, juce::int64& phase)
    {
        std::vector<float> block ((size_t) blockSize);
        auto due = std::chrono::steady_clock::now();

        for (int count = 0; count < (int) (seconds * rate) / blockSize; ++count)
        {
            for (auto& sample : block)
                sample = 0.5f * (float) std::sin (juce::MathConstants<double>::twoPi * frequency * (double) phase++ / rate);

            analysis.process (block.data(), block.data(), blockSize);
            std::this_thread::sleep_until (due += blockTime);
        }
    };

    const auto loudestBand = [&analysis]
    {
        const auto live = analysis.getReadings().liveSpectrum;
        return (int) std::distance (live.begin(), std::max_element (live.begin(), live.end()));
    };

    juce::int64 phase = 0;
    playTone (997.0, 1.0, phase);
    std::this_thread::sleep_for (std::chrono::milliseconds (100));
    EXPECT_EQ (loudestBand(), 16) << "the 1 kHz band shows while the host plays";

    std::this_thread::sleep_for (std::chrono::milliseconds (AudioHandOver::idleAfterMs + 300));

    std::atomic<bool> playing { true };
    std::thread host ([&] { playTone (63.0, 1.0, phase); playing = false; });
    const auto resumed = std::chrono::steady_clock::now();
    auto shownAfter = std::chrono::milliseconds (-1);

    while (playing.load() && shownAfter.count() < 0)
    {
        if (loudestBand() == 4)
            shownAfter = std::chrono::duration_cast<std::chrono::milliseconds> (std::chrono::steady_clock::now() - resumed);

        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }

    host.join();

    // A frame is 8192 samples (171 ms) and the worker looks every 20 ms.
    EXPECT_GE (shownAfter.count(), 0) << "the 63 Hz band never showed while the host played on";
    EXPECT_LT (shownAfter.count(), 500) << "the worker slept through the blocks";
}

/*
 * Writes a signal whose samples encode their own timeline position into the history, then reads it
 * back with copyLatest, so a sample that comes back out of place gives itself away. One test runs
 * on a single thread and checks length, seeks and a missing position. The other two append, or
 * prepare again, on a second thread while copyWhile keeps copying on the test's own thread until
 * an atomic flag drops.
 */
#include "engine/MixHistory.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <utility>
#include <vector>

namespace
{
/** The mix as the test's host plays it: each sample names its place on the timeline. */
float sampleAt (juce::int64 timeline)
{
    // Values stay below 65536, which a float holds exactly, so samples can be compared with ==. A
    // shift by a multiple of 65536 would go unseen.
    return (float) (timeline % 65536);
}

/** Copies the history over and over while another thread runs; returns how many copies it
    made and how many of their samples were not the ones their timeline position names. */
std::pair<int, int> copyWhile (const MixHistory& history, const std::atomic<bool>& running)
{
    int copies = 0, misplaced = 0;

    // An empty copy still counts as a copy but adds nothing to misplaced.
    while (running.load())
    {
        const auto stretch = history.copyLatest();
        ++copies;

        for (size_t i = 0; i < stretch.samples.size(); ++i)
            misplaced += stretch.samples[i] == sampleAt (stretch.timelineOfFirst + (juce::int64) i) ? 0 : 1;
    }

    return { copies, misplaced };
}
} // namespace

TEST (MixHistory, KeepsTheNewestStretchWithoutAJumpAndEndsItWhereTheHostGivesNoPosition)
{
    MixHistory history;
    history.prepare (1000.0);
    std::vector<float> block (100);

    const auto play = [&] (juce::int64 from, int blocks, bool withPosition = true)
    {
        for (int b = 0; b < blocks; ++b, from += 100)
        {
            for (int i = 0; i < 100; ++i)
                block[(size_t) i] = sampleAt (from + i);
            // A position of -1 is how append is told that the host gives none.
            history.append (block.data(), block.data(), 100, withPosition ? from : -1);
        }
    };

    play (5000, 30);
    auto stretch = history.copyLatest();
    EXPECT_EQ (stretch.samples.size(), 3000u);
    EXPECT_EQ (stretch.timelineOfFirst, 5000);

    // The first stretch ended at 8000, so 20000 is a jump. 15000 samples follow, up to 35000, and
    // at 1000 Hz ten seconds keep the last 10000, from 25000 on.
    play (20000, 150);
    stretch = history.copyLatest();
    EXPECT_EQ (stretch.timelineOfFirst + (juce::int64) stretch.samples.size(), 35000) << "a seek starts a new stretch";
    EXPECT_EQ (stretch.samples.size(), 10000u) << "the last ten seconds";
    EXPECT_EQ (stretch.samples.front(), sampleAt (stretch.timelineOfFirst));

    play (0, 1, false);
    EXPECT_TRUE (history.copyLatest().samples.empty()) << "no position: the stretch ends";
}

TEST (MixHistory, ACopyMadeWhileTheAudioThreadWritesMapsEverySampleOntoItsTimeline)
{
    MixHistory history;
    history.prepare (4800.0);
    std::atomic<bool> writing { true };

    std::thread audio (
        [&]
        {
            std::vector<float> block (64);
            juce::int64 timeline = 0;

            for (int b = 0; b < 200000; ++b)
            {
                // A host seek every thousand blocks.
                if (b % 1000 == 999)
                    timeline += 12345;

                for (int i = 0; i < 64; ++i)
                    block[(size_t) i] = sampleAt (timeline + i);

                history.append (block.data(), block.data(), 64, timeline);
                timeline += 64;
            }

            writing = false;
        });

    const auto [copies, misplaced] = copyWhile (history, writing);

    audio.join();
    EXPECT_EQ (misplaced, 0) << "over " << copies << " copies";
    // If the writer finished before the first check of the flag, zero misplaced samples would
    // prove nothing.
    EXPECT_GT (copies, 0);
}

TEST (MixHistory, ACopyMadeWhileTheHostPreparesAgainKeepsItsRingOrComesBackEmpty)
{
    MixHistory history;
    history.prepare (4800.0);
    std::atomic<bool> hosting { true };

    // The host's thread: audio blocks, and now and then a prepare at another rate.
    std::thread host (
        [&]
        {
            std::vector<float> block (64);
            juce::int64 timeline = 0;

            for (int b = 0; b < 20000; ++b)
            {
                // Block 499 prepares at 9600, block 999 at 4800, and so on in turn. Prepare and
                // append share this thread, so only the copying runs against them.
                if (b % 500 == 499)
                    history.prepare (b % 1000 == 999 ? 4800.0 : 9600.0);

                for (int i = 0; i < 64; ++i)
                    block[(size_t) i] = sampleAt (timeline + i);

                history.append (block.data(), block.data(), 64, timeline);
                timeline += 64;
            }

            hosting = false;
        });

    const auto [copies, misplaced] = copyWhile (history, hosting);

    host.join();
    EXPECT_EQ (misplaced, 0) << "over " << copies << " copies";
    EXPECT_GT (copies, 0);
}

/*
 * Checks how playback gains are derived from measured loudness and how they reach the listener. A
 * test fills a BlockInputs with tracks and mix loudness and passes it to update() once per block,
 * which sets the target gain; getNextGainB() then advances the gain heard by one sample.
 * ReferenceGains carries its state from block to block, so the order of updates and the number of
 * samples drawn between them are part of what is tested. Tracks here are bare loudness figures
 * without audio.
 */
#include "engine/ReferenceGains.h"

#include <cstddef>
#include <new>

#include <gtest/gtest.h>

namespace
{
ReferenceTrack trackAt (float integratedLufs, float truePeakDb)
{
    ReferenceTrack track;
    track.integratedLufs = integratedLufs;
    track.truePeakDb = truePeakDb;
    return track;
}

// A gain of zero reads as -200 dB instead of minus infinity, so the comparisons stay finite.
float decibels (float gain)
{
    return juce::Decibels::gainToDecibels (gain, -200.0f);
}
} // namespace

TEST (ReferenceGains, MatchTrimAndPeakCap)
{
    struct Case
    {
        // Printed when an expectation fails, to tell which row it was.
        const char* what;
        bool matchOn;
        float trimDb, mixLufs, trackLufs, trackPeakDb;
        float expectedDb;
        bool expectedLimited;
    };

    // The expected gain is mix minus track plus trim, held within 30 dB either way and capped so
    // that track peak plus gain stays at or below 0 dB. In the second row -8 + 14 asks for +6, but
    // a peak of -3 allows +3. In the fourth, +50 is cut to +30; the peak then reaches -20, so it
    // does not count as peak limited.
    const Case cases[] = {
        { "louder song is turned down", true, 0.0f, -14.0f, -9.0f, -1.0f, -5.0f, false },
        { "boost stops at the peak cap", true, 0.0f, -8.0f, -14.0f, -3.0f, 3.0f, true },
        { "match off: trim alone, still capped", false, 6.0f, -14.0f, -20.0f, -2.0f, 2.0f, true },
        { "boost never above 30 dB", true, 0.0f, -10.0f, -60.0f, -50.0f, 30.0f, false },
        { "cut never below 30 dB", true, 0.0f, -50.0f, -10.0f, 0.0f, -30.0f, false },
        { "silent mix switches the match off", true, 1.5f, -69.0f, -20.0f, -10.0f, 1.5f, false },
        { "unmeasured mix switches the match off", true, 0.0f, -100.0f, -20.0f, -10.0f, 0.0f, false },
        { "silent song plays at trim", true, -3.0f, -14.0f, -100.0f, -100.0f, -3.0f, false },
        { "trim adds to the match", true, 2.0f, -14.0f, -12.0f, -6.0f, 0.0f, false },
    };

    for (const auto& c : cases)
    {
        const auto track = trackAt (c.trackLufs, c.trackPeakDb);
        // A new object for each row, so no gain or glide carries over from the row before.
        ReferenceGains gains;
        gains.prepare (48000.0);

        ReferenceGains::BlockInputs inputs;
        inputs.matchOn = c.matchOn;
        inputs.trimDb = c.trimDb;
        inputs.mixIntegratedLufs = c.mixLufs;
        inputs.trackB = &track;
        // Marks the song as new, which makes the gain jump to its target; otherwise the first
        // sample drawn below would still be gliding.
        inputs.slotBChanged = true;
        gains.update (inputs);

        EXPECT_NEAR (gains.getGainDbB(), c.expectedDb, 1.0e-4f) << c.what;
        EXPECT_EQ (gains.isPeakLimited(), c.expectedLimited) << c.what;
        EXPECT_NEAR (decibels (gains.getNextGainB()), c.expectedDb, 1.0e-3f) << c.what << ": applied at once";
    }
}

// With songs on both sides the quieter one sets the level: -16 against -8 LUFS turns A down by 8
// dB and leaves B at 0 dB plus its trim of 1.
TEST (ReferenceGains, TwoSlotsMeetAtTheQuieterSongAndTrimOnlyMovesB)
{
    const auto louder = trackAt (-8.0f, -0.5f);
    const auto quieter = trackAt (-16.0f, -6.0f);

    ReferenceGains gains;
    gains.prepare (48000.0);

    ReferenceGains::BlockInputs inputs;
    inputs.trimDb = 1.0f;
    // Far below both songs, so a gain matched to the mix by mistake would show: B would come out
    // at -13 dB instead of +1.
    inputs.mixIntegratedLufs = -30.0f;
    inputs.trackB = &quieter;
    inputs.trackA = &louder;
    inputs.sideAIsSlot = true;
    inputs.slotBChanged = inputs.sourceAChanged = true;
    gains.update (inputs);

    EXPECT_NEAR (gains.getGainDbB(), 1.0f, 1.0e-4f);
    EXPECT_NEAR (gains.getGainDbA(), -8.0f, 1.0e-4f);
    EXPECT_FALSE (gains.isPeakLimited());

    // B keeps its 1 dB although the trim is now 5, because without a track there is nothing to
    // compute a new gain from. A returns to 0 dB.
    inputs.trackB = nullptr;
    inputs.trimDb = 5.0f;
    gains.update (inputs);
    EXPECT_NEAR (gains.getGainDbB(), 1.0f, 1.0e-4f) << "no B track: the last gain is kept";
    EXPECT_NEAR (gains.getGainDbA(), 0.0f, 1.0e-4f) << "without both songs there is no common level";
}

TEST (ReferenceGains, ChangesGlideOver400msUnlessTheSlotChanged)
{
    const auto track = trackAt (-20.0f, -10.0f);
    ReferenceGains gains;
    // At 1000 Hz the 400 ms glide is exactly 400 samples, so 200 calls reach its middle.
    gains.prepare (1000.0);

    ReferenceGains::BlockInputs inputs;
    // With the match off the target is the trim alone, so the glide starts from a gain of exactly
    // 1.
    inputs.matchOn = false;
    inputs.trackB = &track;
    inputs.slotBChanged = true;
    gains.update (inputs);
    ASSERT_NEAR (gains.getCurrentGainB(), 1.0f, 1.0e-6f);

    inputs.slotBChanged = false;
    inputs.trimDb = -6.0f;
    gains.update (inputs);

    for (int i = 0; i < 200; ++i)
        gains.getNextGainB();

    // The glide is linear in gain, not in decibels: from 1.0 to 0.501 the middle is 0.751, about
    // -2.5 dB instead of -3 dB.
    EXPECT_NEAR (gains.getCurrentGainB(), (1.0f + ReferenceGains::toLinear (-6.0f)) * 0.5f, 1.0e-4f) << "half way";

    for (int i = 0; i < 200; ++i)
        gains.getNextGainB();

    EXPECT_NEAR (gains.getCurrentGainB(), ReferenceGains::toLinear (-6.0f), 1.0e-5f);
    // -100 dB is the floor and gives exactly zero; just above it the gain is tiny but not zero.
    EXPECT_EQ (ReferenceGains::toLinear (-100.0f), 0.0f);
    EXPECT_GT (ReferenceGains::toLinear (-99.9f), 0.0f);
}

// slotBChanged stays false throughout, so the new song has to be noticed from the track itself.
// The two matches are -20 + 30 = +10 dB and -20 + 8 = -12 dB.
TEST (ReferenceGains, ASongArrivingInTheHeardSlotIsMatchedAtOnce)
{
    const auto quiet = trackAt (-30.0f, -20.0f);
    const auto loud = trackAt (-8.0f, -1.0f);

    ReferenceGains gains;
    gains.prepare (48000.0);

    ReferenceGains::BlockInputs inputs;
    inputs.mixIntegratedLufs = -20.0f;
    inputs.trackB = &quiet;
    gains.update (inputs);
    EXPECT_NEAR (decibels (gains.getCurrentGainB()), 10.0f, 1.0e-3f) << "first song in the slot";

    // A null track stands for a block in which the audio side could not get at the song. When the
    // same song returns, its gain must neither jump nor glide.
    inputs.trackB = nullptr;
    gains.update (inputs);
    inputs.trackB = &quiet;
    gains.update (inputs);
    EXPECT_FALSE (gains.isGainBSmoothing()) << "a block without the lock changes nothing";

    inputs.trackB = &loud;
    gains.update (inputs);
    EXPECT_NEAR (decibels (gains.getCurrentGainB()), -12.0f, 1.0e-3f) << "a replacement song is not heard unmatched";
}

// Both songs are built in the same storage, so comparing addresses cannot tell them apart. The
// gain must still jump from +10 to -12 dB when the second one arrives.
TEST (ReferenceGains, ANewSongAtTheAddressOfAFreedOneIsStillMatchedAtOnce)
{
    // The next load's track may be allocated where the cleared one lived.
    alignas (ReferenceTrack) std::byte storage[sizeof (ReferenceTrack)];

    ReferenceGains gains;
    gains.prepare (48000.0);

    ReferenceGains::BlockInputs inputs;
    inputs.mixIntegratedLufs = -20.0f;

    auto* quiet = new (storage) ReferenceTrack (trackAt (-30.0f, -20.0f));
    inputs.trackB = quiet;
    gains.update (inputs);
    EXPECT_NEAR (decibels (gains.getCurrentGainB()), 10.0f, 1.0e-3f);
    // The storage has no owner that would destroy its object, so the first track is ended by hand
    // before the second is built in its place.
    quiet->~ReferenceTrack();

    // The slot is seen empty for one block between the songs, as happens when it is cleared before
    // the next load.
    inputs.trackB = nullptr;
    gains.update (inputs);

    auto* loud = new (storage) ReferenceTrack();
    loud->integratedLufs = -8.0f;
    loud->truePeakDb = -1.0f;
    // Guards the premise: with different addresses the test would pass without checking anything
    // new.
    ASSERT_EQ (static_cast<const void*> (loud), static_cast<const void*> (quiet));
    inputs.trackB = loud;
    gains.update (inputs);
    EXPECT_NEAR (decibels (gains.getCurrentGainB()), -12.0f, 1.0e-3f) << "the new song must not ramp from the old gain";
    loud->~ReferenceTrack();
}

TEST (ReferenceGains, TheShortTermBasisFollowsWhatPlaysNowNoFasterThanItsSmoothing)
{
    // A song at -26 LUFS for 10 s and -14 LUFS for 10 s against a steady mix at -20.
    auto track = trackAt (-17.0f, -12.0f);
    // The history holds ten values per second, so 100 entries cover 10 s. The quiet half needs -20
    // + 26 = +6 dB, which the -12 dB peak leaves room for, the loud half -6 dB, and the song as a
    // whole -3 dB.
    track.shortTermHistory.assign (100, -26.0f);
    track.shortTermHistory.insert (track.shortTermHistory.end(), 100, -14.0f);

    constexpr double sampleRate = 48000.0;
    constexpr int block = 480;
    ReferenceGains gains;
    gains.prepare (sampleRate);

    ReferenceGains::BlockInputs inputs;
    inputs.shortTermBasis = true;
    inputs.mixIntegratedLufs = -20.0f;
    inputs.mixShortTermLufs = -20.0f;
    inputs.trackB = &track;
    inputs.slotBChanged = true;
    inputs.numSamples = block;

    std::vector<float> heardDb;
    std::vector<float> followedDb;
    // Plays a stretch in blocks of 10 ms, storing one followed gain per block and one heard gain
    // per sample. The song counts as new in the very first block only. The gain state and both
    // lists carry on from one call to the next, so later calls continue where the last one ended.
    const auto play = [&] (double fromSeconds, double seconds)
    {
        for (int b = 0; b < (int) (seconds * sampleRate / block); ++b)
        {
            inputs.positionSeconds = fromSeconds + b * block / sampleRate;
            gains.update (inputs);
            inputs.slotBChanged = false;
            followedDb.push_back (gains.getGainDbB());

            for (int i = 0; i < block; ++i)
                heardDb.push_back (decibels (gains.getNextGainB()));
        }
    };

    play (0.0, 20.0);
    // Valid as a time index because the first stretch starts at position 0 with an empty list.
    const auto heardAt = [&] (double seconds) { return heardDb[(size_t) (seconds * sampleRate)]; };
    EXPECT_NEAR (heardDb.front(), -3.0f, 0.1f) << "a new song starts from the whole-song match";
    EXPECT_NEAR (heardAt (6.0), 6.0f, 0.1f) << "the quiet half is raised to the mix";
    EXPECT_NEAR (heardAt (19.9), -6.0f, 0.1f) << "the loud half is turned down to the mix";
    EXPECT_NEAR (gains.getWholeSongGainDbB(), -3.0f, 1.0e-3f) << "the whole songs' match stays theirs";

    auto fastestFollowed = 0.0f;
    for (size_t b = 1; b < followedDb.size(); ++b)
        fastestFollowed = juce::jmax (fastestFollowed, std::abs (followedDb[b] - followedDb[b - 1]));
    // There are 100 blocks per second, so a step between blocks times 100 is a rate in dB per
    // second. The factor 1.0001 leaves room for rounding.
    EXPECT_LE (fastestFollowed * sampleRate / block, ShortTermFollower::maxRateDbPerSecond * 1.0001);

    // Measured over 10 ms, the gain heard (after the 400 ms glide) stays under 6 dB/s.
    const auto step = (size_t) (0.01 * sampleRate);
    auto fastestHeard = 0.0f;
    for (size_t i = step; i < heardDb.size(); i += step)
        fastestHeard = juce::jmax (fastestHeard, std::abs (heardDb[i] - heardDb[i - step]));
    EXPECT_LE (fastestHeard * 100.0f, 6.0f);
    EXPECT_GT (fastestHeard * 100.0f, 4.0f) << "the change was large enough to reach the limit";

    // A silent mix has no short-term figure: the gain holds instead of chasing the silence.
    inputs.mixShortTermLufs = -100.0f;
    play (20.0, 2.0);
    EXPECT_NEAR (gains.getGainDbB(), -6.0f, 0.1f);

    // Back on the integrated basis the gain glides to the whole-song match.
    inputs.shortTermBasis = false;
    play (0.0, 1.0);
    EXPECT_NEAR (heardDb.back(), -3.0f, 1.0e-3f);
    // This sample lies 0.1 s after the switch, a quarter into the 400 ms glide from -6 to -3 dB.
    // The gain is then about -5.1 dB, within the tolerance, while a jump would already read -3.
    EXPECT_NEAR (heardDb[heardDb.size() - (size_t) (0.9 * sampleRate)], -6.0f, 1.0f) << "and does not jump there";
}

TEST (ReferenceGains, OnTheShortTermBasisASongAlreadyMatchedAsAWholeStillGlidesFromThere)
{
    // The whole-song match is exactly 0 dB; the stretch playing needs +6 dB.
    auto track = trackAt (-20.0f, -20.0f);
    // The same value throughout, so the playing position, which is left at its default, makes no
    // difference.
    track.shortTermHistory.assign (100, -26.0f);

    constexpr double sampleRate = 48000.0;
    constexpr int block = 480;
    ReferenceGains gains;
    gains.prepare (sampleRate);

    ReferenceGains::BlockInputs inputs;
    inputs.shortTermBasis = true;
    inputs.mixIntegratedLufs = inputs.mixShortTermLufs = -20.0f;
    inputs.trackB = &track;
    inputs.slotBChanged = true;
    inputs.numSamples = block;

    // Keeps just the last sample drawn, so after ten blocks of 10 ms it is the gain heard at 100
    // ms.
    auto heardDb = 0.0f;
    for (int b = 0; b < 10; ++b)
    {
        gains.update (inputs);
        inputs.slotBChanged = false;
        for (int i = 0; i < block; ++i)
            heardDb = decibels (gains.getNextGainB());
    }

    // An upper bound of what the rate limit allows in 0.1 s, plus a small margin. A jump to the +6
    // dB the stretch needs would fail, and the check after it makes sure the gain has begun to
    // move.
    EXPECT_LE (heardDb, 0.1f * (float) ShortTermFollower::maxRateDbPerSecond + 0.05f) << "after 100 ms";
    EXPECT_GT (heardDb, 0.0f);
}

TEST (ReferenceGains, APreviewRaisesTheMixOnlyOnceItsLoudnessSoFarHoldsStillAndTurnsItDownAtOnce)
{
    constexpr double sampleRate = 48000.0;
    constexpr int block = 480;
    ReferenceGains gains;
    gains.prepare (sampleRate);

    ReferenceGains::BlockInputs inputs;
    inputs.platform = StreamingPlatforms::findByKey ("appleMusic");
    ASSERT_NE (inputs.platform, nullptr);
    // Leaves headroom for the raise: +4 dB brings the peak to -6 dB, so a peak cap cannot hide the
    // result.
    inputs.mixTruePeakDb = -10.0f;
    inputs.numSamples = block;

    // Moves the mix loudness in a straight line over the stretch and tells whether the mix was
    // raised in at least one block. The last block stops one step short of the end value: over 2 s
    // from -30 to -20 it reaches -20.05.
    const auto play = [&] (double seconds, float fromLufs, float toLufs)
    {
        const auto blocks = (int) (seconds * sampleRate / block);
        auto raised = false;
        for (int b = 0; b < blocks; ++b)
        {
            inputs.mixIntegratedLufs = fromLufs + (toLufs - fromLufs) * (float) b / (float) blocks;
            gains.update (inputs);
            raised = raised || gains.getGainDbMix() > 0.0f;
        }
        return raised;
    };

    // The first seconds of a song: the loudness so far climbs from -30 to -20 LUFS.
    EXPECT_FALSE (play (2.0, -30.0f, -20.0f)) << "no raise from a loudness still climbing";
    EXPECT_TRUE (gains.isLearningMixLoudness());

    EXPECT_FALSE (play (2.9, -20.0f, -20.0f)) << "nor before it has held for 3 s";
    // Together with the 2.9 s before, this makes 3.1 s of steady loudness, just past the wait. The
    // raise may start inside this stretch, so the result is not checked.
    play (0.2, -20.0f, -20.0f);
    EXPECT_FALSE (gains.isLearningMixLoudness());
    EXPECT_FLOAT_EQ (gains.getGainDbMix(), 4.0f) << "then to the service's -16 LUFS";

    // Learnt, the loudness may drift on as a song goes without the raise waiting again.
    play (1.0, -20.0f, -19.0f);
    EXPECT_FALSE (gains.isLearningMixLoudness());
    EXPECT_NEAR (gains.getGainDbMix(), 3.0f, 0.05f);

    // A louder passage turns it down at once, steady or not.
    play (0.01, -10.0f, -10.0f);
    EXPECT_FLOAT_EQ (gains.getGainDbMix(), -6.0f);
    EXPECT_FALSE (gains.isLearningMixLoudness());
}

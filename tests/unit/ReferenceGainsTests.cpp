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

float decibels (float gain)
{
    return juce::Decibels::gainToDecibels (gain, -200.0f);
}
} // namespace

TEST (ReferenceGains, MatchTrimAndPeakCap)
{
    struct Case
    {
        const char* what;
        bool matchOn;
        float trimDb, mixLufs, trackLufs, trackPeakDb;
        float expectedDb;
        bool expectedLimited;
    };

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
        ReferenceGains gains;
        gains.prepare (48000.0);

        ReferenceGains::BlockInputs inputs;
        inputs.matchOn = c.matchOn;
        inputs.trimDb = c.trimDb;
        inputs.mixIntegratedLufs = c.mixLufs;
        inputs.trackB = &track;
        inputs.slotBChanged = true;
        gains.update (inputs);

        EXPECT_NEAR (gains.getGainDbB(), c.expectedDb, 1.0e-4f) << c.what;
        EXPECT_EQ (gains.isPeakLimited(), c.expectedLimited) << c.what;
        EXPECT_NEAR (decibels (gains.getNextGainB()), c.expectedDb, 1.0e-3f) << c.what << ": applied at once";
    }
}

TEST (ReferenceGains, TwoSlotsMeetAtTheQuieterSongAndTrimOnlyMovesB)
{
    const auto louder = trackAt (-8.0f, -0.5f);
    const auto quieter = trackAt (-16.0f, -6.0f);

    ReferenceGains gains;
    gains.prepare (48000.0);

    ReferenceGains::BlockInputs inputs;
    inputs.trimDb = 1.0f;
    inputs.mixIntegratedLufs = -30.0f;
    inputs.trackB = &quieter;
    inputs.trackA = &louder;
    inputs.sideAIsSlot = true;
    inputs.slotBChanged = inputs.sourceAChanged = true;
    gains.update (inputs);

    EXPECT_NEAR (gains.getGainDbB(), 1.0f, 1.0e-4f);
    EXPECT_NEAR (gains.getGainDbA(), -8.0f, 1.0e-4f);
    EXPECT_FALSE (gains.isPeakLimited());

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
    gains.prepare (1000.0);

    ReferenceGains::BlockInputs inputs;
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

    EXPECT_NEAR (gains.getCurrentGainB(), (1.0f + ReferenceGains::toLinear (-6.0f)) * 0.5f, 1.0e-4f) << "half way";

    for (int i = 0; i < 200; ++i)
        gains.getNextGainB();

    EXPECT_NEAR (gains.getCurrentGainB(), ReferenceGains::toLinear (-6.0f), 1.0e-5f);
    EXPECT_EQ (ReferenceGains::toLinear (-100.0f), 0.0f);
    EXPECT_GT (ReferenceGains::toLinear (-99.9f), 0.0f);
}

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

    inputs.trackB = nullptr;
    gains.update (inputs);
    inputs.trackB = &quiet;
    gains.update (inputs);
    EXPECT_FALSE (gains.isGainBSmoothing()) << "a block without the lock changes nothing";

    inputs.trackB = &loud;
    gains.update (inputs);
    EXPECT_NEAR (decibels (gains.getCurrentGainB()), -12.0f, 1.0e-3f) << "a replacement song is not heard unmatched";
}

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
    quiet->~ReferenceTrack();

    inputs.trackB = nullptr;
    gains.update (inputs);

    auto* loud = new (storage) ReferenceTrack();
    loud->integratedLufs = -8.0f;
    loud->truePeakDb = -1.0f;
    ASSERT_EQ (static_cast<const void*> (loud), static_cast<const void*> (quiet));
    inputs.trackB = loud;
    gains.update (inputs);
    EXPECT_NEAR (decibels (gains.getCurrentGainB()), -12.0f, 1.0e-3f) << "the new song must not ramp from the old gain";
    loud->~ReferenceTrack();
}

/*
 * Feeds related noise to CorrelatedCrossfade and checks the correlation it reports. One test runs
 * the same signal through two instances, frame by frame and in blocks of mixed length, and
 * compares them after each block. The other shows that a block of enormous samples leaves no trace
 * once an ordinary block follows. The noise comes from a fixed seed, so a failure repeats exactly.
 */
#include "engine/CorrelatedCrossfade.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
/** Two related stereo signals: a shared noise, each with noise of its own on top. */
struct RelatedSignals
{
    std::vector<float> aLeft, aRight, bLeft, bRight;

    explicit RelatedSignals (int length)
    {
        juce::Random random (9);
        const auto next = [&random] { return random.nextFloat() - 0.5f; };

        for (int i = 0; i < length; ++i)
        {
            const auto shared = next();
            aLeft.push_back (shared + 0.3f * next());
            aRight.push_back (0.8f * shared + 0.3f * next());
            bLeft.push_back (0.5f * shared + 0.6f * next());
            bRight.push_back (0.5f * shared + 0.6f * next());
        }
    }
};
} // namespace

TEST (CorrelatedCrossfade, ABlockMeasuredAtOnceReadsTheCorrelationOfOneMeasuredFrameByFrame)
{
    const RelatedSignals signals (48000);
    CorrelatedCrossfade byFrame, byBlock;
    byFrame.prepare (48000.0);
    byBlock.prepare (48000.0);

    // The lengths sit on, just under and just over 64, with very short and long blocks between,
    // and the cycle repeats until jmin trims the last block to end at 48000.
    const int blockSizes[] = { 1, 63, 64, 65, 512, 3000, 7 };
    size_t next = 0;

    for (int start = 0; start < 48000;)
    {
        const auto count = juce::jmin (blockSizes[next++ % 7], 48000 - start);

        for (int i = start; i < start + count; ++i)
        {
            const float a[] { signals.aLeft[(size_t) i], signals.aRight[(size_t) i] };
            const float b[] { signals.bLeft[(size_t) i], signals.bRight[(size_t) i] };
            byFrame.measure (a, b);
        }

        byBlock.measureBlock (signals.aLeft.data() + start, signals.aRight.data() + start,
                              signals.bLeft.data() + start, signals.bRight.data() + start, count);
        start += count;

        ASSERT_NEAR (byBlock.getCorrelation(), byFrame.getCorrelation(), 1.0e-5f) << "after sample " << start;
    }

    // Pooled over both channels, the mix gives about (0.5 + 0.8 * 0.5) / sqrt ((1.09 + 0.73) *
    // (0.61 + 0.61)) = 0.60, so these bounds rule out agreement on a trivial 0 or 1.
    EXPECT_GT (byFrame.getCorrelation(), 0.3f);
    EXPECT_LT (byFrame.getCorrelation(), 0.9f);
}

TEST (CorrelatedCrossfade, AnAbsurdBlockRestartsTheMeasurementFromTheNextOne)
{
    const RelatedSignals signals (4096);
    CorrelatedCrossfade measured, fresh;
    measured.prepare (48000.0);
    fresh.prepare (48000.0);

    // The square of 1e30 is 1e60, beyond the float maximum of about 3.4e38, so float energies
    // overflow to infinity.
    const std::vector<float> absurd (512, 1.0e30f);
    measured.measureBlock (absurd.data(), absurd.data(), absurd.data(), absurd.data(), 512);
    measured.measureBlock (signals.aLeft.data(), signals.aRight.data(), signals.bLeft.data(), signals.bRight.data(), 4096);
    fresh.measureBlock (signals.aLeft.data(), signals.aRight.data(), signals.bLeft.data(), signals.bRight.data(), 4096);

    EXPECT_FLOAT_EQ (measured.getCorrelation(), fresh.getCorrelation());
}

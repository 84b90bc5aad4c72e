#include "analysis/LoudnessMeter.h"
#include "support/AllocationCounter.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
constexpr double testRate = 48000.0;

struct Segment
{
    double peakDbfs;
    double seconds;
};

/** A sine (997 Hz unless given) whose peak level follows the segments, its phase running on. */
std::vector<float> sineSegments (const std::vector<Segment>& segments, double sampleRate = testRate,
                                 double frequency = 997.0)
{
    std::vector<float> signal;
    // The step is multiplied by the index in the whole signal, not in the segment, so the sine
    // stays continuous where the level changes.
    const auto phaseStep = juce::MathConstants<double>::twoPi * frequency / sampleRate;

    for (const auto& segment : segments)
    {
        const auto amplitude = std::pow (10.0, segment.peakDbfs / 20.0);
        const auto count = (size_t) std::lround (segment.seconds * sampleRate);

        for (size_t i = 0; i < count; ++i)
            signal.push_back ((float) (amplitude * std::sin (phaseStep * (double) signal.size())));
    }

    return signal;
}

void feedBoth (LoudnessMeter& meter, const std::vector<float>& signal)
{
    // The same data on both channels makes a sine of X dBFS peak near 1 kHz read about X LUFS,
    // which the expected values below rely on.
    meter.process (signal.data(), signal.data(), (int) signal.size());
}

LoudnessMeter preparedMeter (double sampleRate = testRate)
{
    LoudnessMeter meter;
    meter.prepare (sampleRate);
    return meter;
}

/** The four readings of a meter. */
struct Readings
{
    float momentary, shortTerm, integrated, range;
};

/** Feeds a signal one 100 ms block at a time; element b holds the readings after b blocks. */
std::vector<Readings> readingsPerBlock (LoudnessMeter& meter, const std::vector<float>& signal)
{
    const auto blockSize = (size_t) meter.getBlockSize();
    // Element 0 is read before any audio, which makes the index equal to the number of completed
    // blocks.
    std::vector<Readings> readings { { meter.getMomentary(), meter.getShortTerm(), meter.getIntegrated(),
                                       meter.getLoudnessRange() } };

    // A remainder shorter than a block is left out, so each entry after the first belongs to
    // exactly one completed block.
    for (size_t start = 0; start + blockSize <= signal.size(); start += blockSize)
    {
        meter.process (signal.data() + start, signal.data() + start, (int) blockSize);
        readings.push_back (
            { meter.getMomentary(), meter.getShortTerm(), meter.getIntegrated(), meter.getLoudnessRange() });
    }

    return readings;
}
} // namespace

//==============================================================================
class LoudnessMeterRates : public ::testing::TestWithParam<std::pair<double, int>>
{
};

TEST_P (LoudnessMeterRates, BlockIsOneTenthOfASecond)
{
    EXPECT_EQ (preparedMeter (GetParam().first).getBlockSize(), GetParam().second);
}

TEST_P (LoudnessMeterRates, SineAtMinus20DbfsReadsMinus20LufsOnBothChannelsAnd3LuLessOnOne)
{
    const auto rate = GetParam().first;
    const auto signal = sineSegments ({ { -20.0, 5.0 } }, rate);
    const std::vector<float> silence (signal.size(), 0.0f);

    auto both = preparedMeter (rate);
    feedBoth (both, signal);
    EXPECT_NEAR (both.getMomentary(), -20.0, 0.1);
    EXPECT_NEAR (both.getShortTerm(), -20.0, 0.1);
    EXPECT_NEAR (both.getIntegrated(), -20.0, 0.1);

    auto leftOnly = preparedMeter (rate);
    leftOnly.process (signal.data(), silence.data(), (int) signal.size());
    // Silence on one channel halves the summed power, which lowers the loudness by 10 * log10 (2)
    // = 3.01 LU to about -23.
    EXPECT_NEAR (leftOnly.getIntegrated(), -20.0 - 10.0 * std::log10 (2.0), 0.1);
}

INSTANTIATE_TEST_SUITE_P (CommonRates, LoudnessMeterRates,
                          ::testing::Values (std::pair { 44100.0, 4410 }, std::pair { 48000.0, 4800 },
                                             std::pair { 96000.0, 9600 }),
                          [] (const auto& testCase) { return "At" + std::to_string ((int) testCase.param.first) + "Hz"; });

//==============================================================================
TEST (LoudnessMeter, ValuesAppearOnlyOnceFourBlocksHaveCompleted)
{
    auto meter = preparedMeter();
    const auto readings = readingsPerBlock (meter, sineSegments ({ { -20.0, 1.0 } }));

    // The momentary window spans 400 ms, so with fewer than four blocks there is nothing to
    // report; the range reads 0 instead of the no-loudness value.
    for (int blocks = 0; blocks < 4; ++blocks)
    {
        EXPECT_EQ (readings[(size_t) blocks].momentary, LoudnessMeter::noLoudness) << blocks;
        EXPECT_EQ (readings[(size_t) blocks].shortTerm, LoudnessMeter::noLoudness) << blocks;
        EXPECT_EQ (readings[(size_t) blocks].integrated, LoudnessMeter::noLoudness) << blocks;
        EXPECT_EQ (readings[(size_t) blocks].range, 0.0f) << blocks;
    }

    for (size_t blocks = 4; blocks < readings.size(); ++blocks)
    {
        EXPECT_NEAR (readings[blocks].momentary, -20.0, 0.1) << blocks;
        EXPECT_NEAR (readings[blocks].integrated, -20.0, 0.1) << blocks;
    }

    // After four blocks both windows cover the same audio, so the two readings have to be equal,
    // not merely close.
    EXPECT_EQ (readings[4].shortTerm, readings[4].momentary);
}

TEST (LoudnessMeter, ShortTermCoversEverythingUntilThreeSecondsThenSlides)
{
    // 1 s at -30 dBFS, 2 s at -20, then 0 dBFS: block powers of 0.1, 1 and 100 relative to
    // -20 dBFS, so each expected value is the power mean of the blocks its window covers.
    auto meter = preparedMeter();
    const auto readings = readingsPerBlock (meter, sineSegments ({ { -30.0, 1.0 }, { -20.0, 2.0 }, { 0.0, 1.0 } }));
    const auto windowLoudness = [] (double quietBlocks, double middleBlocks, double loudBlocks)
    {
        const auto blocks = quietBlocks + middleBlocks + loudBlocks;
        // Averaging happens on powers, not decibels. For 10 quiet and 10 middle blocks it is (1 +
        // 10) / 20 = 0.55, or 2.6 dB under -20, which gives -22.6.
        return -20.0 + 10.0 * std::log10 ((quietBlocks * 0.1 + middleBlocks + loudBlocks * 100.0) / blocks);
    };

    EXPECT_NEAR (readings[20].shortTerm, windowLoudness (10, 10, 0), 0.1);
    EXPECT_NEAR (readings[30].shortTerm, windowLoudness (10, 20, 0), 0.1);
    // After 40 blocks the 30-block window holds blocks 11 to 40, so the quiet second has left it:
    // (20 + 1000) / 30 = 34 gives about -4.7.
    EXPECT_NEAR (readings[40].shortTerm, windowLoudness (0, 20, 10), 0.1);

    EXPECT_EQ (readings[30].range, 0.0f) << "a single short-term value has no range";
    // The range counts short-term values from full three-second windows, and block 31 supplies the
    // second one. The two are about -21.5 and -13.9, so the range is their distance of about 7.6
    // LU.
    EXPECT_NEAR (readings[31].range, windowLoudness (9, 20, 1) - windowLoudness (10, 20, 0), 0.2);
}

TEST (LoudnessMeter, BlocksRunOnAcrossCallsOfAnyLength)
{
    const auto signal = sineSegments ({ { -30.0, 2.0 }, { -12.0, 3.0 }, { -24.0, 2.5 } });

    auto whole = preparedMeter();
    feedBoth (whole, signal);

    auto pieces = preparedMeter();
    // The lengths include one sample under, exactly and one sample over a block of 4800, and 12000
    // completes several blocks in a single call.
    const int pieceSizes[] { 1, 37, 4799, 4800, 4801, 511, 12000 };

    for (size_t done = 0, piece = 0; done < signal.size(); ++piece)
    {
        const auto count = std::min ((size_t) pieceSizes[piece % std::size (pieceSizes)], signal.size() - done);
        pieces.process (signal.data() + done, signal.data() + done, (int) count);
        done += count;
    }

    // The tolerance is far smaller than a misplaced block border next to a level change would
    // allow.
    EXPECT_NEAR (pieces.getMomentary(), whole.getMomentary(), 1.0e-4);
    EXPECT_NEAR (pieces.getShortTerm(), whole.getShortTerm(), 1.0e-4);
    EXPECT_NEAR (pieces.getIntegrated(), whole.getIntegrated(), 1.0e-4);
    EXPECT_NEAR (pieces.getLoudnessRange(), whole.getLoudnessRange(), 1.0e-4);
    EXPECT_NEAR (pieces.getLargestMomentary(), whole.getLargestMomentary(), 1.0e-4);
}

TEST (LoudnessMeter, TheLargestMomentaryIsTheLoudestReadingAtTheEndOfAnyBlock)
{
    // A burst of 0.6 s, over by the end: only a reading in its time holds its level.
    const auto signal = sineSegments ({ { -30.0, 2.0 }, { -12.0, 0.6 }, { -24.0, 2.5 } });
    auto meter = preparedMeter();
    EXPECT_EQ (meter.getLargestMomentary(), LoudnessMeter::noLoudness);

    auto loudest = LoudnessMeter::noLoudness;

    for (const auto& reading : readingsPerBlock (meter, signal))
        loudest = std::max (loudest, reading.momentary);

    // The meter tracks its maximum at the same block ends the loop reads, so both pick the same
    // float and can be compared exactly.
    EXPECT_EQ (meter.getLargestMomentary(), loudest);
    // The burst is 12 dB above the closing segment, so a margin of 10 proves the maximum did not
    // come from the final reading.
    EXPECT_GT (loudest, meter.getMomentary() + 10.0f);
}

TEST (LoudnessMeter, ResetForgetsEverythingButThePreparation)
{
    // The first signal is louder and at another frequency than the programme, so filter state,
    // blocks or a maximum left over from it would change the readings.
    const auto loud = sineSegments ({ { 0.0, 4.0 } }, testRate, 3000.0);
    const auto programme = sineSegments ({ { -30.0, 4.0 }, { -18.0, 4.0 } });

    auto used = preparedMeter();
    feedBoth (used, loud);
    used.reset();
    feedBoth (used, programme);

    auto fresh = preparedMeter();
    feedBoth (fresh, programme);

    // The meter after its reset sees the same samples in the same call as the fresh one, so even a
    // rounding difference would mean that something survived.
    EXPECT_EQ (used.getMomentary(), fresh.getMomentary());
    EXPECT_EQ (used.getShortTerm(), fresh.getShortTerm());
    EXPECT_EQ (used.getIntegrated(), fresh.getIntegrated());
    EXPECT_EQ (used.getLoudnessRange(), fresh.getLoudnessRange());
    EXPECT_EQ (used.getLargestMomentary(), fresh.getLargestMomentary());
}

TEST (LoudnessMeter, ProgrammeBelowTheAbsoluteGateHasNoIntegratedValue)
{
    auto meter = preparedMeter();
    feedBoth (meter, sineSegments ({ { -75.0, 5.0 } }));

    // The gate applies to the integrated value and the range, not to the momentary reading, which
    // still shows -75.
    EXPECT_NEAR (meter.getMomentary(), -75.0, 0.1);
    EXPECT_EQ (meter.getIntegrated(), LoudnessMeter::noLoudness);
    EXPECT_EQ (meter.getLoudnessRange(), 0.0f);
}

TEST (LoudnessMeter, MomentaryOfExactlyMinus70IsGatedOut)
{
    // Searches the sine amplitude at which the first momentary value is exactly -70 LUFS.
    const auto measure = [] (float amplitude)
    {
        auto meter = preparedMeter();
        // 0.4 s are exactly four blocks, so the meter forms a single momentary value and the
        // integrated one depends on that value alone.
        const auto unit = sineSegments ({ { 0.0, 0.4 } });
        std::vector<float> signal (unit.size());

        for (size_t i = 0; i < unit.size(); ++i)
            signal[i] = unit[i] * amplitude;

        feedBoth (meter, signal);
        return meter;
    };

    // The bracket spans half a decibel on either side of -70, so the wanted amplitude lies inside
    // it and halving can close in on it.
    auto low = (float) std::pow (10.0, -70.5 / 20.0);
    auto high = (float) std::pow (10.0, -69.5 / 20.0);
    auto found = false;

    for (int step = 0; step < 100 && ! found; ++step)
    {
        const auto middle = 0.5f * (low + high);
        const auto meter = measure (middle);

        // The exact float comparison is intended, because the test is about the value on the gate
        // itself and not one near it.
        if (meter.getMomentary() == -70.0f)
        {
            found = true;
            EXPECT_EQ (meter.getIntegrated(), LoudnessMeter::noLoudness);
        }
        else if (meter.getMomentary() < -70.0f)
        {
            // Too quiet, so the search moves to the upper half; the other branch also checks that
            // anything above the gate does count.
            low = middle;
        }
        else
        {
            EXPECT_GT (meter.getIntegrated(), -70.0f);
            high = middle;
        }
    }

    // Without this the test could pass by never reaching the boundary, since the check at exactly
    // -70 runs only when the search hits it.
    ASSERT_TRUE (found) << "no amplitude gives a momentary value of exactly -70 LUFS";
}

TEST (LoudnessMeter, DigitalSilenceBetweenPassagesLeavesTheIntegratedValueOfTheMusic)
{
    const auto first = sineSegments ({ { -18.0, 20.0 } });
    const auto second = sineSegments ({ { -24.0, 20.0 } }, testRate, 440.0);
    const std::vector<float> silence ((size_t) (20.0 * testRate), 0.0f);

    auto backToBack = preparedMeter();
    feedBoth (backToBack, first);
    feedBoth (backToBack, second);

    auto withGap = preparedMeter();
    feedBoth (withGap, first);
    feedBoth (withGap, silence);
    // 20 s of zeros outlast both windows, so neither holds any of the first passage by now.
    EXPECT_EQ (withGap.getMomentary(), LoudnessMeter::noLoudness);
    EXPECT_EQ (withGap.getShortTerm(), LoudnessMeter::noLoudness);
    feedBoth (withGap, second);

    // If the silence counted, 40 s of music in 60 s would read 10 * log10 (2 / 3) = 1.8 dB lower.
    // With gating, only the few blocks around the edges of the gap can differ, which the tolerance
    // allows for.
    EXPECT_NEAR (withGap.getIntegrated(), backToBack.getIntegrated(), 0.1);
}

TEST (LoudnessMeter, HistoryReceivesOneShortTermValuePerCompletedBlock)
{
    auto meter = preparedMeter();
    std::vector<float> history;
    // The meter writes into the caller's vector through this pointer, so the vector has to stay
    // alive while it is attached.
    meter.setHistory (&history);
    const auto signal = sineSegments ({ { -20.0, 3.0 } });
    const auto blockSize = meter.getBlockSize();

    // One sample short of a block must add nothing, and the single sample that follows then
    // completes it.
    meter.process (signal.data(), signal.data(), blockSize - 1);
    EXPECT_TRUE (history.empty()) << "no block completed yet";

    meter.process (signal.data(), signal.data(), 1);
    ASSERT_EQ (history.size(), 1u);

    meter.process (signal.data(), signal.data(), 25 * blockSize);
    ASSERT_EQ (history.size(), 26u);
    // Index 2 is the third block, still without a value; index 3 is the fourth, the first to
    // complete a window. Blocks without a value get an entry too, so the index stays tied to time.
    EXPECT_EQ (history[2], LoudnessMeter::noLoudness);
    EXPECT_NEAR (history[3], -20.0, 0.1);
    EXPECT_EQ (history.back(), meter.getShortTerm());

    meter.reset();
    // A reset empties the attached vector itself, so a caller who needs the old values has to copy
    // them first.
    EXPECT_TRUE (history.empty());

    meter.setHistory (nullptr);
    meter.process (signal.data(), signal.data(), 2 * blockSize);
    EXPECT_TRUE (history.empty()) << "a detached history receives nothing";
}

TEST (LoudnessMeter, ProcessingAndReadingAllocateNothingWithoutHistory)
{
    if (! ScopedAllocationCounter::countsAllocations)
        GTEST_SKIP() << "ThreadSanitizer's runtime owns operator new: no allocation can be counted here";

    auto meter = preparedMeter();
    const auto signal = sineSegments ({ { -20.0, 4.0 }, { -30.0, 4.0 } });
    const ScopedAllocationCounter allocations;

    for (size_t start = 0; start + 512 <= signal.size(); start += 512)
        meter.process (signal.data() + start, signal.data() + start, 512);

    const auto integrated = meter.getIntegrated();
    const auto range = meter.getLoudnessRange();
    const auto allocationCount = allocations.getCount();

    EXPECT_GT (integrated, -30.0f);
    EXPECT_GT (range, 5.0f);
    EXPECT_EQ (allocationCount, 0);
}

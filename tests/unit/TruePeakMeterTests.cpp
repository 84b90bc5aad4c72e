#include "analysis/TruePeakMeter.h"
#include "support/AllocationCounter.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace
{
std::vector<float> noise (size_t numSamples, juce::int64 seed)
{
    juce::Random random (seed);
    std::vector<float> samples (numSamples);

    for (auto& sample : samples)
        sample = random.nextFloat() * 1.6f - 0.8f;

    return samples;
}

/** The largest reading over consecutive calls of the given lengths, cycling through them. */
float measureInCalls (const std::vector<float>& left, const std::vector<float>& right, const std::vector<int>& calls)
{
    TruePeakMeter meter;
    auto peak = 0.0f;

    for (size_t done = 0, call = 0; done < left.size(); ++call)
    {
        const auto count = std::min ((size_t) calls[call % calls.size()], left.size() - done);
        peak = std::max (peak, meter.measure (left.data() + done, right.data() + done, (int) count));
        done += count;
    }

    return peak;
}
} // namespace

class TruePeakMeterCalls : public ::testing::TestWithParam<std::vector<int>>
{
};

TEST_P (TruePeakMeterCalls, ReadingDoesNotDependOnHowTheSignalIsSplit)
{
    const auto left = noise (10000, 1);
    const auto right = noise (10000, 2);

    EXPECT_EQ (measureInCalls (left, right, GetParam()), measureInCalls (left, right, { 10000 }));
}

INSTANTIATE_TEST_SUITE_P (Splits, TruePeakMeterCalls,
                          ::testing::Values (std::vector<int> { 4096 }, std::vector<int> { 2048 },
                                             std::vector<int> { 1 }, std::vector<int> { 2047, 2049, 5000 },
                                             std::vector<int> { 513, 8000 }),
                          [] (const auto& testCase)
                          {
                              juce::StringArray sizes;
                              for (const auto size : testCase.param)
                                  sizes.add (juce::String (size));
                              return "CallsOf" + sizes.joinIntoString ("_").toStdString();
                          });

TEST (TruePeakMeter, NegativePeaksCountLikePositiveOnes)
{
    // Quiet noise with one large excursion, on the left in one polarity, on the right in the other.
    auto positive = noise (4096, 6);

    for (auto& sample : positive)
        sample *= 0.1f;

    positive[2000] = 0.9f;
    auto negative = positive;

    for (auto& sample : negative)
        sample = -sample;

    const auto quiet = std::vector<float> (positive.size(), 0.0f);
    const auto onLeft = measureInCalls (negative, quiet, { 4096 });
    const auto onRight = measureInCalls (quiet, negative, { 4096 });

    EXPECT_GE (onLeft, 0.9f);
    EXPECT_EQ (onLeft, measureInCalls (positive, quiet, { 4096 }));
    EXPECT_EQ (onRight, onLeft);
}

TEST (TruePeakMeter, FilterStateRunsOnUntilReset)
{
    // The half-band filters delay the signal, so a burst still shows in the next call
    // unless the meter has been reset in between.
    const auto burst = noise (512, 3);
    const std::vector<float> silence (256, 0.0f);

    TruePeakMeter meter;
    meter.measure (burst.data(), burst.data(), (int) burst.size());
    EXPECT_GT (meter.measure (silence.data(), silence.data(), (int) silence.size()), 0.01f);

    meter.measure (burst.data(), burst.data(), (int) burst.size());
    meter.reset();
    EXPECT_EQ (meter.measure (silence.data(), silence.data(), (int) silence.size()), 0.0f);
}

TEST (TruePeakMeter, MeasuringAllocatesNothingEvenForLongCalls)
{
    TruePeakMeter meter;
    const auto left = noise (20000, 7);
    const auto right = noise (20000, 8);
    const ScopedAllocationCounter allocations;

    const auto shortCall = meter.measure (left.data(), right.data(), 512);
    const auto longCall = meter.measure (left.data(), right.data(), (int) left.size());
    const auto allocationCount = allocations.getCount();

    EXPECT_GT (shortCall, 0.0f);
    EXPECT_GT (longCall, 0.0f);
    EXPECT_EQ (allocationCount, 0);
}

TEST (TruePeakMeter, EmptyCallReadsZeroAndInputIsLeftUntouched)
{
    TruePeakMeter meter;
    auto left = noise (3000, 4);
    auto right = noise (3000, 5);
    const auto originalLeft = left;
    const auto originalRight = right;

    EXPECT_EQ (meter.measure (left.data(), right.data(), 0), 0.0f);
    EXPECT_EQ (meter.measure (left.data(), right.data(), -5), 0.0f);

    EXPECT_GT (meter.measure (left.data(), right.data(), (int) left.size()), 0.5f);
    EXPECT_EQ (left, originalLeft);
    EXPECT_EQ (right, originalRight);
}

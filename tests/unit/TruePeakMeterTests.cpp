#include "analysis/TruePeakMeter.h"
#include "support/AllocationCounter.h"
#include "support/FrameworkTruePeak.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_dsp/juce_dsp.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace
{
// Values run from -0.8 up to just below 0.8, and the same seed always gives the same sequence.
// Callers use different seeds where the two channels should differ.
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
    // One meter serves all the calls, so its filter state carries across the cuts. Only the length
    // of left is consulted, so right must be at least as long, and the list of calls needs at
    // least one positive length. With 2047, 2049 and 5000 on 10000 samples, the fourth call takes
    // the remaining 904.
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

// The parameter is the list of call lengths that measureInCalls cycles through.
class TruePeakMeterCalls : public ::testing::TestWithParam<std::vector<int>>
{
};

TEST_P (TruePeakMeterCalls, ReadingDoesNotDependOnHowTheSignalIsSplit)
{
    const auto left = noise (10000, 1);
    const auto right = noise (10000, 2);

    // The comparison is exact, with no tolerance: splitting must not change even the rounding of
    // the result.
    EXPECT_EQ (measureInCalls (left, right, GetParam()), measureInCalls (left, right, { 10000 }));
}

INSTANTIATE_TEST_SUITE_P (Splits, TruePeakMeterCalls,
                          ::testing::Values (std::vector<int> { 4096 }, std::vector<int> { 2048 },
                                             std::vector<int> { 1 }, std::vector<int> { 2047, 2049, 5000 },
                                             std::vector<int> { 513, 8000 }),
                          [] (const auto& testCase)
                          {
                              // GoogleTest accepts only letters, digits and underscores in a
                              // parameter name, so the sizes are joined by underscores, as in
                              // CallsOf2047_2049_5000. The names must also differ from one
                              // another.
                              juce::StringArray sizes;
                              for (const auto size : testCase.param)
                                  sizes.add (juce::String (size));
                              return "CallsOf" + sizes.joinIntoString ("_").toStdString();
                          });

TEST (TruePeakMeter, NegativePeaksCountLikePositiveOnes)
{
    // Quiet noise with one large excursion, on the left in one polarity, on the right in the other.
    auto positive = noise (4096, 6);

    // Scaling keeps the noise within 0.08, so the excursion of 0.9 set below decides the reading.
    for (auto& sample : positive)
        sample *= 0.1f;

    positive[2000] = 0.9f;
    // Copied after the excursion is in place, so that negating it gives an exact mirror image.
    auto negative = positive;

    for (auto& sample : negative)
        sample = -sample;

    const auto quiet = std::vector<float> (positive.size(), 0.0f);
    const auto onLeft = measureInCalls (negative, quiet, { 4096 });
    const auto onRight = measureInCalls (quiet, negative, { 4096 });

    // Interpolation may find a higher value between samples, but the reading must not fall below
    // the sample itself.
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

    // The burst is played again because the silence has already pushed part of the first one out
    // of the filters. With the state refilled, a reading of exactly zero must come from the reset.
    meter.measure (burst.data(), burst.data(), (int) burst.size());
    meter.reset();
    EXPECT_EQ (meter.measure (silence.data(), silence.data(), (int) silence.size()), 0.0f);
}

TEST (TruePeakMeter, MeasuringAllocatesNothingEvenForLongCalls)
{
    if (! ScopedAllocationCounter::countsAllocations)
        GTEST_SKIP() << "ThreadSanitizer's runtime owns operator new: no allocation can be counted here";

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
    // A negative count is treated like an empty call and must not reach the samples.
    EXPECT_EQ (meter.measure (left.data(), right.data(), -5), 0.0f);

    EXPECT_GT (meter.measure (left.data(), right.data(), (int) left.size()), 0.5f);
    EXPECT_EQ (left, originalLeft);
    EXPECT_EQ (right, originalRight);
}

namespace
{
// Both channels must have the same length, because expectSameReadings indexes them with one
// position. The name appears in failure messages.
struct TestSignal
{
    std::string name;
    std::vector<float> left, right;
};

// The phase decides how far the samples miss the crest. At 0.25 cycles per sample and 45 degrees
// they fall at 45, 135, 225 and 315 degrees, so with amplitude 0.5 each one has a magnitude of
// about 0.354, some 3 dB below the true peak.
std::vector<float> sineAt (double cyclesPerSample, double phaseDegrees, float amplitude, size_t numSamples)
{
    std::vector<float> samples (numSamples);

    for (size_t k = 0; k < numSamples; ++k)
        samples[k] = amplitude * (float) std::sin (juce::MathConstants<double>::twoPi * cyclesPerSample * (double) k +
                                                   juce::degreesToRadians (phaseDegrees));

    return samples;
}

TestSignal recording()
{
    // The notes fixture: a short recording of tones with noise, as a real file holds it.
    juce::WavAudioFormat wav;
    // The reader takes ownership of the stream, and the final true has the stream deleted as well
    // if no reader can be made.
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (
        new juce::FileInputStream (juce::File (juce::String (PARLEX_TEST_FIXTURES_DIR) + "/notes-1.5s.wav")), true));
    TestSignal signal { "Recording", {}, {} };

    // The failure is recorded here and an empty signal is returned, over which the comparison loop
    // simply does nothing.
    if (reader == nullptr)
    {
        ADD_FAILURE() << "cannot read the notes fixture";
        return signal;
    }

    juce::AudioBuffer<float> buffer (2, (int) reader->lengthInSamples);
    reader->read (&buffer, 0, buffer.getNumSamples(), 0, true, true);
    signal.left.assign (buffer.getReadPointer (0), buffer.getReadPointer (0) + buffer.getNumSamples());
    signal.right.assign (buffer.getReadPointer (1), buffer.getReadPointer (1) + buffer.getNumSamples());
    return signal;
}

std::vector<TestSignal> comparisonSignals()
{
    constexpr size_t length = 24000;
    std::vector<float> square (length);

    // The sign flips every 37 samples, a period of 74. The final run has only 24 samples, so the
    // reversed copy used for the right channel has its edges at other positions.
    for (size_t k = 0; k < length; ++k)
        square[k] = (k / 37) % 2 == 0 ? 1.0f : -1.0f;

    return {
        // The EBU Tech 3341 true-peak sines: fs/4 at 45 degrees, fs/6, fs/8 at half scale.
        { "QuarterRateAt45Degrees", sineAt (0.25, 45.0, 0.5f, length), sineAt (0.25, 45.0, 0.5f, length) },
        { "SixthRate", sineAt (1.0 / 6.0, 60.0, 0.5f, length), sineAt (1.0 / 6.0, 0.0, 0.5f, length) },
        { "EighthRateHalfScale", sineAt (0.125, 67.5, 0.5f, length), sineAt (0.125, 22.5, 0.25f, length) },
        { "WhiteNoise", noise (length, 21), noise (length, 22) },
        recording(),
        { "FullScaleSquare", square, std::vector<float> (square.rbegin(), square.rend()) },
    };
}

/** Each call's reading from the meter and the framework, called in blocks of the given size
    with their state running on; the readings must agree within 0.001 dB. */
void expectSameReadings (TruePeakMeter& meter, FrameworkTruePeak& framework, const TestSignal& signal, int blockSize,
                         size_t numSamples)
{
    // numSamples must not exceed the length of the signal; the last block may be shorter than the
    // others.
    for (size_t start = 0; start < numSamples; start += (size_t) blockSize)
    {
        const auto count = (int) std::min ((size_t) blockSize, numSamples - start);
        const auto ours = meter.measure (signal.left.data() + start, signal.right.data() + start, count);
        const auto theirs = framework.measure (signal.left.data() + start, signal.right.data() + start, count);

        // Near silence a ratio in decibels is meaningless, and a zero reading would divide by
        // zero, so the absolute difference is checked instead. Elsewhere 0.001 dB allows about
        // 0.0115 percent, or 0.00006 at a reading of 0.5. A failed ASSERT leaves only this helper,
        // and the caller continues with its next step.
        if (theirs < 1.0e-6f)
            ASSERT_NEAR (ours, theirs, 1.0e-9f) << signal.name << " at " << start;
        else
            ASSERT_NEAR (20.0 * std::log10 ((double) ours / theirs), 0.0, 0.001) << signal.name << " at " << start;
    }
}

// The parameter is the number of samples passed in each call.
class TruePeakMeterAgainstFramework : public ::testing::TestWithParam<int>
{
};
} // namespace

TEST_P (TruePeakMeterAgainstFramework, ReadsLikeTheFrameworkOversamplerCallByCallAndAfterReset)
{
    // Every build of the filter loop this processor can run, not only the one picked for it.
    for (const auto& loop : HalfBandInterpolator::getFilterLoopsThisProcessorRuns())
    {
        // Adds the name of the filter loop to any failure reported inside this scope, including
        // those from the helper.
        SCOPED_TRACE (loop.name);

        for (const auto& signal : comparisonSignals())
        {
            // Both sides start fresh for each signal, so nothing of the previous one is left in
            // their filters.
            TruePeakMeter meter (loop);
            FrameworkTruePeak framework;
            expectSameReadings (meter, framework, signal, GetParam(), signal.left.size());

            // Both are reset together and replay the first quarter of the signal, 6000 of 24000
            // samples for the generated ones. State left behind by the first pass on one side
            // alone would show up as a difference.
            meter.reset();
            framework.reset();
            expectSameReadings (meter, framework, signal, GetParam(), signal.left.size() / 4);
        }
    }
}

INSTANTIATE_TEST_SUITE_P (BlockSizes, TruePeakMeterAgainstFramework, ::testing::Values (1, 7, 512, 4096),
                          [] (const ::testing::TestParamInfo<int>& paramInfo)
                          { return "Blocks" + std::to_string (paramInfo.param); });

TEST (TruePeakMeter, NonFiniteInputCountsAsSilence)
{
    auto left = noise (3000, 9);
    auto right = noise (3000, 10);
    // Measured before the bad samples are written, as the reference for the bound below.
    const auto clean = measureInCalls (left, right, { 3000 });

    TruePeakMeter meter;
    left[1000] = std::numeric_limits<float>::quiet_NaN();
    right[2000] = std::numeric_limits<float>::infinity();
    const auto poisoned = meter.measure (left.data(), right.data(), 3000);

    EXPECT_TRUE (std::isfinite (poisoned));
    EXPECT_GT (poisoned, 0.5f);
    // Losing a sample leaves a jump in the signal, and interpolating around it can raise the peak,
    // so the reading is bounded by one and a half times the clean one instead of being compared
    // for equality.
    EXPECT_LE (poisoned, clean * 1.5f);

    const auto after = noise (3000, 11);
    // The same meter is used without a reset, because a NaN held in its filters would only come
    // out in a later call.
    const auto reading = meter.measure (after.data(), after.data(), 3000);
    EXPECT_TRUE (std::isfinite (reading)) << "the filters' state is not poisoned";
    EXPECT_GT (reading, 0.5f);
}

TEST (HalfBandInterpolator, TheFusedBuildsOfTheFilterLoopSumAlikeBitForBit)
{
    const auto loops = HalfBandInterpolator::getFilterLoopsThisProcessorRuns();

    if (loops.size() < 3)
        GTEST_SKIP() << "this processor runs only " << loops.back().name << " of the fused builds";

    // Blocks whose length is a whole number of the widest build's steps.
    const auto input = noise (4096, 11);
    std::vector<std::vector<float>> outputs;

    for (size_t index = 1; index < loops.size(); ++index)
    {
        HalfBandInterpolator stage (0.05f, -90.0f, 512, loops[index]);
        std::vector<float> output (2 * input.size());

        for (size_t start = 0; start < input.size(); start += 512)
            stage.process (0, input.data() + start, output.data() + 2 * start, 512);

        outputs.push_back (output);
    }

    for (size_t index = 1; index < outputs.size(); ++index)
        EXPECT_EQ (outputs[index], outputs[0]) << loops[index + 1].name << " against " << loops[1].name;
}

TEST (HalfBandInterpolator, ThePeakOfABlockIsItsLargestOutputExactlyInEveryBuild)
{
    const auto input = noise (3000, 12);

    for (const auto& loop : HalfBandInterpolator::getFilterLoopsThisProcessorRuns())
    {
        HalfBandInterpolator writing (0.1f, -80.0f, 1024, loop), peaking (0.1f, -80.0f, 1024, loop);
        std::vector<float> output (2 * 1024);

        // Blocks of every length the loops treat apart: whole vectors, a tail, a single sample.
        for (size_t start = 0, count = 1000; start < input.size(); start += count, count = count == 1000 ? 1 : 1000)
        {
            const auto n = (int) std::min (count, input.size() - start);
            writing.process (0, input.data() + start, output.data(), n);
            const auto largest = std::abs (*std::max_element (output.begin(), output.begin() + 2 * n,
                                                              [] (float a, float b) { return std::abs (a) < std::abs (b); }));
            EXPECT_EQ (peaking.processToPeak (0, input.data() + start, n), largest) << loop.name << " at " << start;
        }
    }
}

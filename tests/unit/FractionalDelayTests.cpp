/*
 * Measures how closely FractionalDelay reads a signal between its samples, then checks its exact
 * cases. The accuracy test samples a sum of sines, reads it at a fractional offset and compares
 * the result with the same sum evaluated at that time. The other test expects unchanged samples
 * for a zero fraction and silence far outside the signal.
 */
#include "analysis/FractionalDelay.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
/** Sines from 30 Hz to 20 kHz of equal level and scattered phases, at any time in samples. */
struct ToneSum
{
    double sampleRate;

    double at (double t) const
    {
        auto sum = 0.0;
        for (int k = 0; k < 24; ++k)
        {
            // The frequencies are spaced geometrically: k = 0 gives 30 Hz and k = 23 gives 20 kHz.
            const auto frequency = 30.0 * std::pow (20000.0 / 30.0, k / 23.0);
            // 24 tones of 0.04 add up to 0.96 at most, so the sum stays within full scale.
            sum += 0.04 * std::sin (juce::MathConstants<double>::twoPi * frequency * t / sampleRate + 1.7 * k);
        }
        return sum;
    }
};

struct Case
{
    const char* name;
    double sampleRate;
    double fraction;
};

class FractionalDelayCases : public ::testing::TestWithParam<Case>
{
};
} // namespace

TEST_P (FractionalDelayCases, ReadsBetweenSamplesWithAnErrorBelowMinus90dBUpTo20kHz)
{
    const auto& c = GetParam();
    const ToneSum tones { c.sampleRate };
    std::vector<float> left (20000), right (20000);
    for (size_t i = 0; i < left.size(); ++i)
    {
        left[i] = (float) tones.at ((double) i);
        // The right channel is the left one negated, so a read that mixed up the channels would
        // show as a large error.
        right[i] = (float) -tones.at ((double) i);
    }
    const float* channels[] { left.data(), right.data() };

    const FractionalDelay delay;
    auto error = 0.0, signal = 0.0;
    // The first and last 1000 samples are left out, because near the ends a read could reach past
    // the signal, where it counts as silence.
    for (juce::int64 n = 1000; n < 19000; ++n)
    {
        float out[2];
        delay.read (channels, 2, (juce::int64) left.size(), n, c.fraction, out);
        const auto expected = tones.at ((double) n + c.fraction);
        // Adding the expected value on the right undoes the negation of that channel.
        error += juce::square ((double) out[0] - expected) + juce::square ((double) out[1] + expected);
        signal += 2.0 * expected * expected;
    }

    // Both sums are energies, so -90 dB means an error of at most one part in 10^9 of the signal.
    EXPECT_LT (10.0 * std::log10 (error / signal), -90.0);
}

INSTANTIATE_TEST_SUITE_P (Fractions, FractionalDelayCases,
                          ::testing::Values (Case { "Quarter44k", 44100.0, 0.25 }, Case { "Half44k", 44100.0, 0.5 },
                                             Case { "Hundredth48k", 48000.0, 0.01 },
                                             Case { "AlmostWhole48k", 48000.0, 0.99 },
                                             Case { "Odd96k", 96000.0, 0.3711 }),
                          [] (const auto& info) { return std::string (info.param.name); });

TEST (FractionalDelay, AWholeSampleReadsTheSamplesBitForBitAndTheEdgesAsSilence)
{
    std::vector<float> samples { 0.5f, -0.25f, 0.125f, 1.0f, -1.0f };
    const float* channels[] { samples.data() };
    const FractionalDelay delay;

    for (juce::int64 n = 0; n < (juce::int64) samples.size(); ++n)
    {
        float out = 0.0f;
        delay.read (channels, 1, (juce::int64) samples.size(), n, 0.0, &out);
        EXPECT_EQ (out, samples[(size_t) n]) << n;
    }

    // Far outside the song only silence is read, and nothing outside it.
    for (const auto position : { (juce::int64) -1000, (juce::int64) 1000 })
    {
        // Starting at 1 makes a read that leaves the output untouched fail.
        float out = 1.0f;
        delay.read (channels, 1, (juce::int64) samples.size(), position, 0.5, &out);
        EXPECT_EQ (out, 0.0f) << position;
    }
}

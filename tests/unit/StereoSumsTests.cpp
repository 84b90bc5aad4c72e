#include "analysis/StereoSums.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace
{
constexpr int cycleLength = 48;
constexpr int numSamples = 100 * cycleLength;

float sineAt (int i, double amplitude = 0.5, double phase = 0.0)
{
    return (float) (amplitude * std::sin (juce::MathConstants<double>::twoPi * i / cycleLength + phase));
}

struct StereoCase
{
    const char* name;
    std::function<std::pair<float, float> (int)> sample;
    int length;
    float correlation;
    float widthPercent;
};

StereoSums sumsOf (const StereoCase& test)
{
    StereoSums sums;

    for (int i = 0; i < test.length; ++i)
    {
        const auto [left, right] = test.sample (i);
        sums.add (left, right);
    }

    return sums;
}
} // namespace

class StereoSumsCases : public ::testing::TestWithParam<StereoCase>
{
};

TEST_P (StereoSumsCases, CorrelationAndWidth)
{
    const auto sums = sumsOf (GetParam());

    EXPECT_NEAR (sums.correlationOf(), GetParam().correlation, 1.0e-4);
    EXPECT_NEAR (sums.widthPercentOf(), GetParam().widthPercent, 1.0e-3);
}

INSTANTIATE_TEST_SUITE_P (
    Images, StereoSumsCases,
    ::testing::Values (StereoCase { "Mono",
                                    [] (int i) {
                                        return std::pair { sineAt (i), sineAt (i) };
                                    },
                                    numSamples, 1.0f, 0.0f },
                       StereoCase { "OppositePolarity",
                                    [] (int i) {
                                        return std::pair { sineAt (i), -sineAt (i) };
                                    },
                                    numSamples, -1.0f, 100.0f },
                       StereoCase { "RightSilent",
                                    [] (int i) {
                                        return std::pair { sineAt (i), 0.0f };
                                    },
                                    numSamples, 1.0f, 50.0f },
                       StereoCase {
                           "Quadrature",
                           [] (int i) {
                               return std::pair { sineAt (i), sineAt (i, 0.5, juce::MathConstants<double>::halfPi) };
                           },
                           numSamples, 0.0f, 50.0f },
                       StereoCase { "BelowTheFloorOnly",
                                    [] (int i) {
                                        return std::pair { sineAt (i, 7.0e-5), -sineAt (i, 7.0e-5) };
                                    },
                                    numSamples, 1.0f, 0.0f },
                       StereoCase { "Nothing",
                                    [] (int) {
                                        return std::pair { 0.0f, 0.0f };
                                    },
                                    0, 1.0f, 0.0f }),
    [] (const auto& testCase) { return std::string (testCase.param.name); });

TEST (StereoSums, SamplesAtOrBelowTheFloorAreIgnored)
{
    // Opposite-polarity pairs just below and just above a combined power of 1e-8.
    StereoSums quietBelow, quietAbove;

    for (auto* sums : { &quietBelow, &quietAbove })
        for (int i = 0; i < numSamples; ++i)
            sums->add (sineAt (i), sineAt (i));

    for (int i = 0; i < numSamples; ++i)
    {
        quietBelow.add (7.0e-5f, -7.0e-5f);
        quietAbove.add (7.1e-5f, -7.1e-5f);
    }

    EXPECT_EQ (quietBelow.widthPercentOf(), 0.0f);
    EXPECT_EQ (quietBelow.correlationOf(), 1.0f);
    EXPECT_GT (quietAbove.widthPercentOf(), 0.0f);
    EXPECT_LT (quietAbove.correlationOf(), 1.0f);
}

TEST (StereoSums, ResetForgetsEverySum)
{
    StereoSums sums;

    for (int i = 0; i < numSamples; ++i)
        sums.add (sineAt (i), i % 2 == 0 ? -sineAt (i) : 0.0f);

    sums.reset();

    for (int i = 0; i < numSamples; ++i)
        sums.add (sineAt (i, 0.25), sineAt (i, 0.25));

    EXPECT_FLOAT_EQ (sums.correlationOf(), 1.0f);
    EXPECT_FLOAT_EQ (sums.widthPercentOf(), 0.0f);
}

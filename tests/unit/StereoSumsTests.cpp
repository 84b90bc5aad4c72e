/*
 * Checks the running sums from which a stereo signal's correlation and width are read. Pairs of
 * samples go in one at a time or as a block, and both figures are computed from what has
 * accumulated since construction or the last reset. The table covers images with known answers;
 * the later tests cover the power floor, the reset, and the agreement of block and single adds.
 */
#include "analysis/StereoSums.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

namespace
{
constexpr int cycleLength = 48;
// A whole number of cycles makes the product of a sine and its quarter-cycle shift sum to zero. A
// partial cycle would leave a remainder and move the Quadrature case away from a correlation of 0.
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

// Width is the side signal's share. With the right channel silent, mid and side are equally
// strong, which gives 50 %, as does a quarter-cycle shift. Where a channel has no energy the
// correlation is undefined, and 1 is expected in its place.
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
                                        // The length of 0 means that this function is not called,
                                        // so the case reads the figures of sums that received no
                                        // pair.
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
        // The power of a pair is 2 * 7.0e-5² = 9.8e-9 here and 2 * 7.1e-5² = 1.008e-8 on the next
        // line, one on each side of the floor. Against the loud sine, the louder pairs lower the
        // correlation by only about 8e-8, which is why so many are added.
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

    // Alternating opposite polarity with a silent right channel leaves all five sums nonzero. One
    // that survived the reset would pull the mono signal below away from a correlation of 1 or a
    // width of 0.
    for (int i = 0; i < numSamples; ++i)
        sums.add (sineAt (i), i % 2 == 0 ? -sineAt (i) : 0.0f);

    sums.reset();

    for (int i = 0; i < numSamples; ++i)
        sums.add (sineAt (i, 0.25), sineAt (i, 0.25));

    EXPECT_FLOAT_EQ (sums.correlationOf(), 1.0f);
    EXPECT_FLOAT_EQ (sums.widthPercentOf(), 0.0f);
}

TEST (StereoSums, ABlockAddsWhatItsPairsAddOneAtATime)
{
    // Lengths around the block's lanes, and pairs below the floor between the others.
    for (const auto length : { 0, 1, 3, 4, 5, 7, 8, 513 })
    {
        std::vector<float> left, right;

        for (int i = 0; i < length; ++i)
        {
            const auto quiet = i % 3 == 1;
            left.push_back (quiet ? 7.0e-5f : sineAt (i));
            right.push_back (quiet ? -7.0e-5f : sineAt (i, 0.3, 1.0));
        }

        StereoSums pairByPair, asBlock;
        // Both start from the same pair, so the block has to add to existing sums and not replace
        // them. It also keeps the sums nonzero at length 0.
        pairByPair.add (0.25f, -0.5f);
        asBlock.add (0.25f, -0.5f);

        for (int i = 0; i < length; ++i)
            pairByPair.add (left[(size_t) i], right[(size_t) i]);

        asBlock.addBlock (left.data(), right.data(), length);

        // Adding in another order rounds differently, so the sums are compared with a relative
        // tolerance and not bit for bit.
        for (const auto& [block, single] : { std::pair { asBlock.leftSquares, pairByPair.leftSquares },
                                             { asBlock.rightSquares, pairByPair.rightSquares },
                                             { asBlock.products, pairByPair.products },
                                             { asBlock.midSquares, pairByPair.midSquares },
                                             { asBlock.sideSquares, pairByPair.sideSquares } })
            EXPECT_NEAR (block, single, 1.0e-12 * std::abs (single)) << length << " pairs";
    }
}

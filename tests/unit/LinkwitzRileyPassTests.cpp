/*
 * Holds LinkwitzRileyPass to the output of JUCE's own Linkwitz-Riley filter, sample for sample and
 * without tolerance. The table test runs both in place over the same noise in uneven blocks, then
 * resets both and repeats with new noise. The last test compares the shortcut for two equal
 * channels with ordinary stereo processing, for one filter and for two in series. It then
 * continues in stereo, which matches only if the shortcut left the state of both channels as full
 * processing would.
 */
#include "engine/LinkwitzRileyPass.h"

#include <juce_dsp/juce_dsp.h>

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace
{
struct FilterCase
{
    const char* name;
    LinkwitzRileyPass::Kind kind;
    float cutoffHz;
    double sampleRate;
};

// The suite uses this as its name generator, so each case name has to be unique and made of
// letters and digits.
std::string nameOf (const ::testing::TestParamInfo<FilterCase>& info)
{
    return info.param.name;
}

/** Noise, then a stretch of silence long enough for the state to decay to nothing. */
std::vector<float> noiseThenSilence (int seed)
{
    // 60000 samples of noise are followed by 140000 zeros, and the table test relies on that tail
    // when it expects the last output sample to be exactly zero.
    std::vector<float> signal (200000, 0.0f);
    juce::Random random (seed);

    for (size_t i = 0; i < 60000; ++i)
        signal[i] = random.nextFloat() * 2.0f - 1.0f;

    return signal;
}

class LinkwitzRileyPassTable : public ::testing::TestWithParam<FilterCase>
{
};
} // namespace

TEST_P (LinkwitzRileyPassTable, OutputIsTheFrameworkFiltersAcrossBlocksAndAfterReset)
{
    const auto& c = GetParam();
    using FrameworkType = juce::dsp::LinkwitzRileyFilterType;

    LinkwitzRileyPass pass;
    pass.prepare (c.kind, c.cutoffHz, c.sampleRate);

    juce::dsp::LinkwitzRileyFilter<float> framework;
    // 4096 is the largest block the loop below hands over, and the framework filter needs that
    // maximum before it processes anything.
    framework.prepare ({ c.sampleRate, 4096, 2 });
    framework.setType (c.kind == LinkwitzRileyPass::Kind::lowPass ? FrameworkType::lowpass : FrameworkType::highpass);
    framework.setCutoffFrequency (c.cutoffHz);

    // The second round starts after both filters have been reset and uses other seeds, so it
    // covers filtering after a reset with input not seen before.
    for (int round = 0; round < 2; ++round)
    {
        std::array<std::vector<float>, 2> channels { noiseThenSilence (1 + round), noiseThenSilence (11 + round) };
        // Both filters overwrite their input, so each needs its own copy of the noise.
        auto expected = channels;
        const int blockSizes[] = { 1, 7, 512, 4096, 333 };
        size_t next = 0;

        for (int start = 0; start < (int) channels[0].size();)
        {
            // Uneven lengths put the block borders at changing places, so filter state that was
            // lost or repeated between calls would break the comparison.
            const auto count = juce::jmin (blockSizes[next++ % 5], (int) channels[0].size() - start);
            float* frameworkChannels[] = { expected[0].data() + start, expected[1].data() + start };
            juce::dsp::AudioBlock<float> block (frameworkChannels, 2, (size_t) count);
            framework.process (juce::dsp::ProcessContextReplacing<float> (block));

            pass.process (channels[0].data() + start, channels[1].data() + start, count);

            start += count;
        }

        for (int channel = 0; channel < 2; ++channel)
        {
            // Comparing the vectors demands equal floats throughout, so a change to the order of
            // arithmetic in the pass can fail here even if it is inaudible.
            ASSERT_EQ (channels[(size_t) channel], expected[(size_t) channel]) << "round " << round << ", channel " << channel;
            EXPECT_EQ (channels[(size_t) channel].back(), 0.0f) << "the state decays to zero in silence";
        }

        pass.reset();
        framework.reset();
    }
}

INSTANTIATE_TEST_SUITE_P (Crossovers, LinkwitzRileyPassTable,
                          ::testing::Values (FilterCase { "LowPass150At48k", LinkwitzRileyPass::Kind::lowPass, 150.0f,
                                                          48000.0 },
                                             FilterCase { "HighPass150At44k1", LinkwitzRileyPass::Kind::highPass,
                                                          150.0f, 44100.0 },
                                             FilterCase { "LowPass2500At96k", LinkwitzRileyPass::Kind::lowPass,
                                                          2500.0f, 96000.0 },
                                             FilterCase { "HighPass2500At48k", LinkwitzRileyPass::Kind::highPass,
                                                          2500.0f, 48000.0 }),
                          nameOf);

TEST (LinkwitzRileyPass, AFoldedSignalThroughOneFilterOrTwoIsWhatBothChannelsGetAndTheStereoThatFollowsCarriesOn)
{
    using Kind = LinkwitzRileyPass::Kind;
    const auto prepared = [] (Kind kind, float cutoffHz)
    {
        LinkwitzRileyPass pass;
        pass.prepare (kind, cutoffHz, 48000.0);
        return pass;
    };

    // Without the cascade only the first filter runs; with it the high-pass feeds the low-pass,
    // and the static call has to do the work of both in one go.
    for (const auto cascade : { false, true })
    {
        auto first = prepared (Kind::highPass, 150.0f), second = prepared (Kind::lowPass, 2500.0f);
        // The copies are taken before any audio is processed, so the reference filters start from
        // the same state as those under test.
        auto expectedFirst = first, expectedSecond = second;

        const auto folded = noiseThenSilence (5);
        auto mono = folded;
        // The reference gets the folded signal on both channels, which is the situation the
        // single-channel shortcut stands for.
        std::array<std::vector<float>, 2> expected { folded, folded };
        const int blockSizes[] = { 1, 2, 513, 64, 4096 };
        size_t next = 0;

        // Blocks are not trimmed here. One cycle is 4676 samples, so the loop passes 30000 in its
        // seventh cycle and ends at 32732, still inside the noise, where the filters hold a state
        // that is not zero.
        for (int start = 0; start < 30000;)
        {
            const auto count = blockSizes[next++ % 5];
            expectedFirst.process (expected[0].data() + start, expected[1].data() + start, count);

            if (cascade)
            {
                expectedSecond.process (expected[0].data() + start, expected[1].data() + start, count);
                LinkwitzRileyPass::processEqualChannels (first, second, mono.data() + start, count);
            }
            else
            {
                first.processEqualChannels (mono.data() + start, count);
            }

            start += count;
        }

        // Only the first 30000 samples are compared, although the last block ran on past them.
        const std::vector<float> heard (mono.begin(), mono.begin() + 30000);
        EXPECT_EQ (heard, std::vector<float> (expected[0].begin(), expected[0].begin() + 30000)) << "cascade " << cascade;
        EXPECT_EQ (heard, std::vector<float> (expected[1].begin(), expected[1].begin() + 30000)) << "cascade " << cascade;

        // Back to stereo: each channel carries on from the state the fold left it.
        std::array<std::vector<float>, 2> stereo { noiseThenSilence (6), noiseThenSilence (7) };
        auto expectedStereo = stereo;
        first.process (stereo[0].data(), stereo[1].data(), 2048);
        expectedFirst.process (expectedStereo[0].data(), expectedStereo[1].data(), 2048);

        // In the single-filter case the second pair of filters has processed nothing, so it stays
        // out of the stereo part as well.
        if (cascade)
        {
            second.process (stereo[0].data(), stereo[1].data(), 2048);
            expectedSecond.process (expectedStereo[0].data(), expectedStereo[1].data(), 2048);
        }

        // Only the first 2048 samples were filtered; the rest are equal because one array was
        // copied from the other.
        EXPECT_EQ (stereo[0], expectedStereo[0]) << "cascade " << cascade;
        EXPECT_EQ (stereo[1], expectedStereo[1]) << "cascade " << cascade;
    }
}

/*
 * Feeds made-up stereo buffers through MonitorSection's in-place process and checks the monitor
 * fold, the band solo and the filter state. The fold cases leave the band at full and the band
 * cases leave the monitor at stereo, so each is judged alone. The section keeps filter state from
 * one call to the next, which is why the fold and gain checks build a new one per case, while the
 * last test holds on to one on purpose.
 */
#include "engine/MonitorSection.h"

#include <gtest/gtest.h>

namespace
{
constexpr double rate = 48000.0;

juce::AudioBuffer<float> stereoOf (int numSamples, const std::function<std::pair<float, float> (int)>& frame)
{
    juce::AudioBuffer<float> buffer (2, numSamples);

    for (int i = 0; i < numSamples; ++i)
    {
        const auto [left, right] = frame (i);
        buffer.setSample (0, i, left);
        buffer.setSample (1, i, right);
    }

    return buffer;
}

/** Level in dB of a tone after the band filter, measured over its second half. */
float bandGainDb (int band, double frequency)
{
    MonitorSection section;
    section.prepare (rate);
    const auto numSamples = (int) rate;
    auto buffer = stereoOf (numSamples,
                            [frequency] (int i)
                            {
                                const auto x =
                                    (float) std::sin (juce::MathConstants<double>::twoPi * frequency * i / rate);
                                return std::pair { x, x };
                            });

    // Each block points into buffer's own memory from start on, so the result lands in place and
    // the filters carry on across blocks. 48000 samples make 93 blocks of 512 and a last one of
    // 384.
    for (int start = 0; start < numSamples; start += 512)
    {
        juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), 2, start,
                                        juce::jmin (512, numSamples - start));
        section.process (block, block.getNumSamples(), MonitorSection::stereo, band);
    }

    // The first half is left out so that the filters' settling doesn't count. The sine peaks at 1,
    // so its remaining peak is the gain itself, and gainToDecibels stops at -100 dB for silence.
    return juce::Decibels::gainToDecibels (buffer.getMagnitude (0, numSamples / 2, numSamples / 2));
}
} // namespace

TEST (MonitorSection, FoldsToMonoOrSide)
{
    struct Case
    {
        int monitor;
        float left, right, expected;
    };

    // Mono is (L + R) / 2 and side is (L - R) / 2, on both channels: 0.8 and 0 give 0.4 either
    // way. The value 7 is no named mode and must fold like side: (0.3 + 0.3) / 2 = 0.3. The -1 in
    // the stereo row is a filler, as stereo is checked against its own input.
    const Case cases[] = {
        { MonitorSection::stereo, 0.6f, 0.2f, -1.0f }, { MonitorSection::mono, 0.5f, 0.5f, 0.5f },
        { MonitorSection::side, 0.5f, 0.5f, 0.0f },    { MonitorSection::side, 0.8f, 0.0f, 0.4f },
        { MonitorSection::mono, 0.8f, 0.0f, 0.4f },    { 7, 0.3f, -0.3f, 0.3f },
    };

    for (const auto& c : cases)
    {
        MonitorSection section;
        section.prepare (rate);
        auto buffer = stereoOf (16, [&c] (int) { return std::pair { c.left, c.right }; });
        section.process (buffer, 16, c.monitor, MonitorSection::full);

        const auto expectedLeft = c.monitor == MonitorSection::stereo ? c.left : c.expected;
        const auto expectedRight = c.monitor == MonitorSection::stereo ? c.right : c.expected;
        EXPECT_FLOAT_EQ (buffer.getSample (0, 9), expectedLeft) << c.monitor << " " << c.left << " " << c.right;
        EXPECT_FLOAT_EQ (buffer.getSample (1, 9), expectedRight) << c.monitor << " " << c.left << " " << c.right;
    }
}

TEST (MonitorSection, BandSoloPassesItsBandOnly)
{
    struct Case
    {
        int band;
        double frequency;
        float minimumDb, maximumDb;
    };

    const Case cases[] = {
        { MonitorSection::full, 1000.0, -0.01f, 0.01f },  { MonitorSection::low, 60.0, -1.0f, 0.1f },
        { MonitorSection::low, 1000.0, -100.0f, -30.0f }, { MonitorSection::mid, 1000.0, -1.0f, 0.1f },
        { MonitorSection::mid, 60.0, -100.0f, -12.0f },   { MonitorSection::high, 1000.0, -100.0f, -12.0f },
        { MonitorSection::high, 60.0, -200.0f, -40.0f },  { MonitorSection::high, 8000.0, -1.0f, 0.1f },
    };

    for (const auto& c : cases)
    {
        const auto gainDb = bandGainDb (c.band, c.frequency);
        EXPECT_GE (gainDb, c.minimumDb) << "band " << c.band << " at " << c.frequency << " Hz";
        EXPECT_LE (gainDb, c.maximumDb) << "band " << c.band << " at " << c.frequency << " Hz";
    }
}

TEST (MonitorSection, ABandChangeRestartsTheFiltersFromZero)
{
    MonitorSection section;
    section.prepare (rate);

    auto loud = stereoOf (64, [] (int) { return std::pair { 1.0f, 1.0f }; });
    section.process (loud, 64, MonitorSection::stereo, MonitorSection::low);

    // Silent input makes the output nothing but what the filters still hold from the loud block.
    auto silence = stereoOf (64, [] (int) { return std::pair { 0.0f, 0.0f }; });
    section.process (silence, 64, MonitorSection::stereo, MonitorSection::low);
    EXPECT_GT (std::abs (silence.getSample (0, 0)), 0.0f) << "staying on one band keeps the filter running";

    auto afterSwitch = stereoOf (64, [] (int) { return std::pair { 0.0f, 0.0f }; });
    section.process (afterSwitch, 64, MonitorSection::stereo, MonitorSection::mid);
    // The mid result goes back in as input for low, so a remainder from either change would show
    // in the one magnitude check at the end.
    section.process (afterSwitch, 64, MonitorSection::stereo, MonitorSection::low);
    EXPECT_EQ (afterSwitch.getMagnitude (0, 64), 0.0f) << "each change zeroes the state";
}

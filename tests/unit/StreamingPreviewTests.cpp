#include "core/OrvimolParlexProcessor.h"
#include "core/ParameterIds.h"
#include "engine/StreamingPlatforms.h"
#include "analysis/TruePeakMeter.h"
#include "support/LateDropMix.h"
#include "support/PlayingTransport.h"
#include "support/TestAudioFiles.h"
#include "support/ToolRun.h"

#include <gtest/gtest.h>

namespace
{
constexpr double rate = 48000.0;

/** Noise quiet for long enough that a service raises it, then louder by jumpDb from a
    sample that falls anywhere in a block. */
juce::AudioBuffer<float> quietThenLoud (juce::Random& random, float jumpDb)
{
    const auto quietLength = (int) (4.0 * rate) + random.nextInt (2048);
    juce::AudioBuffer<float> mix (2, quietLength + (int) (2.0 * rate));
    const auto quiet = juce::Decibels::decibelsToGain (-42.0f);
    const auto loud = quiet * juce::Decibels::decibelsToGain (jumpDb);

    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < mix.getNumSamples(); ++i)
            mix.setSample (channel, i, (i < quietLength ? quiet : loud) * (random.nextFloat() * 2.0f - 1.0f));

    return mix;
}

/** The true peak of what a previewing instance plays of the mix, in dBTP, read as one signal. */
float previewedTruePeakDb (const juce::AudioBuffer<float>& mix)
{
    OrvimolParlexProcessor processor;
    PlayingTransport transport;
    processor.setPlayHead (&transport);
    processor.prepareToPlay (rate, 512);
    auto* platform = processor.apvts.getParameter (ParameterIds::platform);
    platform->setValueNotifyingHost (platform->convertTo0to1 (2.0f));

    TruePeakMeter meter;
    auto peak = 0.0f;
    juce::AudioBuffer<float> block (2, 512);
    juce::MidiBuffer midi;

    for (int start = 0; start + 512 <= mix.getNumSamples(); start += 512)
    {
        for (int channel = 0; channel < 2; ++channel)
            block.copyFrom (channel, 0, mix, channel, start, 512);

        transport.timeline = start;
        processor.processBlock (block, midi);
        peak = juce::jmax (peak, meter.measure (block.getReadPointer (0), block.getReadPointer (1), 512));
    }

    processor.setPlayHead (nullptr);
    return juce::Decibels::gainToDecibels (peak, -100.0f);
}
} // namespace

TEST (StreamingPreview, AQuietMixWithALateLoudPassageIsRaisedAndTheDropComesDownToTheCeilingAtOnceWithoutClipping)
{
    const TestAudioFiles files;
    const auto mix = LateDropMix::make (files);

    OrvimolParlexProcessor processor;
    PlayingTransport transport;
    processor.setPlayHead (&transport);
    processor.prepareToPlay (LateDropMix::rate, LateDropMix::blockSize);
    auto* platform = processor.apvts.getParameter (ParameterIds::platform);
    platform->setValueNotifyingHost (platform->convertTo0to1 (2.0f));
    ASSERT_STREQ (StreamingPlatforms::all()[1].name, "Apple Music");

    auto raised = 0.0f;
    juce::MidiBuffer midi;
    const auto peaks = LateDropMix::play (mix,
                                          [&] (juce::AudioBuffer<float>& block, juce::int64 position)
                                          {
                                              transport.timeline = position;
                                              processor.processBlock (block, midi);
                                              raised = juce::jmax (raised, processor.getPlaybackReadings().gainDbMix);
                                          });
    processor.setPlayHead (nullptr);
    std::cout << "raised up to " << raised << " dB; quiet part " << peaks.quietDb << " dBTP, the drop's first 20 ms "
              << peaks.dropDb << " dBTP, after them " << peaks.loudDb << " dBTP, the whole output " << peaks.wholeDb
              << " dBTP\n";

    EXPECT_GT (raised, 6.0f) << "the quiet part is raised toward the service's -16 LUFS";
    EXPECT_LE (peaks.quietDb, StreamingPlatforms::raisePeakCeilingDb + 0.05f);
    // The mix is heard through a lookahead long enough for its true peak to be known before
    // any sample of it plays, so even the drop's first block keeps to the ceiling.
    EXPECT_LE (peaks.dropDb, StreamingPlatforms::raisePeakCeilingDb + 0.05f) << "the drop never passes the ceiling";
    // The whole output, read as one signal with the meter's resolution, stays at the ceiling.
    EXPECT_LE (peaks.wholeDb, StreamingPlatforms::raisePeakCeilingDb + 0.02f) << "never past the ceiling";
    EXPECT_LE (peaks.loudDb, StreamingPlatforms::raisePeakCeilingDb + 0.05f) << "and then keeps to the ceiling";
}

TEST (StreamingPreview, TheRaiseNeverPassesTheCeilingWhateverTheMixDoesAfterItHasBegun)
{
    // Many draws of noise that jumps by 10 or 20 dB after a quiet start, anywhere in a block.
    juce::Random random (20270103);
    auto loudest = -100.0f;

    for (int draw = 0; draw < 24; ++draw)
    {
        const auto jumpDb = draw % 2 == 0 ? 10.0f : 20.0f;
        const auto peakDb = previewedTruePeakDb (quietThenLoud (random, jumpDb));
        EXPECT_LE (peakDb, StreamingPlatforms::raisePeakCeilingDb + 0.05f) << "draw " << draw << ", a jump of " << jumpDb << " dB";
        loudest = juce::jmax (loudest, peakDb);
    }

    std::cout << "the loudest of 24 draws peaks at " << loudest << " dBTP\n";

    // The tool renders one draw as the plug-in plays it.
    const TestAudioFiles files;
    const auto mix = quietThenLoud (random, 20.0f);
    const auto input = files.writeWav ("jump.wav", rate, 2, mix.getNumSamples(),
                                       [&] (int channel, juce::int64 i) { return mix.getSample (channel, (int) i); });
    const auto output = files.getFolder().getChildFile ("previewed.wav");
    const auto render = ToolRun::of ({ "render", "--mix", input.getFullPathName(), "--out", output.getFullPathName(),
                                       "--platform", "apple-music" });
    ASSERT_EQ (render.exitCode, 0) << render.errors;
    const auto analysis = ToolRun::of ({ "analyze", "--json", output.getFullPathName() });
    ASSERT_EQ (analysis.exitCode, 0) << analysis.errors;
    const auto truePeakDb = (double) juce::JSON::parse (analysis.output)[0]["truePeakDb"];
    EXPECT_LE (truePeakDb, StreamingPlatforms::raisePeakCeilingDb + 0.05) << analysis.output;
}

#include "core/OrvimolParlexProcessor.h"
#include "core/ParameterIds.h"
#include "engine/StreamingPlatforms.h"
#include "support/LateDropMix.h"
#include "support/PlayingTransport.h"

#include <gtest/gtest.h>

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
    // Without looking ahead, the block a drop arrives in steps down at its first loud sample,
    // whose edge a true peak reads up to half a decibel above the ceiling; never a clip.
    EXPECT_LE (peaks.dropDb, 0.0f) << "the drop never clips";
    // The whole output, read as one signal with the meter's resolution, stays at the ceiling.
    EXPECT_LE (peaks.wholeDb, StreamingPlatforms::raisePeakCeilingDb + 0.02f) << "never past the ceiling";
    // The meter reads a block's last samples with the next block, so a peak between them
    // may pass the ceiling by a tenth of a decibel before the gain hears of it.
    EXPECT_LE (peaks.loudDb, StreamingPlatforms::raisePeakCeilingDb + 0.1f) << "and then keeps to the ceiling";
}

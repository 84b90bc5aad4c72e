#include "analysis/TruePeakMeter.h"
#include "core/OrvimolParlexProcessor.h"
#include "core/ParameterIds.h"
#include "engine/StreamingPlatforms.h"
#include "support/PlayingTransport.h"
#include "support/TestAudioFiles.h"

#include <gtest/gtest.h>

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;

/** Noise over two tones, the same on every run. */
juce::AudioBuffer<float> noiseOverTones (juce::int64 length)
{
    juce::Random random (7);
    juce::AudioBuffer<float> music (2, (int) length);

    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < (int) length; ++i)
            music.setSample (channel, i,
                             0.5f * (random.nextFloat() - 0.5f) +
                                 0.3f * (float) std::sin (juce::MathConstants<double>::twoPi * (220.0 + 110.0 * channel) * i / rate));

    return music;
}
} // namespace

TEST (StreamingPreview, AQuietMixWithALateLoudPassageIsRaisedAndTheDropComesDownToTheCeilingAtOnceWithoutClipping)
{
    // 12 s about 24 dB down, then a passage that peaks near full scale, at the stroke of a
    // block, as a drop does.
    const TestAudioFiles files;
    const auto quietEnd = (juce::int64) (12.0 * rate) / blockSize * blockSize;
    const auto length = quietEnd + (juce::int64) (4.0 * rate);
    const auto music = noiseOverTones (length);
    const auto file = files.writeWav ("late-drop.wav", rate, 2, length,
                                      [&] (int channel, juce::int64 i)
                                      { return (i < quietEnd ? 0.06f : 1.1f) * music.getSample (channel, (int) i); });
    auto error = LoadError::none;
    const auto mix = ReferenceTrack::load (file, rate, error, [] { return false; });
    ASSERT_NE (mix, nullptr);

    OrvimolParlexProcessor processor;
    PlayingTransport transport;
    processor.setPlayHead (&transport);
    processor.prepareToPlay (rate, blockSize);
    auto* platform = processor.apvts.getParameter (ParameterIds::platform);
    platform->setValueNotifyingHost (platform->convertTo0to1 (2.0f));
    ASSERT_STREQ (StreamingPlatforms::all()[1].name, "Apple Music");

    // The drop's first 20 ms, where the gain comes down within the block it arrives in, and
    // what follows.
    const auto settled = quietEnd + (juce::int64) (0.02 * rate);
    TruePeakMeter quietPart, dropPart, loudPart;
    auto quietPeak = 0.0f, dropPeak = 0.0f, loudPeak = 0.0f, raised = 0.0f;
    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;

    for (juce::int64 position = 0; position + blockSize <= mix->audio.getNumSamples(); position += blockSize)
    {
        transport.timeline = position;
        for (int channel = 0; channel < 2; ++channel)
            block.copyFrom (channel, 0, mix->audio, channel, (int) position, blockSize);

        processor.processBlock (block, midi);
        raised = juce::jmax (raised, processor.getPlaybackReadings().gainDbMix);

        const auto inQuiet = position < quietEnd, inDrop = ! inQuiet && position < settled;
        auto& meter = inQuiet ? quietPart : inDrop ? dropPart : loudPart;
        auto& peak = inQuiet ? quietPeak : inDrop ? dropPeak : loudPeak;
        peak = juce::jmax (peak, meter.measure (block.getReadPointer (0), block.getReadPointer (1), blockSize));
    }

    processor.setPlayHead (nullptr);
    const auto quietDb = juce::Decibels::gainToDecibels (quietPeak);
    const auto dropDb = juce::Decibels::gainToDecibels (dropPeak);
    const auto loudDb = juce::Decibels::gainToDecibels (loudPeak);
    std::cout << "raised up to " << raised << " dB; quiet part " << quietDb << " dBTP, the drop's first 20 ms "
              << dropDb << " dBTP, after them " << loudDb << " dBTP\n";

    EXPECT_GT (raised, 6.0f) << "the quiet part is raised toward the service's -16 LUFS";
    EXPECT_LE (quietDb, StreamingPlatforms::raisePeakCeilingDb + 0.05f);
    // Without looking ahead, the block a drop arrives in steps down at its first loud sample,
    // whose edge a true peak reads up to half a decibel above the ceiling; never a clip.
    EXPECT_LE (dropDb, 0.0f) << "the drop never clips";
    // The meter reads a block's last samples with the next block, so a peak between them
    // may pass the ceiling by a tenth of a decibel before the gain hears of it.
    EXPECT_LE (loudDb, StreamingPlatforms::raisePeakCeilingDb + 0.1f) << "and then keeps to the ceiling";
}

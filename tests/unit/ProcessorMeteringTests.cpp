#include "core/OrvimolParlexProcessor.h"
#include "support/MixAnalysisCatchUp.h"

#include <gtest/gtest.h>

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;
// A quarter of a second at 48 kHz: 0.25 x 48000. It depends on the rate above, so the two have to
// change together.
constexpr int samplesPerPublication = 12000;

/** Feeds a processor stereo blocks from a generator, the way a host does. */
struct MixFeeder
{
    // Prepares the processor at once, so a test can play straight away. Only a reference is kept,
    // so the processor has to outlive the feeder.
    explicit MixFeeder (OrvimolParlexProcessor& p)
        : processor (p)
    {
        processor.prepareToPlay (rate, blockSize);
    }

    /** Plays numSamples of a sine of the given peak amplitude on left and right, then waits
        until the window would see all of it. */
    void playSine (int numSamples, float leftAmplitude, float rightAmplitude, double frequency = 997.0)
    {
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;

        for (int done = 0; done < numSamples; done += blockSize)
        {
            const auto n = juce::jmin (blockSize, numSamples - done);
            buffer.setSize (2, n, false, false, true);

            for (int i = 0; i < n; ++i)
            {
                const auto x =
                    (float) std::sin (juce::MathConstants<double>::twoPi * frequency * (double) phase++ / rate);
                buffer.setSample (0, i, leftAmplitude * x);
                buffer.setSample (1, i, rightAmplitude * x);
            }

            processor.processBlock (buffer, midi);
            EXPECT_TRUE (pace.played (n));
        }

        EXPECT_TRUE (waitForMixAnalysis (processor));
    }

    OrvimolParlexProcessor& processor;
    MixAnalysisPace pace { processor };
    juce::int64 phase = 0;
};

float decibels (float gain)
{
    return juce::Decibels::gainToDecibels (gain);
}
} // namespace

TEST (ProcessorMetering, PublishesTheMixMetersEveryQuarterSecond)
{
    OrvimolParlexProcessor processor;
    MixFeeder feeder (processor);
    // A 997 Hz sine on both channels reads the same in LUFS as its peak in dB: each channel's
    // power is 3 dB below the peak, and summing the two channels adds the 3 dB back. Hence -20 dB
    // is expected for peak and loudness alike.
    const auto amplitude = juce::Decibels::decibelsToGain (-20.0f);

    // Stops at 11488 samples, one block short of the first publication, so the loudness still
    // shows its starting value.
    feeder.playSine (samplesPerPublication - blockSize, amplitude, amplitude);
    EXPECT_FLOAT_EQ (processor.getMixReadings().shortTermLufs, -100.0f) << "published before 250 ms";
    EXPECT_NEAR (processor.getMixReadings().blockPeakDb, -20.0f, 0.05f) << "the block peak is published every block";
    EXPECT_NEAR (processor.getMixReadings().truePeakDb, -20.0f, 0.1f)
        << "and the true peak, which a streaming preview's raise needs before the block plays";

    // Completes exactly 12000 samples. That publishes for the first time, but a 400 ms loudness
    // block needs 19200 samples.
    feeder.playSine (blockSize, amplitude, amplitude);
    EXPECT_FLOAT_EQ (processor.getMixReadings().integratedLufs, -100.0f) << "no 400 ms block yet";

    // Five more seconds fill the 3 s short-term window with the steady tone and leave several
    // values for the loudness range.
    feeder.playSine ((int) rate * 5, amplitude, amplitude);
    EXPECT_NEAR (processor.getMixReadings().integratedLufs, -20.0f, 0.1f);
    EXPECT_NEAR (processor.getMixReadings().shortTermLufs, -20.0f, 0.1f);
    EXPECT_NEAR (processor.getMixReadings().loudnessRange, 0.0f, 0.1f);
    EXPECT_NEAR (processor.getMixReadings().correlation, 1.0f, 1.0e-4f);
    EXPECT_NEAR (processor.getMixReadings().widthPercent, 0.0f, 1.0e-3f);
    EXPECT_NEAR (processor.getPlaybackReadings().outputPeakDb, processor.getMixReadings().blockPeakDb, 1.0e-6f);

    ASSERT_TRUE (processor.getMixReadings().averageReady);
    const auto average = processor.getMixReadings().averageSpectrum;
    const auto loudestBand = std::max_element (average.begin(), average.end());
    EXPECT_EQ (loudestBand - average.begin(), 16) << "997 Hz lies in the 1 kHz band";
}

TEST (ProcessorMetering, StereoImageOfTheMix)
{
    struct Case
    {
        float left, right, correlation, width;
    };

    // The widths match the share of side in mid plus side. For 0.5 and 0 both are 0.25, giving 50
    // percent. With one channel silent a correlation has no defined value, and the meter reports
    // 1.
    for (const auto& c :
         { Case { 0.5f, 0.5f, 1.0f, 0.0f }, Case { 0.5f, -0.5f, -1.0f, 100.0f }, Case { 0.5f, 0.0f, 1.0f, 50.0f } })
    {
        // A new processor for each case keeps the measurements of the previous one out of the
        // readings.
        OrvimolParlexProcessor processor;
        MixFeeder feeder (processor);
        feeder.playSine (samplesPerPublication, c.left, c.right);

        EXPECT_NEAR (processor.getMixReadings().correlation, c.correlation, 1.0e-4f) << c.left << " / " << c.right;
        EXPECT_NEAR (processor.getMixReadings().widthPercent, c.width, 1.0e-3f) << c.left << " / " << c.right;
    }
}

TEST (ProcessorMetering, MonoInputIsHeardAndMeasuredOnBothChannels)
{
    OrvimolParlexProcessor processor;
    ASSERT_TRUE (processor.setBusesLayout ({ { juce::AudioChannelSet::mono() }, { juce::AudioChannelSet::stereo() } }));
    processor.prepareToPlay (rate, blockSize);

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;

    for (int block = 0; block < samplesPerPublication / blockSize + 1; ++block)
    {
        buffer.clear();
        for (int i = 0; i < blockSize; ++i)
            buffer.setSample (0, i, 0.25f * (float) std::sin (0.05 * (block * blockSize + i)));

        processor.processBlock (buffer, midi);
    }

    for (int i = 0; i < blockSize; ++i)
        ASSERT_EQ (buffer.getSample (1, i), buffer.getSample (0, i));

    ASSERT_TRUE (waitForMixAnalysis (processor));
    EXPECT_NEAR (processor.getMixReadings().correlation, 1.0f, 1.0e-4f);
    EXPECT_NEAR (processor.getMixReadings().widthPercent, 0.0f, 1.0e-3f);
}

TEST (ProcessorMetering, MeterResetStartsOverAtTheNextBlockAndShowsAtTheNextPublication)
{
    OrvimolParlexProcessor processor;
    MixFeeder feeder (processor);

    // The quiet last second shows that the true peak is held: it still reads the level of 0.9,
    // about -0.9 dB, and not the -20 dB of the current tone.
    feeder.playSine ((int) rate * 4, 0.9f, 0.9f);
    feeder.playSine ((int) rate, 0.1f, 0.1f);
    ASSERT_NEAR (processor.getMixReadings().truePeakDb, decibels (0.9f), 0.1f);
    ASSERT_TRUE (processor.getMixReadings().averageReady);
    const auto loudIntegrated = processor.getMixReadings().integratedLufs;

    processor.requestMixMeterReset();
    // The 5 s played so far are exactly 20 publications, so this single block lies well before the
    // next one. The average is dropped at once while the loudness keeps its old value.
    feeder.playSine (blockSize, 0.1f, 0.1f);
    EXPECT_FALSE (processor.getMixReadings().averageReady);
    EXPECT_FLOAT_EQ (processor.getMixReadings().integratedLufs, loudIntegrated) << "old values stay until published";

    // Only the quiet tone has been heard since the reset, so peak and loudness both have to fall
    // to about -20 dB.
    feeder.playSine ((int) rate * 4, 0.1f, 0.1f);
    EXPECT_NEAR (processor.getMixReadings().truePeakDb, decibels (0.1f), 0.1f);
    EXPECT_NEAR (processor.getMixReadings().integratedLufs, decibels (0.1f), 0.2f);
    EXPECT_TRUE (processor.getMixReadings().averageReady);
}

TEST (ProcessorMetering, SpectrumFramesFeedTheLiveArrayAndTheHistoryRing)
{
    OrvimolParlexProcessor processor;
    MixFeeder feeder (processor);
    std::vector<float> frames;

    // The first frame needs 8192 samples. This stops at 7680, and the next block completes it
    // exactly.
    feeder.playSine (8192 - blockSize, 0.5f, 0.5f);
    EXPECT_FALSE (processor.getMixReadings().liveSpectrumValid);
    EXPECT_EQ (processor.copyRecentMixFrames (frames, 96), 0);

    feeder.playSine (blockSize, 0.5f, 0.5f);
    EXPECT_TRUE (processor.getMixReadings().liveSpectrumValid);
    EXPECT_GT (processor.getMixReadings().liveSpectrum[16], -20.0f);
    EXPECT_EQ (processor.copyRecentMixFrames (frames, 96), 1);

    // Silence still makes frames; the ring keeps the last 128 of them, oldest first.
    feeder.playSine (4096 * 140, 0.0f, 0.0f);
    // A silent frame enters the ring like any other but marks the live array as not valid.
    EXPECT_FALSE (processor.getMixReadings().liveSpectrumValid);
    EXPECT_EQ (processor.copyRecentMixFrames (frames, 200), MixAnalysis::historyFrames);
    EXPECT_EQ (processor.copyRecentMixFrames (frames, 96), 96);
    // Frames lie one after another in a flat vector, so band b of frame f is at f x
    // numSpectrumBands + b. The vector holds just the frames that were returned.
    EXPECT_EQ (frames.size(), (size_t) (96 * numSpectrumBands));
    EXPECT_FLOAT_EQ (frames.back(), spectrumSilenceDb);

    // One step of 4096 samples adds one frame. Its 8192-sample window is still half silence, so
    // the tone reads lower than in a full window and the limit below is a loose -40 dB.
    feeder.playSine (4096, 0.5f, 0.5f);
    ASSERT_EQ (processor.copyRecentMixFrames (frames, 2), 2);
    EXPECT_FLOAT_EQ (frames[16], spectrumSilenceDb) << "older frame first";
    EXPECT_GT (frames[numSpectrumBands + 16], -40.0f) << "newest frame last";
}

TEST (ProcessorMetering, ARestartClearsTheAverageSpectrum)
{
    OrvimolParlexProcessor processor;
    MixFeeder feeder (processor);
    feeder.playSine ((int) rate * 2, 0.1f, 0.1f);
    ASSERT_TRUE (processor.getMixReadings().averageReady);

    // The feeder goes on generating for 48 kHz after this change, which does no harm here because
    // it plays only zeros from now on.
    processor.prepareToPlay (44100.0, blockSize);
    EXPECT_FALSE (processor.getMixReadings().averageReady);

    feeder.playSine ((int) rate, 0.0f, 0.0f);
    EXPECT_FALSE (processor.getMixReadings().averageReady) << "silence since the restart has no average";
}

TEST (ProcessorMetering, TheRangeIsMissingUntilShortTermValuesExist)
{
    OrvimolParlexProcessor processor;
    MixFeeder feeder (processor);
    // Compared exactly, since noLevelDb is a marker for a missing value and not a measurement. A
    // range of 0 would instead mean a perfectly steady level.
    EXPECT_EQ (processor.getMixReadings().loudnessRange, OrvimolParlexProcessor::noLevelDb);

    feeder.playSine ((int) rate * 2, 0.1f, 0.1f);
    EXPECT_EQ (processor.getMixReadings().loudnessRange, OrvimolParlexProcessor::noLevelDb) << "no 3 s window yet";

    // Brings the total to 4 s, which passes the 3 s window, so the marker gives way to a real
    // value.
    feeder.playSine ((int) rate * 2, 0.1f, 0.1f);
    EXPECT_NEAR (processor.getMixReadings().loudnessRange, 0.0f, 0.1f) << "a steady tone has a range of 0 LU";
}

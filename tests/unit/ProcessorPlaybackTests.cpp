#include "analysis/LoudnessMeter.h"
#include "core/OrvimolParlexProcessor.h"
#include "core/ParameterIds.h"
#include "engine/StreamingPlatforms.h"
#include "support/AllocationCounter.h"
#include "support/PlayingTransport.h"
#include "support/TestAudioFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <numeric>
#include <chrono>
#include <thread>

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 480;

/** A processor at 48 kHz with the host transport playing, fed constant host audio. */
class ProcessorPlaybackTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        processor.setPlayHead (&transport);
        processor.prepareToPlay (rate, blockSize);
        set (ParameterIds::matchMode, 1.0f);
    }

    void set (const juce::String& id, float value)
    {
        auto* parameter = processor.apvts.getParameter (id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }

    /** Loads a reference of constant sample values into a slot and waits for it. */
    void loadConstant (int slot, float left, float right, double seconds = 2.0)
    {
        const auto file =
            files.writeWav ("slot" + juce::String (slot) + ".wav", rate, 2, (juce::int64) (rate * seconds),
                            [=] (int channel, juce::int64) { return channel == 0 ? left : right; });
        processor.loadReferenceFile (slot, file);

        for (int attempt = 0; attempt < 2000 && ! processor.getSlot (slot).hasTrack; ++attempt)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);

        ASSERT_TRUE (processor.getSlot (slot).hasTrack);
    }

    /** Processes numSamples of constant host audio; returns what left the plug-in. */
    juce::AudioBuffer<float> run (int numSamples, float hostLeft = 0.0f, float hostRight = 0.0f, int block = blockSize)
    {
        juce::AudioBuffer<float> output (2, numSamples);
        juce::AudioBuffer<float> buffer (2, block);
        juce::MidiBuffer midi;

        for (int start = 0; start < numSamples; start += block)
        {
            const auto n = juce::jmin (block, numSamples - start);
            buffer.setSize (2, n, false, false, true);
            juce::FloatVectorOperations::fill (buffer.getWritePointer (0), hostLeft, n);
            juce::FloatVectorOperations::fill (buffer.getWritePointer (1), hostRight, n);
            processor.processBlock (buffer, midi);
            output.copyFrom (0, start, buffer, 0, 0, n);
            output.copyFrom (1, start, buffer, 1, 0, n);
        }

        return output;
    }

    /** Lets the output fade-in of the first block pass. */
    void warmUp() { run (blockSize * 4, 0.1f, 0.1f); }

    TestAudioFiles files;
    PlayingTransport transport;
    OrvimolParlexProcessor processor;
    /** Plays numSamples of a 997 Hz sine at 0.1 (-20 LUFS) as the host's mix, going on
        from the last call; returns what left the plug-in. */
    juce::AudioBuffer<float> playMix (int numSamples)
    {
        juce::AudioBuffer<float> output (2, numSamples);
        juce::AudioBuffer<float> block (2, blockSize);
        juce::MidiBuffer midi;

        for (int start = 0; start < numSamples; start += blockSize)
        {
            for (int i = 0; i < blockSize; ++i)
            {
                const auto value = 0.1f * (float) std::sin (juce::MathConstants<double>::twoPi * 997.0 *
                                                            (double) (mixSample + i) / rate);
                block.setSample (0, i, value);
                block.setSample (1, i, value);
            }

            mixSample += blockSize;
            processor.processBlock (block, midi);
            output.copyFrom (0, start, block, 0, 0, juce::jmin (blockSize, numSamples - start));
            output.copyFrom (1, start, block, 1, 0, juce::jmin (blockSize, numSamples - start));
        }

        return output;
    }

    juce::int64 mixSample = 0;
};
} // namespace

TEST_F (ProcessorPlaybackTest, FirstOutputRisesFromSilenceOver20ms)
{
    const auto output = run (blockSize * 3, 0.5f, 0.5f);
    const auto rampSteps = (int) (rate * 0.02);

    EXPECT_NEAR (output.getSample (0, 0), 0.5f / (float) rampSteps, 1.0e-6f);
    EXPECT_NEAR (output.getSample (0, rampSteps / 2 - 1), 0.25f, 1.0e-3f);
    EXPECT_FLOAT_EQ (output.getSample (0, rampSteps + 10), 0.5f);
}

TEST_F (ProcessorPlaybackTest, BypassPassesTheMixBitExactWhateverTheSettings)
{
    loadConstant (0, 0.3f, 0.3f);
    set (ParameterIds::refActive, 1.0f);
    set (ParameterIds::outputTrim, -12.0f);
    set (ParameterIds::monitor, 2.0f);
    set (ParameterIds::band, 1.0f);
    set (ParameterIds::bypass, 1.0f);

    const auto output = run (blockSize * 10, 0.25f, -0.125f);

    for (int i = 0; i < output.getNumSamples(); ++i)
    {
        ASSERT_EQ (output.getSample (0, i), 0.25f);
        ASSERT_EQ (output.getSample (1, i), -0.125f);
    }

    EXPECT_FALSE (processor.getPlaybackReadings().referencePlaying);
    EXPECT_FLOAT_EQ (processor.getPlaybackReadings().outputPeakDb, processor.getMixReadings().blockPeakDb);
    EXPECT_NEAR (processor.getMixReadings().blockPeakDb, juce::Decibels::gainToDecibels (0.25f), 1.0e-4f);
}

TEST_F (ProcessorPlaybackTest, ListeningToBWithoutATrackKeepsSideA)
{
    warmUp();
    set (ParameterIds::refActive, 1.0f);
    const auto output = run (blockSize * 4, 0.2f, 0.1f);

    EXPECT_FLOAT_EQ (output.getSample (0, output.getNumSamples() - 1), 0.2f);
    EXPECT_FLOAT_EQ (output.getSample (1, output.getNumSamples() - 1), 0.1f);
}

TEST_F (ProcessorPlaybackTest, ListeningToBCrossfadesToTheReferenceKeepingThePowerOfTheSum)
{
    loadConstant (0, 0.4f, 0.2f);
    warmUp();
    set (ParameterIds::refActive, 1.0f);
    const auto output = run (blockSize * 4, 0.1f, 0.1f);
    const auto fade = (int) (rate * 0.015);

    // Two constant signals correlate by their normalised dot product.
    const auto correlation = (0.1f * 0.4f + 0.1f * 0.2f) / std::sqrt ((0.1f * 0.1f * 2.0f) * (0.4f * 0.4f + 0.2f * 0.2f));
    const auto halfway = CorrelatedCrossfade::gainsAt (0.5f, correlation);
    EXPECT_NEAR (output.getSample (0, fade / 2 - 1), halfway.b * 0.4f + halfway.a * 0.1f, 1.0e-3f);
    EXPECT_NEAR (output.getSample (0, fade + 5), 0.4f, 1.0e-6f);
    EXPECT_NEAR (output.getSample (1, fade + 5), 0.2f, 1.0e-6f);
    EXPECT_TRUE (processor.getPlaybackReadings().referencePlaying);
    EXPECT_EQ (processor.getPlaybackReadings().playheadSamples, 4 * blockSize + 4 * blockSize);
}

TEST_F (ProcessorPlaybackTest, AnAbsurdHostBlockLeavesTheNextSwitchToBKeepingThePowerOfTheSum)
{
    loadConstant (0, 0.4f, 0.2f);
    warmUp();
    const auto correlation = (0.1f * 0.4f + 0.1f * 0.2f) / std::sqrt ((0.1f * 0.1f * 2.0f) * (0.4f * 0.4f + 0.2f * 0.2f));
    const auto halfway = CorrelatedCrossfade::gainsAt (0.5f, correlation);
    const auto fade = (int) (rate * 0.015);

    for (const auto absurd : { 1.0e17f, 1.0e20f, std::numeric_limits<float>::max() })
    {
        set (ParameterIds::refActive, 0.0f);
        run (blockSize * 4, 0.1f, 0.1f);
        run (blockSize, absurd, -absurd);
        run (blockSize * 10, 0.1f, 0.1f);

        set (ParameterIds::refActive, 1.0f);
        const auto output = run (blockSize * 4, 0.1f, 0.1f);
        EXPECT_NEAR (output.getSample (0, fade / 2 - 1), halfway.b * 0.4f + halfway.a * 0.1f, 1.0e-3f) << absurd;
        EXPECT_NEAR (output.getSample (0, fade + 5), 0.4f, 1.0e-6f) << absurd;
    }
}

TEST_F (ProcessorPlaybackTest, WithoutAPlayHeadOnlyPlayStartsTheReference)
{
    processor.setPlayHead (nullptr);
    loadConstant (0, 0.4f, 0.4f);
    set (ParameterIds::refActive, 1.0f);
    run (blockSize * 4);

    EXPECT_FALSE (processor.getPlaybackReadings().referencePlaying);
    EXPECT_EQ (processor.getPlaybackReadings().playheadSamples, 0);

    processor.toggleFreePlay();
    const auto output = run (blockSize * 4);
    EXPECT_TRUE (processor.getPlaybackReadings().referencePlaying);
    EXPECT_EQ (processor.getPlaybackReadings().playheadSamples, 4 * blockSize);
    EXPECT_FLOAT_EQ (output.getSample (0, output.getNumSamples() - 1), 0.4f);

    transport.playing = false;
    processor.setPlayHead (&transport);
    run (blockSize);
    EXPECT_TRUE (processor.getPlaybackReadings().referencePlaying) << "PLAY runs whatever the host does";
}

TEST_F (ProcessorPlaybackTest, SwitchingSlotsCrossfadesOver20msAndResumesWhereEachSlotWas)
{
    loadConstant (0, 0.2f, 0.2f);
    loadConstant (1, 0.6f, 0.6f);
    set (ParameterIds::refActive, 1.0f);
    run (blockSize * 10);
    const auto firstSlotPosition = processor.getPlaybackReadings().playheadSamples;

    set (ParameterIds::slot, 2.0f);
    const auto output = run (blockSize * 4);
    const auto fade = (int) (rate * 0.02);

    EXPECT_NEAR (output.getSample (0, 0), 0.2f, 1.0e-3f) << "starts from the old slot";
    EXPECT_NEAR (output.getSample (0, fade / 2), 0.4f, 1.0e-3f) << "linear half way";
    EXPECT_FLOAT_EQ (output.getSample (0, fade + 1), 0.6f);
    EXPECT_EQ (processor.getPlaybackReadings().playheadSamples, 4 * blockSize) << "the new slot starts from its own position";

    set (ParameterIds::slot, 1.0f);
    run (blockSize);
    EXPECT_EQ (processor.getPlaybackReadings().playheadSamples, firstSlotPosition + blockSize);
}

TEST_F (ProcessorPlaybackTest, LoopRegionsPlayOnlyWhenLongerThan50msAndInsideTheSong)
{
    loadConstant (0, 0.3f, 0.3f, 2.0);
    set (ParameterIds::loopEnabled, 1.0f);

    struct Case
    {
        double start, end;
        bool loops;
    };

    for (const auto& c :
         { Case { 0.5, 0.6, true }, Case { 0.5, 0.55, false }, Case { 0.5, 2.5, false }, Case { 1.0, 1.0, false },
           // Beyond any sample count: a damaged or hand-edited state.
           Case { 1.0, 1.0e30, false }, Case { 1.0, 1.0e300, false } })
    {
        processor.setLoopRegion (0, c.start, c.end);
        processor.seekToSeconds (c.start);
        run (blockSize * 40);

        const auto position = processor.getPlayheadSeconds();

        if (c.loops)
            EXPECT_TRUE (position >= c.start && position <= c.end) << c.start << " .. " << c.end << ": " << position;
        else
            EXPECT_DOUBLE_EQ (position, c.start + 0.4) << c.start << " .. " << c.end;
    }
}

TEST_F (ProcessorPlaybackTest, ALoopOfNoWholeNumberOfPeriodsWrapsWithoutAStepAndKeepsItsLength)
{
    // 440 Hz at 48 kHz: 40.25 periods (92 ms) make the wrap land a quarter period early, where
    // a hard splice jumps 17 times further than the sine ever steps.
    constexpr double frequency = 440.0;
    constexpr double amplitude = 0.5;
    const auto file = files.writeWav (
        "sine.wav", rate, 2, (juce::int64) (rate * 2.0),
        [] (int, juce::int64 k) {
            return (float) (amplitude * std::sin (juce::MathConstants<double>::twoPi * frequency * (double) k / rate));
        });
    processor.loadReferenceFile (0, file);

    for (int attempt = 0; attempt < 2000 && ! processor.getSlot (0).hasTrack; ++attempt)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);

    ASSERT_TRUE (processor.getSlot (0).hasTrack);

    const auto loopStart = (juce::int64) (rate * 0.5);
    const auto loopLength = (juce::int64) std::lround (40.25 * rate / frequency);
    const auto loopEndSeconds = ((double) (loopStart + loopLength) + 0.5) / rate;
    ASSERT_EQ ((juce::int64) ((double) (float) loopEndSeconds * rate), loopStart + loopLength);

    set (ParameterIds::refActive, 1.0f);
    set (ParameterIds::loopEnabled, 1.0f);
    processor.setLoopRegion (0, 0.5, loopEndSeconds);
    processor.seekToSeconds (0.5);
    run ((int) rate); // past the blend, the gain glide and the output fade-in

    const auto output = run ((int) (3 * loopLength));
    const auto* left = output.getReadPointer (0);

    auto largestStep = 0.0f;
    auto largestMagnitude = 0.0f;

    for (int k = 1; k < output.getNumSamples(); ++k)
    {
        largestStep = juce::jmax (largestStep, std::abs (left[k] - left[k - 1]));
        largestMagnitude = juce::jmax (largestMagnitude, std::abs (left[k]));
    }

    // The sine's own largest step at the level it is heard; float rounding aside.
    const auto sineStep =
        2.0f * largestMagnitude * (float) std::sin (juce::MathConstants<double>::pi * frequency / rate);
    EXPECT_LE (largestStep, sineStep * 1.001f) << "three wraps, each with its seam";

    for (int k = 0; k + loopLength < output.getNumSamples(); ++k)
        ASSERT_NEAR (left[k + loopLength], left[k], 1.0e-6f) << "the loop repeats every " << loopLength << " samples";
}

TEST_F (ProcessorPlaybackTest, AtTheEndFreePlayStopsAndAStartRewinds)
{
    processor.setPlayHead (nullptr);
    loadConstant (0, 0.3f, 0.3f, 0.1);
    set (ParameterIds::refActive, 1.0f);
    warmUp();
    processor.toggleFreePlay();

    const auto output = run (blockSize * 20);
    EXPECT_EQ (processor.getPlaybackReadings().playheadSamples, (juce::int64) (rate * 0.1));
    EXPECT_EQ (output.getSample (0, output.getNumSamples() - 1), 0.0f);
    EXPECT_FALSE (processor.freePlay.load()) << "PLAY goes dark when the song ends";
    EXPECT_FALSE (processor.getPlaybackReadings().referencePlaying);

    processor.toggleFreePlay();
    run (blockSize);
    EXPECT_EQ (processor.getPlaybackReadings().playheadSamples, blockSize) << "a new start at the end rewinds to 0";

    run (blockSize * 20);
    set (ParameterIds::loopEnabled, 1.0f);
    processor.setLoopRegion (0, 0.02, 0.09);
    processor.toggleFreePlay();
    run (blockSize);
    EXPECT_EQ (processor.getPlaybackReadings().playheadSamples, (juce::int64) ((double) 0.02f * rate) + blockSize)
        << "or to the loop start when the loop is on";
}

TEST_F (ProcessorPlaybackTest, WithoutAUsableRegionLoopAndTheBlindTestLoopTheWholeSong)
{
    struct Case
    {
        const char* description;
        juce::String parameter;
        double loopStart, loopEnd;
        bool followHost;
    };

    const Case cases[] = {
        { "LOOP with no region, free play", ParameterIds::loopEnabled, 0.0, 0.0, false },
        { "LOOP with a region past the end", ParameterIds::loopEnabled, 0.05, 0.5, false },
        { "blind test, LOOP off, free play", ParameterIds::abxMode, 0.0, 0.0, false },
        { "blind test, LOOP off, host transport", ParameterIds::abxMode, 0.0, 0.0, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.description);
        OrvimolParlexProcessor fresh;
        fresh.setPlayHead (c.followHost ? &transport : nullptr);
        fresh.prepareToPlay (rate, blockSize);
        const auto file = files.writeWav ("song.wav", rate, 2, (juce::int64) (rate * 0.25),
                                          [] (int, juce::int64) { return 0.3f; });
        fresh.loadReferenceFile (0, file);

        for (int attempt = 0; attempt < 2000 && ! fresh.getSlot (0).hasTrack; ++attempt)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);

        ASSERT_TRUE (fresh.getSlot (0).hasTrack);
        auto* parameter = fresh.apvts.getParameter (c.parameter);
        parameter->setValueNotifyingHost (1.0f);
        fresh.apvts.getParameter (ParameterIds::followHost)->setValueNotifyingHost (c.followHost ? 1.0f : 0.0f);
        fresh.setLoopRegion (0, c.loopStart, c.loopEnd);

        if (! c.followHost)
            fresh.toggleFreePlay();

        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        std::vector<juce::int64> positions;

        for (int block = 0; block < 100; ++block) // one second: four times the song
        {
            buffer.clear();
            fresh.processBlock (buffer, midi);
            positions.push_back (fresh.getPlaybackReadings().playheadSamples);
        }

        EXPECT_TRUE (fresh.getPlaybackReadings().referencePlaying);
        EXPECT_LE (positions.back(), (juce::int64) (rate * 0.25));
        EXPECT_GT (std::count_if (positions.begin() + 1, positions.end(),
                                  [&positions] (const juce::int64& p) { return p < *(&p - 1); }),
                   2)
            << "the song wraps each time it ends";
    }
}

TEST_F (ProcessorPlaybackTest, SeekRequestedDuringBypassAppliesAfterIt)
{
    loadConstant (0, 0.3f, 0.3f, 4.0);
    set (ParameterIds::bypass, 1.0f);
    processor.seekToSeconds (2.5);
    EXPECT_EQ (processor.getPlayheadSeconds(), 2.5) << "the display moves at once";
    run (blockSize * 3);

    set (ParameterIds::bypass, 0.0f);
    run (blockSize);
    EXPECT_EQ (processor.getPlaybackReadings().playheadSamples, (juce::int64) (2.5 * rate) + blockSize);
}

TEST_F (ProcessorPlaybackTest, OfflineRenderHearsOnlyTheHostMixThroughTheOutputStage)
{
    loadConstant (0, 0.5f, 0.5f);
    set (ParameterIds::refActive, 1.0f);
    set (ParameterIds::sourceA, 1.0f);
    set (ParameterIds::outputTrim, -6.0f);
    processor.setNonRealtime (true);

    const auto output = run (blockSize * 8, 0.2f, 0.2f);

    EXPECT_NEAR (output.getSample (0, output.getNumSamples() - 1), 0.2f * ReferenceGains::toLinear (-6.0f), 1.0e-6f);
    EXPECT_FALSE (processor.getPlaybackReadings().referencePlaying);

    // A bounce is the mix itself: a streaming preview, which would raise this quiet mix, is
    // for listening and changes nothing.
    set (ParameterIds::platform, 1.0f);
    const auto bounced = playMix ((int) rate * 4);
    EXPECT_NEAR (bounced.getMagnitude ((int) rate * 3, (int) rate), 0.1f * ReferenceGains::toLinear (-6.0f), 1.0e-4f);
}

TEST_F (ProcessorPlaybackTest, ChangingSourceARepeatsTheLastSampleThenFadesIn)
{
    loadConstant (0, 0.5f, 0.5f);
    warmUp();
    const auto before = run (blockSize, 0.1f, 0.1f);
    const auto last = before.getSample (0, blockSize - 1);

    set (ParameterIds::sourceA, 1.0f);
    const auto after = run (blockSize * 2, 0.1f, 0.1f);
    const auto declick = (int) (rate * 0.01);

    EXPECT_EQ (after.getSample (0, 0), last);

    for (int i = 1; i < declick; ++i)
        ASSERT_GE (after.getSample (0, i), after.getSample (0, i - 1)) << "no step back at sample " << i;

    EXPECT_LT (after.getSample (0, 1) - after.getSample (0, 0), 0.01f) << "no jump";
    EXPECT_FLOAT_EQ (after.getSample (0, declick + 1), 0.5f);
}

TEST_F (ProcessorPlaybackTest, OutputTrimAtItsMinimumStillPassesAudio)
{
    set (ParameterIds::outputTrim, -24.0f);
    const auto output = run (blockSize * 8, 0.5f, 0.5f);

    EXPECT_NEAR (output.getSample (0, output.getNumSamples() - 1), 0.5f * std::pow (10.0f, -1.2f), 1.0e-6f);
    EXPECT_NEAR (processor.getPlaybackReadings().outputPeakDb, -6.0206f - 24.0f, 1.0e-3f);
}

TEST_F (ProcessorPlaybackTest, LevelMatchBringsBToTheMixLoudness)
{
    // A 1 kHz reference 12 dB louder than the 1 kHz mix.
    const auto reference = files.writeSine ("loud.wav", rate, 6.0, 0.8f);
    processor.loadReferenceFile (0, reference);
    for (int attempt = 0; attempt < 2000 && ! processor.getSlot (0).hasTrack; ++attempt)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);

    set (ParameterIds::matchMode, 0.0f);
    set (ParameterIds::refActive, 1.0f);

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    const auto omega = juce::MathConstants<double>::twoPi * 1000.0 / rate;

    for (int block = 0; block < 400; ++block)
    {
        for (int i = 0; i < blockSize; ++i)
        {
            const auto x = 0.2f * (float) std::sin (omega * (block * blockSize + i));
            buffer.setSample (0, i, x);
            buffer.setSample (1, i, x);
        }

        processor.processBlock (buffer, midi);
    }

    EXPECT_NEAR (processor.getPlaybackReadings().gainDbB, -12.04f, 0.1f);
    EXPECT_FALSE (processor.getPlaybackReadings().peakLimited);
    EXPECT_NEAR (buffer.getMagnitude (0, blockSize), 0.2f, 0.005f);
}

TEST_F (ProcessorPlaybackTest, TheAudioThreadNeverAllocates)
{
    if (! ScopedAllocationCounter::countsAllocations)
        GTEST_SKIP() << "ThreadSanitizer's runtime owns operator new: no allocation can be counted here";

    loadConstant (0, 0.3f, 0.3f);
    loadConstant (1, 0.2f, 0.25f);
    processor.setLoopRegion (0, 0.1, 0.5);
    // Between two samples on a host timeline and drifting, so that the locked slot is read
    // through the fractional delay at a place that moves, its null fitted and its loudness
    // measured like for like, while the drift's follower publishes what it measures.
    processor.lockSlotToTimeline (1, 0.25 + 0.37 / rate, false, 1.0e-4);
    transport.timeline = 0;
    set (ParameterIds::matchMode, 0.0f);

    struct Mode
    {
        float refActive, sourceA, abxMode, monitor, band, loop, nullListen, matchBasis, platform, codec;
    };

    // The last two hear both sides through Apple Music's AAC, then what Deezer's MP3 takes away.
    const Mode modes[] = { { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 }, { 1, 0, 0, 1, 2, 1, 0, 1, 0, 0 },
                           { 1, 2, 0, 2, 3, 0, 1, 0, 0, 0 }, { 0, 2, 1, 0, 1, 1, 0, 1, 2, 0 },
                           { 1, 0, 1, 1, 0, 0, 1, 0, 1, 0 }, { 1, 0, 0, 0, 0, 1, 1, 0, 2, 1 },
                           { 0, 3, 0, 1, 0, 0, 0, 1, 6, 2 } };

    for (const auto blockSizeUnderTest : { 1, 2, 17, 480, 512, 1024, 4096 })
    {
        processor.prepareToPlay (rate, blockSizeUnderTest);
        juce::AudioBuffer<float> buffer (2, blockSizeUnderTest);
        juce::MidiBuffer midi;

        for (const auto& mode : modes)
        {
            set (ParameterIds::refActive, mode.refActive);
            set (ParameterIds::sourceA, mode.sourceA);
            set (ParameterIds::abxMode, mode.abxMode);
            set (ParameterIds::monitor, mode.monitor);
            set (ParameterIds::band, mode.band);
            set (ParameterIds::loopEnabled, mode.loop);
            set (ParameterIds::nullListen, mode.nullListen);
            set (ParameterIds::matchBasis, mode.matchBasis);
            set (ParameterIds::platform, mode.platform);
            set (ParameterIds::codecPreview, mode.codec);
            set (ParameterIds::slot, blockSizeUnderTest % 2 == 0 ? 1.0f : 2.0f);

            // The codec is chosen on the message thread, as a host's idle time would.
            for (int wait = 0; wait < 200 && processor.getHeardCodec().isLossless() != (mode.codec == 0.0f); ++wait)
                juce::MessageManager::getInstance()->runDispatchLoopUntil (5);

            ASSERT_EQ (processor.getHeardCodec().isLossless(), mode.codec == 0.0f);
            processor.getAbxSession().select (AbxSession::x);
            processor.seekToSeconds (0.2);

            const ScopedAllocationCounter allocations;

            for (int block = 0; block < juce::jmax (4, 24000 / blockSizeUnderTest); ++block)
            {
                buffer.clear();
                buffer.setSample (0, 0, 0.5f);
                processor.processBlock (buffer, midi);
                *transport.timeline += blockSizeUnderTest;
            }

            EXPECT_EQ (allocations.getCount(), 0) << "block " << blockSizeUnderTest << ", mode " << (&mode - modes);
            EXPECT_EQ (processor.getPlaybackReadings().followingTimeline, blockSizeUnderTest % 2 != 0)
                << "slot 2, locked, follows the timeline";
            EXPECT_TRUE (processor.getPlaybackReadings().referencePlaying);
        }
    }
}

namespace
{
juce::File constantFile (const TestAudioFiles& files, const juce::String& name, float level, double seconds = 30.0)
{
    return files.writeWav (name + ".wav", rate, 2, (juce::int64) (rate * seconds),
                           [level] (int, juce::int64) { return level; });
}

/** Runs the message loop until the slot holds a track whose name is name. */
void waitForTrack (const OrvimolParlexProcessor& processor, int slot, const juce::String& name)
{
    for (int attempt = 0; attempt < 3000; ++attempt)
    {
        if (const auto track = processor.getTrack (slot); track != nullptr && track->name == name)
            return;

        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }

    FAIL() << "slot " << slot << " never got " << name;
}
} // namespace

TEST_F (ProcessorPlaybackTest, BPlaysInEveryBlockWhileTheMessageThreadReadsAndChangesTracks)
{
    constexpr float level = 0.5f;
    constexpr int blocks = 2000;
    processor.loadReferenceFile (0, constantFile (files, "constant", level));
    waitForTrack (processor, 0, "constant");
    const auto other = constantFile (files, "other", 0.25f, 0.5);

    set (ParameterIds::refActive, 1.0f);

    for (int warmUp = 0; warmUp < 10; ++warmUp)
        run (blockSize);

    std::atomic<bool> audioDone { false };
    std::atomic<int> changes { 0 };
    std::vector<int> blocksWithoutB;

    // The audio plays on until the message thread, which a loaded machine may hold back, has
    // changed the tracks a dozen times under it, or ten seconds have passed.
    const auto giveUpAt = std::chrono::steady_clock::now() + std::chrono::seconds (10);

    std::thread audio (
        [&]
        {
            for (int block = 0; block < blocks || (changes.load() <= 10 && std::chrono::steady_clock::now() < giveUpAt);
                 ++block)
            {
                const auto output = run (blockSize);

                for (int i = 0; i < blockSize; ++i)
                {
                    if (std::abs (output.getSample (0, i) - level) > 1.0e-6f ||
                        std::abs (output.getSample (1, i) - level) > 1.0e-6f)
                    {
                        blocksWithoutB.push_back (block);
                        break;
                    }
                }
            }

            audioDone = true;
        });

    while (! audioDone.load())
    {
        for (int slot = 0; slot < 8; ++slot)
        {
            if (const auto track = processor.getTrack (slot))
            {
                EXPECT_GT (track->audio.getNumChannels(), 0);
            }
        }

        if (changes % 2 == 0)
            processor.loadReferenceFile (3, other);
        else
            processor.clearSlot (3);

        ++changes;
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
    }

    audio.join();

    EXPECT_TRUE (blocksWithoutB.empty()) << blocksWithoutB.size()
                                         << " blocks did not carry B in full, the first is " << blocksWithoutB.front();
    EXPECT_GT (changes.load(), 10) << "the message thread must have been busy during the run";
}

TEST_F (ProcessorPlaybackTest, TwoInstallsInOneBatchBothResetTheirPositions)
{
    processor.loadReferenceFile (0, constantFile (files, "first", 0.5f, 2.0));
    waitForTrack (processor, 0, "first");
    set (ParameterIds::refActive, 1.0f);

    for (int block = 0; block < 20; ++block)
        run (blockSize);

    ASSERT_EQ (processor.getPlaybackReadings().playheadSamples, 20 * blockSize);

    // No block runs between the two installs, as when the message thread handles both at once.
    processor.loadReferenceFile (0, constantFile (files, "replacement", 0.5f, 2.0));
    processor.loadReferenceFile (5, constantFile (files, "elsewhere", 0.5f, 2.0));
    waitForTrack (processor, 0, "replacement");
    waitForTrack (processor, 5, "elsewhere");

    run (blockSize);
    EXPECT_EQ (processor.getPlaybackReadings().playheadSamples, blockSize) << "the new song in the heard slot starts from 0";
}

TEST_F (ProcessorPlaybackTest, TheRateCanBeReadWhilePrepareToPlayRuns)
{
    std::atomic<bool> preparing { true };

    std::thread host (
        [&]
        {
            for (int cycle = 0; cycle < 200; ++cycle)
                processor.prepareToPlay (cycle % 2 == 0 ? 44100.0 : 96000.0, blockSize);

            preparing = false;
        });

    int reads = 0;

    while (preparing.load())
    {
        const auto seen = processor.getCurrentSampleRate();
        EXPECT_TRUE (seen == 44100.0 || seen == 96000.0 || seen == rate) << seen;
        processor.seekToSeconds (1.0);
        EXPECT_GE (processor.getPlayheadSeconds(), 0.0);
        ++reads;
    }

    host.join();
    EXPECT_GT (reads, 0);
}

TEST_F (ProcessorPlaybackTest, ASeekMovesThePlayLineAndABlockAlreadyRunningNeverPullsItBack)
{
    loadConstant (0, 0.2f, 0.2f, 30.0);
    set (ParameterIds::refActive, 1.0f);
    std::atomic<bool> hostRunning { true };
    std::atomic<int> blocksDone { 0 };
    std::thread host (
        [&]
        {
            while (hostRunning.load())
            {
                run (blockSize);
                ++blocksDone;
                std::this_thread::sleep_for (std::chrono::microseconds (100));
            }
        });

    // Each seek jumps 15 s, far more than the reference plays while the line is watched.
    int pulledBack = 0;

    for (int seek = 0; seek < 300; ++seek)
    {
        const auto target = seek % 2 == 0 ? 20.0 : 5.0;
        processor.seekToSeconds (target);
        const auto watchUntil = blocksDone.load() + 3;

        while (blocksDone.load() < watchUntil)
        {
            const auto seen = processor.getPlayheadSeconds();
            if (seen < target || seen > target + 10.0)
                ++pulledBack;
        }
    }

    hostRunning = false;
    host.join();
    EXPECT_EQ (pulledBack, 0) << "the line showed another place than the seek, or before it";
}

namespace
{
/** The integrated loudness of a stretch of output. */
float loudnessOf (const juce::AudioBuffer<float>& audio, int start)
{
    LoudnessMeter meter;
    meter.prepare (rate);
    meter.process (audio.getReadPointer (0, start), audio.getReadPointer (1, start), audio.getNumSamples() - start);
    return meter.getIntegrated();
}

/** The largest step between two neighbouring samples of a stretch, either channel. */
float largestStep (const juce::AudioBuffer<float>& audio, int start, int end)
{
    auto largest = 0.0f;
    for (int channel = 0; channel < 2; ++channel)
        for (int i = juce::jmax (1, start); i < end; ++i)
            largest = juce::jmax (largest, std::abs (audio.getSample (channel, i) - audio.getSample (channel, i - 1)));
    return largest;
}
} // namespace

TEST_F (ProcessorPlaybackTest, AStreamingPreviewPlaysEachSideAsTheServiceWouldWithoutAClick)
{
    // A loud reference in B and a quiet mix: Spotify turns the one down and raises the other.
    processor.loadReferenceFile (0, files.writeSine ("loud.wav", rate, 30.0, 0.7f));
    for (int attempt = 0; attempt < 2000 && ! processor.getSlot (0).hasTrack; ++attempt)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    ASSERT_TRUE (processor.getSlot (0).hasTrack);
    const auto& spotify = StreamingPlatforms::all()[0];
    const auto track = processor.getTrack (0);

    set (ParameterIds::platform, 1.0f);
    const auto settle = (int) (4.0 * rate);
    const auto measured = (int) (3.0 * rate);

    const auto heardA = playMix (settle + measured);
    const auto mix = processor.getMixReadings();
    const auto expectedMix = mix.integratedLufs + StreamingPlatforms::gainDb (spotify, mix.integratedLufs, mix.truePeakDb);
    EXPECT_NEAR (loudnessOf (heardA, settle), expectedMix, 0.1f) << "the mix at " << mix.integratedLufs;
    EXPECT_GT (expectedMix, mix.integratedLufs + 1.0f) << "a quiet mix is raised";

    set (ParameterIds::refActive, 1.0f);
    const auto heardB = playMix (settle + measured);
    const auto expectedB =
        track->integratedLufs + StreamingPlatforms::gainDb (spotify, track->integratedLufs, track->truePeakDb);
    EXPECT_NEAR (loudnessOf (heardB, settle), expectedB, 0.1f) << "the reference at " << track->integratedLufs;
    EXPECT_NEAR (expectedB, spotify.targetLufs, 1.0e-3f) << "a loud reference is turned down to the target";

    // Off and on again while the mix is heard: the gain glides, so no step is larger than the
    // sine's own at the higher of the two levels.
    set (ParameterIds::refActive, 0.0f);
    playMix (settle);
    set (ParameterIds::platform, 0.0f);
    const auto switchedOff = playMix ((int) rate);
    set (ParameterIds::platform, 1.0f);
    const auto switchedOn = playMix ((int) rate);
    const auto ownStep = largestStep (switchedOn, (int) (0.9 * rate), (int) rate);
    EXPECT_LE (largestStep (switchedOff, 0, (int) rate), ownStep * 1.01f);
    EXPECT_LE (largestStep (switchedOn, 0, (int) rate), ownStep * 1.01f);
}

TEST_F (ProcessorPlaybackTest, OnTheShortTermBasisTheReferenceFollowsASteadyMixThroughItsQuietAndLoudHalves)
{
    // 12 s at 0.05 and 12 s at 0.4, 18 dB apart, around a mix at -20 LUFS: the quiet half
    // needs a raise the true-peak cap still allows.
    constexpr double half = 12.0;
    const auto halves = files.writeWav ("halves.wav", rate, 2, (juce::int64) (2.0 * half * rate),
                                        [] (int, juce::int64 i)
                                        {
                                            const auto amplitude = (double) i < half * rate ? 0.05 : 0.4;
                                            return (float) (amplitude * std::sin (0.1 * (double) i));
                                        });
    processor.loadReferenceFile (0, halves);
    for (int attempt = 0; attempt < 2000 && ! processor.getSlot (0).hasTrack; ++attempt)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    ASSERT_TRUE (processor.getSlot (0).hasTrack);

    set (ParameterIds::matchMode, 0.0f);
    set (ParameterIds::matchBasis, 1.0f);
    set (ParameterIds::refActive, 1.0f);
    const auto heard = playMix ((int) (2.0 * half * rate));
    const auto mixShortTerm = processor.getMixReadings().shortTermLufs;

    // The short-term loudness heard, every 100 ms, against the mix's.
    LoudnessMeter meter;
    meter.prepare (rate);
    const auto hop = (int) (0.1 * rate);
    std::vector<float> offMix;

    for (int start = 0; start + hop <= heard.getNumSamples(); start += hop)
    {
        meter.process (heard.getReadPointer (0, start), heard.getReadPointer (1, start), hop);
        offMix.push_back (meter.getShortTerm() - mixShortTerm);
    }

    // The window's 3 s, the follower's 1 s lag and its 5 dB/s, with room to spare.
    constexpr int settledAfterTenths = 70;
    auto worstQuiet = 0.0f, worstLoud = 0.0f;
    for (int tenth = settledAfterTenths; tenth < 120; ++tenth)
        worstQuiet = juce::jmax (worstQuiet, std::abs (offMix[(size_t) tenth]));
    for (int tenth = 120 + settledAfterTenths; tenth < 240; ++tenth)
        worstLoud = juce::jmax (worstLoud, std::abs (offMix[(size_t) tenth]));

    EXPECT_LE (worstQuiet, 1.0f) << "the quiet half";
    EXPECT_LE (worstLoud, 1.0f) << "the loud half";
    EXPECT_GT (std::abs (offMix[125]), 3.0f) << "right after the change the halves still differ: the gain glides";
}

namespace
{
/** Reproducible white noise in [-0.5, 0.5) for a sample of a channel of a stream. */
float noiseAt (juce::uint64 stream, int channel, juce::int64 index)
{
    auto z = (juce::uint64) index * 0x9E3779B97F4A7C15ull + (juce::uint64) channel * 0xBF58476D1CE4E5B9ull + stream;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    return (float) (z >> 40) / (float) (1ull << 24) - 0.5f;
}
} // namespace

TEST (AbSwitch, KeepsThePowerOfTheSumThroughTheFadeForAnyCorrelation)
{
    struct Case
    {
        const char* what;
        float shared; ///< the correlation of B with the mix
    };

    const Case cases[] = { { "the same noise", 1.0f }, { "independent noise", 0.0f }, { "half shared", 0.5f } };
    constexpr int switchEvery = blockSize * 10, switches = 40, window = 48;
    const auto fadeLength = (int) (0.015 * rate);

    for (const auto& c : cases)
    {
        TestAudioFiles files;
        PlayingTransport transport;
        OrvimolParlexProcessor processor;
        processor.setPlayHead (&transport);
        processor.prepareToPlay (rate, blockSize);
        auto* match = processor.apvts.getParameter (ParameterIds::matchMode);
        match->setValueNotifyingHost (1.0f);

        const auto own = std::sqrt (1.0f - c.shared * c.shared);
        const auto totalSamples = (juce::int64) switchEvery * (switches + 2);
        processor.loadReferenceFile (0, files.writeWav ("b.wav", rate, 2, totalSamples,
                                                        [&] (int channel, juce::int64 i)
                                                        {
                                                            return 0.25f * (c.shared * noiseAt (1, channel, i) +
                                                                            own * noiseAt (2, channel, i));
                                                        },
                                                        32));
        for (int attempt = 0; attempt < 2000 && ! processor.getSlot (0).hasTrack; ++attempt)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
        ASSERT_TRUE (processor.getSlot (0).hasTrack) << c.what;

        // The power of the output around every switch, summed over the switches.
        std::vector<double> power ((size_t) switchEvery, 0.0);
        juce::AudioBuffer<float> block (2, blockSize);
        juce::MidiBuffer midi;
        auto* listenB = processor.apvts.getParameter (ParameterIds::refActive);

        for (juce::int64 start = 0; start < totalSamples - switchEvery; start += blockSize)
        {
            const auto inCycle = (int) (start % switchEvery);
            if (start >= switchEvery && inCycle == 0)
                listenB->setValueNotifyingHost (listenB->getValue() > 0.5f ? 0.0f : 1.0f);

            for (int channel = 0; channel < 2; ++channel)
                for (int i = 0; i < blockSize; ++i)
                    block.setSample (channel, i, 0.25f * noiseAt (1, channel, start + i));

            processor.processBlock (block, midi);

            if (start >= switchEvery)
                for (int channel = 0; channel < 2; ++channel)
                    for (int i = 0; i < blockSize; ++i)
                        power[(size_t) (inCycle + i)] += juce::square ((double) block.getSample (channel, i));
        }

        const auto windowDb = [&] (int first)
        {
            const auto sum = std::accumulate (power.begin() + first, power.begin() + first + window, 0.0);
            return 10.0 * std::log10 (sum);
        };
        const auto endsDb = 0.5 * (windowDb (switchEvery - 4 * window) + windowDb (fadeLength + 2 * window));
        auto worst = 0.0;
        for (int first = 0; first + window <= fadeLength + window; first += window / 2)
            worst = juce::jmax (worst, std::abs (windowDb (first) - endsDb));

        EXPECT_LE (worst, 0.5) << c.what;
        std::cout << c.what << ": largest change of power through the fade " << worst << " dB\n";
    }
}

TEST_F (ProcessorPlaybackTest, TheStateCanBeSavedOnAnotherThreadWhileSlotsChange)
{
    const juce::File songs[] = { constantFile (files, "one", 0.1f, 0.3), constantFile (files, "two", 0.2f, 0.3) };
    std::atomic<bool> changing { true };
    std::vector<juce::String> unexpectedPaths;
    int saves = 0;

    std::thread host (
        [&]
        {
            while (changing.load())
            {
                juce::MemoryBlock state;
                processor.getStateInformation (state);
                ++saves;
                const auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());

                if (xml == nullptr)
                {
                    unexpectedPaths.push_back ("(unreadable state)");
                    continue;
                }

                for (const auto* reference : xml->getChildByName ("PARLEX_REFS")->getChildIterator())
                {
                    const auto path = reference->getStringAttribute ("path");

                    if (path.isNotEmpty() && path != songs[0].getFullPathName() && path != songs[1].getFullPathName())
                        unexpectedPaths.push_back (path);
                }
            }
        });

    for (int change = 0; change < 200; ++change)
    {
        const auto slot = change % 8;
        processor.loadReferenceFile (slot, songs[change % 2]);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);

        if (change % 3 == 0)
            processor.clearSlot (slot);
    }

    changing = false;
    host.join();

    EXPECT_TRUE (unexpectedPaths.empty()) << unexpectedPaths.front();
    EXPECT_GT (saves, 0);
}

namespace
{
/** The largest magnitude over both channels of some samples of a buffer. */
float peakOf (const juce::AudioBuffer<float>& audio, int start, int numSamples)
{
    return juce::jmax (audio.getMagnitude (0, start, numSamples), audio.getMagnitude (1, start, numSamples));
}

/** Runs blocks of the 1 kHz mix at 0.3 and returns what left the plug-in. */
juce::AudioBuffer<float> runSineMix (OrvimolParlexProcessor& processor, int numSamples, juce::int64& phase)
{
    juce::AudioBuffer<float> output (2, numSamples);
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    const auto omega = juce::MathConstants<double>::twoPi * 1000.0 / rate;

    for (int start = 0; start < numSamples; start += blockSize)
    {
        for (int i = 0; i < blockSize; ++i, ++phase)
            for (int channel = 0; channel < 2; ++channel)
                buffer.setSample (channel, i, 0.3f * (float) std::sin (omega * (double) phase));

        processor.processBlock (buffer, midi);
        output.copyFrom (0, start, buffer, 0, 0, blockSize);
        output.copyFrom (1, start, buffer, 1, 0, blockSize);
    }

    return output;
}
} // namespace

TEST_F (ProcessorPlaybackTest, ASlotChangeNeverPassesWhatEitherSongAloneReaches)
{
    struct Case
    {
        const char* name;
        float matchMode, trim;
    };

    processor.loadReferenceFile (0, files.writeSine ("loud.wav", rate, 10.0, 0.9f));
    processor.loadReferenceFile (1, files.writeSine ("quiet.wav", rate, 10.0, 0.1f));

    for (int attempt = 0; attempt < 2000 && ! processor.getSlot (1).hasTrack; ++attempt)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);

    ASSERT_TRUE (processor.getSlot (0).hasTrack && processor.getSlot (1).hasTrack);
    set (ParameterIds::refActive, 1.0f);
    juce::int64 phase = 0;

    for (const auto& c : { Case { "trim +12, match off", 1.0f, 12.0f }, Case { "match on", 0.0f, 0.0f } })
    {
        SCOPED_TRACE (c.name);
        set (ParameterIds::matchMode, c.matchMode);
        set (ParameterIds::trim, c.trim);
        set (ParameterIds::slot, 1.0f);
        const auto loudAlone = runSineMix (processor, blockSize * 100, phase);

        set (ParameterIds::slot, 2.0f);
        const auto afterSwitch = runSineMix (processor, blockSize * 100, phase);

        const auto tail = blockSize * 10;
        const auto loudPeak = peakOf (loudAlone, loudAlone.getNumSamples() - tail, tail);
        const auto quietPeak = peakOf (afterSwitch, afterSwitch.getNumSamples() - tail, tail);
        const auto switchPeak = peakOf (afterSwitch, 0, (int) (rate * 0.03));

        EXPECT_LE (switchPeak, juce::jmax (loudPeak, quietPeak) * 1.01f)
            << "loud alone " << loudPeak << ", quiet alone " << quietPeak;
    }
}

TEST_F (ProcessorPlaybackTest, SideAAsASlotIsDeclickedWhenBsSlotChangesOrBsPositionResets)
{
    // Side A is a slow ramp, so any jump in its read position is a step in the output.
    const auto rampLength = (juce::int64) (rate * 10.0);
    const auto ramp = files.writeWav ("ramp.wav", rate, 2, rampLength,
                                      [=] (int, juce::int64 i) { return 0.5f * (float) i / (float) rampLength; });
    processor.loadReferenceFile (1, ramp);
    loadConstant (0, 0.1f, 0.1f, 10.0);
    loadConstant (2, 0.1f, 0.1f, 10.0);
    set (ParameterIds::sourceA, 2.0f);
    warmUp();

    // The largest step from one output sample to the next, from the last one before the jump on.
    const auto largestStep = [] (float before, const juce::AudioBuffer<float>& after)
    {
        auto largest = std::abs (after.getSample (0, 0) - before);

        for (int i = 1; i < after.getNumSamples(); ++i)
            largest = juce::jmax (largest, std::abs (after.getSample (0, i) - after.getSample (0, i - 1)));

        return largest;
    };

    struct Case
    {
        const char* name;
        std::function<void()> jump;
    };

    const Case cases[] = { { "B slot change", [&] { set (ParameterIds::slot, 3.0f); } },
                           { "B position reset", [&]
                             {
                                 loadConstant (2, 0.2f, 0.2f, 10.0);

                                 while (processor.getSlot (2).isLoading)
                                     juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
                             } } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto before = run (blockSize * 100);
        c.jump();
        const auto output = run (blockSize * 4);

        EXPECT_LT (largestStep (before.getSample (0, before.getNumSamples() - 1), output), 0.005f)
            << "a jump of side A's read position is a step of about 0.05";
    }
}

TEST_F (ProcessorPlaybackTest, ALoopThatStartsBeforeTheSongPlaysAsNoLoop)
{
    loadConstant (0, 0.3f, 0.3f, 4.0);
    set (ParameterIds::loopEnabled, 1.0f);
    set (ParameterIds::refActive, 1.0f);
    processor.setLoopRegion (0, -1.0, 2.0);

    const auto output = run ((int) (rate * 3.0));

    EXPECT_NEAR (processor.getPlayheadSeconds(), 3.0, 0.011) << "the position runs on past the loop end";
    EXPECT_FLOAT_EQ (output.getSample (0, output.getNumSamples() - 1), 0.3f);
}

TEST_F (ProcessorPlaybackTest, SmallRateDriftsThatAddUpStillLeaveTheReferencePlaying)
{
    loadConstant (0, 0.4f, 0.4f);
    set (ParameterIds::refActive, 1.0f);

    for (const auto drifted : { 48000.4, 48000.8 })
    {
        processor.prepareToPlay (drifted, blockSize);

        for (int attempt = 0; attempt < 2000 && (processor.isReloadAllPending() || processor.getSlot (0).isLoading);
             ++attempt)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }

    ASSERT_NE (processor.getTrack (0), nullptr);
    EXPECT_EQ (processor.getTrack (0)->sampleRate, 48000.8);
    const auto output = run (blockSize * 4);
    EXPECT_FLOAT_EQ (output.getSample (0, output.getNumSamples() - 1), 0.4f) << "the reference is heard";
}
TEST_F (ProcessorPlaybackTest, TheOutputPeakIsHeldUntilItIsRead)
{
    warmUp();
    EXPECT_NEAR (processor.takeOutputPeakDb(), 20.0f * std::log10 (0.1f), 1.0e-3f);

    run (blockSize, 0.9f, 0.2f);
    run (blockSize * 3, 0.1f, 0.1f);
    EXPECT_NEAR (processor.takeOutputPeakDb(), 20.0f * std::log10 (0.9f), 1.0e-3f)
        << "a loud block between two reads is not lost";
    EXPECT_NEAR (processor.getPlaybackReadings().outputPeakDb, -20.0f, 1.0e-3f) << "the per-block figure is the last block's";
    EXPECT_EQ (processor.takeOutputPeakDb(), OrvimolParlexProcessor::noLevelDb) << "nothing since the last read";

    set (ParameterIds::bypass, 1.0f);
    run (blockSize, 0.5f, 0.5f);
    EXPECT_NEAR (processor.takeOutputPeakDb(), 20.0f * std::log10 (0.5f), 1.0e-3f) << "in bypass too";
}

namespace
{
/** A host transport that plays from a timeline position it is told. */
class TimelineTransport final : public juce::AudioPlayHead
{
public:
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setIsPlaying (playing);
        if (givesPosition)
            info.setTimeInSamples (timeline);
        return info;
    }

    juce::int64 timeline = 0;
    bool playing = true;
    bool givesPosition = true;
};

/** A song as the host's timeline holds it: noise shaped by a level that moves each bar. */
float songSample (int channel, juce::int64 index)
{
    const auto bar = (float) ((juce::uint64) (index / 96000) * 2654435761ull % 5) / 5.0f;
    return (0.2f + 0.3f * bar) * noiseAt (7, channel, index);
}
} // namespace

TEST (TimelineLock, AVersionFoundInTheMixStaysInStepThroughHostSeeksAndLoopsAndNullsAgainstIt)
{
    TestAudioFiles files;
    TimelineTransport host;
    OrvimolParlexProcessor processor;
    processor.setPlayHead (&host);
    processor.prepareToPlay (rate, blockSize);
    const auto set = [&processor] (const juce::String& id, float value)
    {
        auto* parameter = processor.apvts.getParameter (id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    };
    // The version is the same bounce with 1.5 s more lead-in; both at their own level.
    set (ParameterIds::matchMode, 1.0f);
    const auto shift = (juce::int64) (1.5 * rate);
    processor.loadReferenceFile (0, files.writeWav ("bounce.wav", rate, 2, (juce::int64) (20.0 * rate),
                                                    [shift] (int channel, juce::int64 j)
                                                    { return j < shift ? 0.0f : songSample (channel, j - shift); },
                                                    32));
    for (int attempt = 0; attempt < 2000 && ! processor.getSlot (0).hasTrack; ++attempt)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    ASSERT_TRUE (processor.getSlot (0).hasTrack);

    // Plays the song from a timeline position; returns the output and the mix that went in.
    juce::MidiBuffer midi;
    const auto playFrom = [&] (double seconds, double length)
    {
        host.timeline = (juce::int64) (seconds * rate);
        const auto numSamples = (int) (length * rate);
        std::pair<juce::AudioBuffer<float>, juce::AudioBuffer<float>> heardAndMix { juce::AudioBuffer<float> (2, numSamples),
                                                                                   juce::AudioBuffer<float> (2, numSamples) };
        juce::AudioBuffer<float> block (2, blockSize);

        for (int start = 0; start < numSamples; start += blockSize, host.timeline += blockSize)
        {
            for (int channel = 0; channel < 2; ++channel)
                for (int i = 0; i < blockSize; ++i)
                    block.setSample (channel, i, songSample (channel, host.timeline + i));

            heardAndMix.second.copyFrom (0, start, block, 0, 0, blockSize);
            heardAndMix.second.copyFrom (1, start, block, 1, 0, blockSize);
            processor.processBlock (block, midi);
            heardAndMix.first.copyFrom (0, start, block, 0, 0, blockSize);
            heardAndMix.first.copyFrom (1, start, block, 1, 0, blockSize);
        }

        return heardAndMix;
    };

    playFrom (2.0, 4.0);
    EXPECT_TRUE (processor.getPlaybackReadings().hostGivesTimeline);

    // The engineer stops the DAW, then locks: what was played before the stop still counts.
    host.playing = false;
    juce::AudioBuffer<float> stopped (2, blockSize);
    for (int b = 0; b < 40; ++b)
    {
        stopped.clear();
        processor.processBlock (stopped, midi);
    }
    host.playing = true;
    const auto outcome = processor.lockSlotToMix (0);
    ASSERT_EQ (outcome.result.kind, VersionOffset::Result::Kind::found);
    EXPECT_EQ (outcome.offsetSeconds, 1.5) << "to the sample";
    EXPECT_EQ (processor.getTimelineOffset (0), std::optional<double> (1.5));

    // Heard as B, the version is the mix itself wherever the host goes: a seek ahead, a loop back.
    set (ParameterIds::refActive, 1.0f);
    playFrom (6.0, 0.5);
    for (const auto& [what, from] : { std::pair { "going on", 6.5 }, { "after a seek", 12.0 }, { "after a loop", 3.0 } })
    {
        const auto [heard, mix] = playFrom (from, 1.0);
        auto product = 0.0, heardEnergy = 0.0, mixEnergy = 0.0;
        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < heard.getNumSamples(); ++i)
            {
                product += (double) heard.getSample (channel, i) * mix.getSample (channel, i);
                heardEnergy += juce::square ((double) heard.getSample (channel, i));
                mixEnergy += juce::square ((double) mix.getSample (channel, i));
            }
        EXPECT_GT (product / std::sqrt (heardEnergy * mixEnergy), 0.9999) << what;
        EXPECT_TRUE (processor.getPlaybackReadings().followingTimeline) << what;
    }

    // Null listening: the mix minus its locked twin leaves nothing.
    set (ParameterIds::nullListen, 1.0f);
    playFrom (8.0, 0.1);
    const auto [nulled, mix] = playFrom (8.1, 1.0);
    EXPECT_LT (juce::Decibels::gainToDecibels (peakOf (nulled, 0, nulled.getNumSamples()), -200.0f), -90.0f);
    EXPECT_LT (processor.getPlaybackReadings().residualDb, -90.0f);
    EXPECT_GT (peakOf (mix, 0, mix.getNumSamples()), 0.1f);

    // A host that gives no position leaves the version on its own clock, and says so.
    set (ParameterIds::nullListen, 0.0f);
    host.givesPosition = false;
    const auto before = processor.getPlaybackReadings().playheadSamples;
    playFrom (15.0, 0.5);
    EXPECT_TRUE (processor.getPlaybackReadings().timelineMissing);
    EXPECT_FALSE (processor.getPlaybackReadings().followingTimeline);
    EXPECT_FALSE (processor.getPlaybackReadings().hostGivesTimeline) << "nothing to lock to";
    EXPECT_EQ (processor.getPlaybackReadings().playheadSamples, before + (juce::int64) (0.5 * rate)) << "it plays on from where it was";

    // With the host stopped where it is, PLAY runs the version on from there, block after block.
    host.givesPosition = true;
    host.playing = false;
    host.timeline = (juce::int64) (4.0 * rate);
    processor.toggleFreePlay();
    juce::AudioBuffer<float> block (2, blockSize);
    for (int b = 0; b < 50; ++b)
    {
        block.clear();
        processor.processBlock (block, midi);
    }
    EXPECT_TRUE (processor.getPlaybackReadings().referencePlaying);
    EXPECT_FALSE (processor.getPlaybackReadings().followingTimeline);
    EXPECT_FALSE (processor.getPlaybackReadings().timelineMissing);
    const auto afterStop = processor.getPlaybackReadings().playheadSamples;
    processor.processBlock (block, midi);
    EXPECT_EQ (processor.getPlaybackReadings().playheadSamples, afterStop + blockSize) << "not held on one block";
}

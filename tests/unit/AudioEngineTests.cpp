#include "analysis/MixAnalysis.h"
#include "engine/AudioEngine.h"
#include "support/AllocationCounter.h"
#include "support/TestAudioFiles.h"

#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace
{
constexpr double rate = 48000.0;
// One block is 10 ms at this rate, so the block counts in the tests read as time: 4 blocks are 40
// ms, 100 blocks are one second.
constexpr int blockSize = 480;

/** A 997 Hz sine of the given amplitude and phase, on both channels. */
std::function<float (int, juce::int64)> sineOf (float amplitude, double phase = 0.0)
{
    return [amplitude, phase] (int, juce::int64 i)
    { return amplitude * (float) std::sin (juce::MathConstants<double>::twoPi * 997.0 * (double) i / rate + phase); };
}

double rmsOf (const juce::AudioBuffer<float>& audio, int start, int length)
{
    return std::sqrt (0.5 * (std::pow (audio.getRMSLevel (0, start, length), 2.0)
                             + std::pow (audio.getRMSLevel (1, start, length), 2.0)));
}

/** The engine as the block callback drives it: real files in a slot bank, the host's mix
    measured first, then one AudioEngine::process per block. */
class AudioEngineTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        mixAnalysis.prepare (rate, 4096);
        engine.prepare (rate, 4096);
        block.hostPlaying = true;
    }

    void load (int slot, const juce::String& name, double seconds, const std::function<float (int, juce::int64)>& sample)
    {
        bank.loadReferenceFile (slot, files.writeWav (name, rate, 2, (juce::int64) (rate * seconds), sample));

        for (int attempt = 0; attempt < 2000 && ! bank.getSlot (slot).hasTrack; ++attempt)
        {
            bank.handlePendingWork();
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
        }

        ASSERT_TRUE (bank.getSlot (slot).hasTrack);
    }

    /** Plays numSamples of the mix (a 997 Hz sine at mixAmplitude, going on from the last
        call) in blocks; returns what the engine put out. */
    juce::AudioBuffer<float> play (int numSamples, int samplesPerBlock = blockSize)
    {
        juce::AudioBuffer<float> output (2, numSamples);
        const auto mix = sineOf (mixAmplitude);

        for (int start = 0; start < numSamples; start += samplesPerBlock)
        {
            const auto count = juce::jmin (samplesPerBlock, numSamples - start);
            juce::AudioBuffer<float> buffer (2, count);

            for (int i = 0; i < count; ++i)
                for (int channel = 0; channel < 2; ++channel)
                    buffer.setSample (channel, i, mix (channel, mixSample + i));

            mixSample += count;
            processBlock (buffer);
            output.copyFrom (0, start, buffer, 0, 0, count);
            output.copyFrom (1, start, buffer, 1, 0, count);
        }

        return output;
    }

    /** What the block callback does with a host's block once it has cleaned it. */
    void processBlock (juce::AudioBuffer<float>& buffer)
    {
        const auto peak = mixAnalysis.process (buffer.getReadPointer (0), buffer.getReadPointer (1), buffer.getNumSamples());
        const ReferenceSlotBank::ScopedTrackAccess tracks (bank);
        engine.process (buffer, block, mixAnalysis.getAudioThreadReadings(), peak, tracks);

        if (engine.hasReachedTheEnd())
            block.freePlay = false;
    }

    TestAudioFiles files;
    SlotPlaybackState playback;
    ReferenceSlotBank bank { playback, [] { return rate; }, [] {} };
    MixAnalysis mixAnalysis;
    AudioEngine engine { playback };
    AudioEngine::Block block;
    float mixAmplitude = 0.1f;
    // Position of the next sample of the sine across playMix calls. It starts at 0 for each test,
    // as every test gets a new fixture.
    juce::int64 mixSample = 0;
};
} // namespace

TEST_F (AudioEngineTest, BypassPassesTheMixBitExactWhateverIsChosen)
{
    load (0, "b.wav", 2.0, sineOf (0.3f));
    play (blockSize * 8);

    block.parameters.bypass = true;
    block.parameters.listenB = true;
    block.parameters.monitor = 2;
    block.parameters.band = 3;
    block.parameters.outputTrimDb = -24.0f;

    const auto before = mixSample;
    const auto output = play (blockSize * 4, 512);
    const auto mix = sineOf (mixAmplitude);

    for (int i = 0; i < output.getNumSamples(); ++i)
        for (int channel = 0; channel < 2; ++channel)
            ASSERT_EQ (output.getSample (channel, i), mix (channel, before + i)) << "sample " << i;

    EXPECT_FALSE (engine.getPlaybackReadings().referencePlaying);
}

TEST_F (AudioEngineTest, BIsHeardAtTheMixLoudnessAfterA15msFade)
{
    // B is a song 9.5 dB louder than the mix, a quarter of a cycle out of its phase; the
    // match is on, as it is by default.
    load (0, "b.wav", 10.0, sineOf (0.3f, juce::MathConstants<double>::halfPi));
    const auto mixLevel = rmsOf (play ((int) rate * 3), (int) rate, (int) rate * 2);

    block.parameters.listenB = true;
    const auto output = play ((int) rate);
    const auto readings = engine.getPlaybackReadings();

    EXPECT_TRUE (readings.referencePlaying);
    EXPECT_TRUE (readings.matchHasTarget);
    EXPECT_NEAR (readings.gainDbB, 20.0f * std::log10 (0.1f / 0.3f), 0.2f);
    EXPECT_NEAR (juce::Decibels::gainToDecibels (rmsOf (output, (int) (0.5 * rate), (int) (0.5 * rate)) / mixLevel), 0.0,
                 0.2)
        << "as loud as the mix once the gain has settled";

    // The blend is done 15 ms in: what plays from there is B at its gain, not the mix.
    const auto mix = sineOf (mixAmplitude);
    const auto fadeEnd = (int) (0.016 * rate);
    const auto start = mixSample - (juce::int64) rate;
    auto differsFromTheMix = false;

    for (int i = fadeEnd; i < fadeEnd + 480; ++i)
        differsFromTheMix = differsFromTheMix || std::abs (output.getSample (0, i) - mix (0, start + i)) > 1.0e-3f;

    EXPECT_TRUE (differsFromTheMix) << "B's song is out of phase with the mix";
}

TEST_F (AudioEngineTest, ASeekShowsAtOnceAndTheNextBlockPlaysOnFromIt)
{
    load (0, "b.wav", 10.0, sineOf (0.3f));
    block.parameters.listenB = true;
    play (blockSize * 10);

    engine.requestSeek ((juce::int64) (4.0 * rate));
    EXPECT_EQ (engine.getPlaybackReadings().playheadSamples, (juce::int64) (4.0 * rate)) << "before any block";

    play (blockSize);
    EXPECT_EQ (engine.getPlaybackReadings().playheadSamples, (juce::int64) (4.0 * rate) + blockSize);

    engine.requestSeek (-100);
    play (blockSize);
    EXPECT_EQ (engine.getPlaybackReadings().playheadSamples, blockSize) << "a seek before the start is to the start";
}

TEST_F (AudioEngineTest, TheReferenceRunsWithTheHostOrThePlayButtonOnly)
{
    load (0, "b.wav", 10.0, sineOf (0.3f));
    block.parameters.listenB = true;

    struct Case
    {
        const char* name;
        bool hostPlaying, followHost, freePlay, moves;
    };

    for (const auto& c : { Case { "host plays", true, true, false, true }, Case { "host stopped", false, true, false, false },
                           Case { "host plays, HOST SYNC off", true, false, false, false },
                           Case { "PLAY with the host stopped", false, true, true, true },
                           Case { "PLAY, HOST SYNC off", true, false, true, true } })
    {
        block.hostPlaying = c.hostPlaying;
        block.parameters.followHost = c.followHost;
        block.freePlay = c.freePlay;
        const auto before = engine.getPlaybackReadings().playheadSamples;
        play (blockSize * 4);
        const auto after = engine.getPlaybackReadings().playheadSamples;

        EXPECT_EQ (after - before, c.moves ? blockSize * 4 : 0) << c.name;
        EXPECT_EQ (engine.getPlaybackReadings().referencePlaying, c.moves) << c.name;
    }
}

TEST_F (AudioEngineTest, ASongWithoutALoopEndsAndOneWithALoopWrapsForever)
{
    load (0, "b.wav", 0.5, sineOf (0.3f));
    block.parameters.listenB = true;
    block.hostPlaying = false;
    block.freePlay = true;

    play ((int) rate);
    EXPECT_FALSE (block.freePlay) << "free play stopped at the song's end";
    EXPECT_FALSE (engine.getPlaybackReadings().referencePlaying);

    engine.requestSeek (0);
    block.freePlay = true;
    block.parameters.loopEnabled = true;
    play (100000);
    EXPECT_TRUE (block.freePlay);
    EXPECT_TRUE (engine.getPlaybackReadings().referencePlaying);
    EXPECT_EQ (engine.getPlaybackReadings().playheadSamples, 100000 % (juce::int64) (0.5 * rate));
}

TEST_F (AudioEngineTest, AnOfflineRenderHearsTheMixAsItIs)
{
    load (0, "b.wav", 2.0, sineOf (0.3f));
    play (blockSize * 8);

    block.offline = true;
    block.parameters.listenB = true;
    block.parameters.sourceA = 0;
    block.parameters.platform = 1;
    const auto before = mixSample;
    const auto output = play (blockSize * 8);
    const auto mix = sineOf (mixAmplitude);

    for (int i = 0; i < output.getNumSamples(); ++i)
        ASSERT_EQ (output.getSample (0, i), mix (0, before + i)) << "sample " << i;

    EXPECT_FALSE (engine.getPlaybackReadings().referencePlaying);
}

TEST_F (AudioEngineTest, ProcessAllocatesNothingInAnyModeOrBlockSize)
{
    if (! ScopedAllocationCounter::countsAllocations)
        GTEST_SKIP() << "ThreadSanitizer's runtime owns operator new: no allocation can be counted here";

    load (0, "b.wav", 2.0, sineOf (0.3f));
    load (1, "a.wav", 2.0, sineOf (0.2f));
    block.parameters.loopEnabled = true;

    struct Mode
    {
        bool listenB;
        int sourceA, monitor, band;
        bool nullListen, shortTerm;
        int platform;
        bool tonalMatch;
    };

    const Mode modes[] = { { false, -1, 0, 0, false, false, 0, true }, { true, -1, 1, 2, false, true, 0, false },
                           { true, 1, 2, 3, true, false, 0, true },  { false, 1, 0, 1, false, true, 2, false },
                           { true, -1, 0, 0, true, false, 6, true } };

    // A match curve to glide to and from, as the message thread hands one over.
    MatchEqualiser::Design design;
    design.bandGainsDb.fill (0.0f);
    design.bandGainsDb[4] = 6.0f;
    design.bandGainsDb[20] = -4.0f;
    design.makeupDb = -1.0f;
    engine.getMatchEqualiser().setDesign (design);

    for (const auto samplesPerBlock : { 1, 17, 480, 4096 })
    {
        for (const auto& mode : modes)
        {
            block.parameters.listenB = mode.listenB;
            block.parameters.sourceA = mode.sourceA;
            block.parameters.monitor = mode.monitor;
            block.parameters.band = mode.band;
            block.parameters.nullListen = mode.nullListen;
            block.parameters.shortTermMatch = mode.shortTerm;
            block.parameters.platform = mode.platform;
            block.parameters.tonalMatch = mode.tonalMatch;
            engine.requestSeek (4800);

            juce::AudioBuffer<float> buffer (2, samplesPerBlock);
            const ScopedAllocationCounter allocations;

            for (int count = 0; count < juce::jmax (4, 24000 / samplesPerBlock); ++count)
            {
                buffer.clear();
                buffer.setSample (0, 0, 0.5f);
                processBlock (buffer);
            }

            EXPECT_EQ (allocations.getCount(), 0) << "blocks of " << samplesPerBlock << ", mode " << (&mode - modes);
            EXPECT_TRUE (engine.getPlaybackReadings().referencePlaying);
        }
    }
}

#include "analysis/SectionAlignment.h"
#include "analysis/ThirdOctaveAnalyser.h"
#include "core/OrvimolParlexProcessor.h"
#include "support/MixAnalysisCatchUp.h"
#include "support/TestAudioFiles.h"
#include "ui/ParlexMessages.h"

#include <gtest/gtest.h>

namespace
{
constexpr double rate = 48000.0;

/** Frames whose levels move at random, so that every stretch looks different. */
std::vector<float> randomFrames (int count, juce::int64 seed)
{
    juce::Random random (seed);
    std::vector<float> frames ((size_t) (count * numSpectrumBands));

    for (auto& level : frames)
        level = -60.0f + 40.0f * random.nextFloat();

    return frames;
}

/** A reference whose spectrum changes every 100 ms: noise through a few resonances whose
    levels are drawn at random. Written as a WAV file. */
juce::File writeChangingReference (const TestAudioFiles& files, double seconds)
{
    juce::Random random (42);
    // One set of gains per 100 ms, plus a spare that keeps the index in range when the length is
    // not a whole number of segments: 30 s gives 301 sets, of which 0 to 299 are read.
    const auto numSegments = (int) (seconds * 10.0) + 1;
    std::vector<std::array<float, 4>> gains ((size_t) numSegments);

    for (auto& segment : gains)
        for (auto& gain : segment)
            gain = random.nextFloat();

    const double frequencies[] = { 120.0, 700.0, 2500.0, 9000.0 };

    return files.writeWav ("changing.wav", rate, 2, (juce::int64) (seconds * rate),
                           [&] (int, juce::int64 i)
                           {
                               const auto& segment = gains[(size_t) (i / 4800)];
                               auto x = 0.0;
                               for (size_t k = 0; k < 4; ++k)
                                   x += segment[k] * std::sin (juce::MathConstants<double>::twoPi * frequencies[k] *
                                                               (double) i / rate);
                               return (float) (0.15 * x);
                           });
}

class AlignmentTest : public ::testing::Test
{
protected:
    void SetUp() override { processor.prepareToPlay (sessionRate(), 512); }

    /** The session's rate; the reference files are written at 48 kHz whatever it is. */
    virtual double sessionRate() const { return rate; }

    /** Samples between spectrum frames at the session's rate. */
    int hop() const { return ThirdOctaveAnalyser::hopSizeFor (sessionRate()); }

    /** Mix samples that make exactly numFrames analysis frames. */
    int samplesForFrames (int numFrames) const { return 2 * hop() + (numFrames - 1) * hop(); }

    /** Runs the search as the window's button does, once the window has seen what was
        played: whether it jumped, and its message. */
    bool align (juce::String& message)
    {
        EXPECT_TRUE (waitForMixAnalysis (processor));
        const auto outcome = processor.alignSectionToMix();
        message = ParlexMessages::alignment (outcome);
        return outcome.kind == SectionAlignment::Outcome::Kind::jumped;
    }

    void loadReference (const juce::File& file)
    {
        processor.loadReferenceFile (0, file);
        // Waiting runs the message loop instead of sleeping, so that messages posted while the
        // file loads are still delivered. 4000 turns of 5 ms allow about 20 s.
        for (int attempt = 0; attempt < 4000 && ! processor.getSlot (0).hasTrack; ++attempt)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
        ASSERT_TRUE (processor.getSlot (0).hasTrack);
    }

    /** Plays samples of the loaded reference (from sample start, scaled) as the host mix. */
    void playReferenceAsMix (juce::int64 start, int numSamples, float gain = 1.0f)
    {
        const auto track = processor.getTrack (0);
        juce::AudioBuffer<float> block (2, 512);
        juce::MidiBuffer midi;

        for (int done = 0; done < numSamples; done += 512)
        {
            const auto n = juce::jmin (512, numSamples - done);
            block.setSize (2, n, false, false, true);

            for (int channel = 0; channel < 2; ++channel)
            {
                block.copyFrom (channel, 0, track->audio, channel, (int) start + done, n);
                block.applyGain (channel, 0, n, gain);
            }

            processor.processBlock (block, midi);
            EXPECT_TRUE (pace.played (n));
        }
    }

    void playSilence (int numSamples)
    {
        juce::AudioBuffer<float> block (2, 512);
        juce::MidiBuffer midi;

        for (int done = 0; done < numSamples; done += 512)
        {
            block.clear();
            processor.processBlock (block, midi);
            EXPECT_TRUE (pace.played (512));
        }
    }

    TestAudioFiles files;
    OrvimolParlexProcessor processor;
    MixAnalysisPace pace { processor };
};

class AlignmentAtRates : public AlignmentTest, public ::testing::WithParamInterface<double>
{
protected:
    double sessionRate() const override { return GetParam(); }
};
} // namespace

TEST (SectionAlignment, FindsAPlantedStretchAtAnyLevelWithHighConfidence)
{
    const auto reference = randomFrames (400, 1);

    for (const auto levelOffset : { 0.0f, -10.0f })
    {
        // Copies reference frames 150 to 245. The levels are random, so only offset 150 fits them
        // exactly.
        std::vector<float> mix (reference.begin() + 150 * numSpectrumBands, reference.begin() + 246 * numSpectrumBands);
        for (auto& level : mix)
            level += levelOffset;

        const auto match = SectionAlignment::findBestStretch (reference.data(), 400, mix.data(), 96);
        EXPECT_EQ (match.offset, 150) << levelOffset;
        EXPECT_EQ (SectionAlignment::confidenceOf (match), SectionAlignment::Confidence::high) << levelOffset;
    }
}

TEST (SectionAlignment, EqualScoresChooseTheEarliestOffsetWithLowConfidence)
{
    std::vector<float> constant (200 * numSpectrumBands, -30.0f);
    const auto mix = randomFrames (48, 2);

    // All stretches of a constant reference are alike, so offsets 0 to 152 tie and the best score
    // equals the mean. A tie must give the first offset, and a best score with no lead over the
    // mean gives low confidence.
    const auto match = SectionAlignment::findBestStretch (constant.data(), 200, mix.data(), 48);
    EXPECT_EQ (match.offset, 0);
    EXPECT_NEAR (match.bestScore, match.meanScore, 1.0e-9 * match.meanScore);
    EXPECT_EQ (SectionAlignment::confidenceOf (match), SectionAlignment::Confidence::low);
}

TEST (SectionAlignment, TheFloorHidesDifferencesBelowMinus90dB)
{
    // With the floor, all these levels count as -90 dB, so offsets 0 to 10 score 0 and the first
    // wins. Without it, offset 10, which is -120 dB throughout, would fit the flat mix better than
    // offset 0, which holds both -90 and -120 dB.
    std::vector<float> reference (60 * numSpectrumBands, -90.0f);
    std::fill (reference.begin() + 10 * numSpectrumBands, reference.end(), -120.0f);
    std::vector<float> mix (50 * numSpectrumBands, -200.0f);

    const auto match = SectionAlignment::findBestStretch (reference.data(), 60, mix.data(), 50);
    EXPECT_EQ (match.offset, 0);
    EXPECT_DOUBLE_EQ (match.bestScore, 0.0);
}

TEST_F (AlignmentTest, NeedsAReferenceOfAtLeastFiftyFrames)
{
    juce::String message;
    EXPECT_FALSE (align (message));
    EXPECT_EQ (message, juce::String::fromUTF8 ("Cargá una referencia (de al menos unos segundos) en el slot B."));

    // 3 s make 1 + (144000 - 8192) / 4096 = 34 frames, so a short reference gets the same message
    // as an empty slot.
    loadReference (files.writeSine ("short.wav", rate, 3.0));
    ASSERT_LT (processor.getTrack (0)->frameCount, 50);
    message = {};
    EXPECT_FALSE (align (message));
    EXPECT_EQ (message, juce::String::fromUTF8 ("Cargá una referencia (de al menos unos segundos) en el slot B."));
}

TEST_F (AlignmentTest, NeedsFiveSecondsOfMostlyAudibleMix)
{
    loadReference (writeChangingReference (files, 30.0));
    const auto tooLittle = juce::String::fromUTF8 ("Dejá sonar la mezcla unos 5 segundos y volvé a apretar.");
    juce::String message;

    playReferenceAsMix (0, (int) (3.0 * rate));
    EXPECT_FALSE (align (message));
    EXPECT_EQ (message, tooLittle) << "3 s of mix";

    // The mix is now 75 frames long, about 6.5 s, but 39 of them hold nothing but silence. This
    // refusal therefore comes from the silent share, not from the length.
    playSilence (samplesForFrames (40));
    EXPECT_FALSE (align (message));
    EXPECT_EQ (message, tooLittle) << "more than a quarter silent";
    EXPECT_EQ (processor.getPlayheadSeconds(), 0.0) << "no jump";
}

TEST_F (AlignmentTest, AReferenceShorterThanTheMixStretchIsRefused)
{
    loadReference (writeChangingReference (files, 6.0));
    ASSERT_GE (processor.getTrack (0)->frameCount, 50);

    // One pass makes 57 frames, fewer than the 69 of a 6 s reference; the second brings the mix to
    // 116. A single pass of 10 s would read past the end of the track.
    playReferenceAsMix (0, (int) (5.0 * rate));
    playReferenceAsMix (0, (int) (5.0 * rate));

    juce::String message;
    EXPECT_FALSE (align (message));
    EXPECT_EQ (message, juce::String::fromUTF8 ("La referencia es más corta que el tramo de la mezcla."));
}

TEST_P (AlignmentAtRates, JumpsToTheEndOfAStretchPlayedFromTheReference)
{
    loadReference (writeChangingReference (files, 40.0));

    struct Case
    {
        int startFrame;
        float gain;
        const char* expected;
    };

    // 100 mix frames starting at reference frame 10 end at frame 110: 110 * 4096 / 48000 = 9.39 s.
    for (const auto& c : { Case { 10, 1.0f, "Salté a 0:09 (coincidencia alta)" },
                           Case { 200, 0.316f, "Salté a 0:25 (coincidencia alta)" } })
    {
        playReferenceAsMix ((juce::int64) c.startFrame * hop(), samplesForFrames (100), c.gain);

        juce::String message;
        EXPECT_TRUE (align (message));
        EXPECT_EQ (message, juce::String::fromUTF8 (c.expected));

        const auto expectedSeconds = (c.startFrame + 100) * hop() / sessionRate();
        EXPECT_NEAR (processor.getPlayheadSeconds(), expectedSeconds, hop() / sessionRate()) << "within one frame";
        processor.prepareToPlay (sessionRate(), 512);
    }
}

// A frame spans the same time at every rate, so the same stretch is found at the same place.
INSTANTIATE_TEST_SUITE_P (SessionRates, AlignmentAtRates, ::testing::Values (48000.0, 96000.0, 192000.0),
                          [] (const auto& testCase) { return "At" + std::to_string ((int) testCase.param) + "Hz"; });

TEST_F (AlignmentTest, OnlyTheLast96OfMoreThan128FramesCount)
{
    loadReference (writeChangingReference (files, 40.0));

    playReferenceAsMix (300 * hop(), samplesForFrames (60));
    playReferenceAsMix (50 * hop(), samplesForFrames (140));

    std::vector<float> frames;
    ASSERT_TRUE (waitForMixAnalysis (processor));
    EXPECT_EQ (processor.copyRecentMixFrames (frames, 200), MixAnalysis::historyFrames);

    juce::String message;
    EXPECT_TRUE (align (message));
    EXPECT_NEAR (processor.getPlayheadSeconds(), (50 + 140) * hop() / rate, hop() / rate);
}

#include "analysis/VersionOffset.h"
#include "references/ReferenceTrack.h"
#include "support/TestAudioFiles.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
constexpr double rate = 48000.0;

/** A song-like signal: low-passed noise whose level moves from bar to bar, under two tones.
    The seed makes each song different. */
float songAt (juce::uint64 seed, int channel, juce::int64 index)
{
    // The noise is a hash of the index, so any stretch can be made without making the rest.
    const auto noise = [seed, channel] (juce::int64 i)
    {
        auto z = (juce::uint64) i * 0x9E3779B97F4A7C15ull + (juce::uint64) channel * 0xBF58476D1CE4E5B9ull + seed;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return (float) ((z ^ (z >> 31)) >> 40) / (float) (1ull << 24) - 0.5f;
    };

    auto lowPassed = 0.0f;
    for (int k = 0; k < 4; ++k)
        lowPassed += noise (index - k);

    const auto t = (double) index / rate;
    const auto bar = (double) ((juce::uint64) (t / 2.0) * 2654435761ull % 7) / 7.0;
    const auto tone = 0.2 * std::sin (juce::MathConstants<double>::twoPi * (220.0 + 30.0 * (double) (seed % 5)) * t);
    return (float) ((0.3 + 0.5 * bar) * 0.25 * lowPassed + tone);
}

/** A file as the plug-in loads it for a processor at 48 kHz. */
std::shared_ptr<ReferenceTrack> load (const juce::File& file)
{
    auto error = LoadError::none;
    return ReferenceTrack::load (file, rate, error, [] { return false; });
}

VersionOffset::Song songOf (const ReferenceTrack& track)
{
    return { track.audio.getReadPointer (0), track.audio.getReadPointer (1), track.audio.getNumSamples() };
}

/** Runs a program from Debian on a file, with its arguments as given (no shell). */
bool runTool (const juce::StringArray& command)
{
    juce::ChildProcess process;
    return process.start (command) && process.waitForProcessToFinish (60000) && process.getExitCode() == 0;
}

class VersionOffsetTest : public ::testing::Test
{
protected:
    /** 10 s of song 1 from 5 s, as the mix the plug-in kept. */
    std::vector<float> mix() const
    {
        std::vector<float> out ((size_t) (10.0 * rate));
        for (size_t i = 0; i < out.size(); ++i)
            out[i] = 0.5f * (songAt (1, 0, (juce::int64) i + mixStart) + songAt (1, 1, (juce::int64) i + mixStart));
        return out;
    }

    /** Song seed as a file whose sample j is the song's sample j - shift, times gain. */
    juce::File version (const juce::String& name, juce::uint64 seed, juce::int64 shift, float gain = 1.0f) const
    {
        return files.writeWav (name, rate, 2, (juce::int64) (20.0 * rate),
                               [=] (int channel, juce::int64 j)
                               { return j < shift ? 0.0f : gain * songAt (seed, channel, j - shift); },
                               32);
    }

    const juce::int64 mixStart = (juce::int64) (5.0 * rate);
    TestAudioFiles files;
};
} // namespace

TEST_F (VersionOffsetTest, FindsAVersionOfTheMixToAFractionOfASampleWhateverItsShiftLevelPolarityRateOrEncoding)
{
    struct Case
    {
        const char* what;
        double shiftSeconds;
        float gain;
        const char* process; ///< "", "44k", "44k+15", "mp3", "eq"
        double toleranceSamples;
    };

    // A version at 44.1 kHz moved by 15 of its own samples lies 16.33 samples of the mix later.
    constexpr auto fifteenAt44k = 15.0 * rate / 44100.0;

    const Case cases[] = {
        { "in step", 0.0, 1.0f, "", 0.0 },
        { "5 s later", 5.0, 1.0f, "", 0.0 },
        { "4.3 s earlier", -4.3, 1.0f, "", 0.0 },
        { "1.2345 s later and 3 dB louder", 1.2345, 1.4125f, "", 0.0 },
        { "1 s later and upside down", 1.0, -1.0f, "", 0.0 },
        { "2 s later at 44.1 kHz", 2.0, 1.0f, "44k", 0.01 },
        { "2 s and 15 samples of 44.1 kHz later", 2.0, 1.0f, "44k+15", 0.01 },
        { "0.75 s earlier through MP3 at 128 kbit/s", -0.75, 1.0f, "mp3", 1.0 },
        // An analogue-style EQ delays what it shapes (a 3 kHz low-pass by about 0.1 ms), so
        // its version lines up a few samples later.
        { "3.1 s later with its top cut by an EQ", 3.1, 1.0f, "eq", 8.0 },
    };

    const auto mixed = mix();

    for (const auto& c : cases)
    {
        const auto shift = (juce::int64) std::llround (c.shiftSeconds * rate);
        auto file = version ("version.wav", 1, shift, c.gain);
        const auto folder = files.getFolder().getFullPathName();
        const juce::String process (c.process);
        auto expectedLag = (double) (mixStart + shift);

        if (process.startsWith ("44k"))
        {
            // The rate effect first, so that the padding counts samples at 44.1 kHz.
            juce::StringArray command { "sox", file.getFullPathName(), "-b", "24", folder + "/version-44k.wav", "rate", "44100" };
            if (process == "44k+15")
            {
                command.addArray ({ "pad", "15s" });
                expectedLag += fifteenAt44k;
            }
            ASSERT_TRUE (runTool (command));
            file = files.getFolder().getChildFile ("version-44k.wav");
        }
        else if (process == "mp3")
        {
            ASSERT_TRUE (runTool ({ "lame", "--quiet", "-b", "128", file.getFullPathName(), folder + "/version.mp3" }));
            file = files.getFolder().getChildFile ("version.mp3");
        }
        else if (process == "eq")
        {
            ASSERT_TRUE (runTool ({ "sox", file.getFullPathName(), folder + "/version-eq.wav", "lowpass", "3000",
                                    "bass", "+6" }));
            file = files.getFolder().getChildFile ("version-eq.wav");
        }

        const auto reference = load (file);
        ASSERT_NE (reference, nullptr) << c.what;

        const auto result = VersionOffset::find (mixed, songOf (*reference), rate);
        ASSERT_EQ (result.kind, VersionOffset::Result::Kind::found) << c.what << ": correlation " << result.correlation;
        const auto found = (double) result.lag + result.fraction;
        EXPECT_LE (std::abs (found - expectedLag), c.toleranceSamples) << c.what << ": found " << found;
        EXPECT_GE (result.fraction, 0.0) << c.what;
        EXPECT_LT (result.fraction, 1.0) << c.what;
        EXPECT_EQ (result.inverted, c.gain < 0.0f) << c.what;
        std::cout << c.what << ": " << found - expectedLag << " samples from the truth, correlation "
                  << result.correlation << "\n";
    }
}

TEST_F (VersionOffsetTest, AMixHeardOnlyInsideARepeatedChorusIsRefusedAndOneThatReachesTheVerseLocks)
{
    // The song as arranged: its 10 s to 18 s chorus is copied again right after it.
    const auto arranged = [] (int channel, juce::int64 j)
    {
        const auto chorusEnd = (juce::int64) (18.0 * rate), chorusLength = (juce::int64) (8.0 * rate);
        return songAt (1, channel, j < chorusEnd ? j : j - chorusLength);
    };
    const auto mixOf = [&] (double fromSeconds, double seconds)
    {
        std::vector<float> out ((size_t) (seconds * rate));
        const auto from = (juce::int64) (fromSeconds * rate);
        for (size_t i = 0; i < out.size(); ++i)
            out[i] = 0.5f * (arranged (0, from + (juce::int64) i) + arranged (1, from + (juce::int64) i));
        return out;
    };

    const auto version = load (files.writeWav ("arranged.wav", rate, 2, (juce::int64) (30.0 * rate), arranged, 32));
    ASSERT_NE (version, nullptr);

    // 12 s to 17 s lies in both choruses.
    const auto inChorus = VersionOffset::find (mixOf (12.0, 5.0), songOf (*version), rate);
    EXPECT_EQ (inChorus.kind, VersionOffset::Result::Kind::ambiguous) << "correlation " << inChorus.correlation;

    // 6 s to 16 s starts in the verse, which is there once.
    const auto fromVerse = VersionOffset::find (mixOf (6.0, 10.0), songOf (*version), rate);
    ASSERT_EQ (fromVerse.kind, VersionOffset::Result::Kind::found);
    EXPECT_EQ (fromVerse.lag, (long long) (6.0 * rate));
    EXPECT_EQ (fromVerse.fraction, 0.0);
}

TEST_F (VersionOffsetTest, TwoSecondsOfMixFindAVersionAtAnotherRateThatStartsWithDitheredSilence)
{
    // Resampled and written at 24 bits, the version's silent start is dither: a stretch far
    // quieter than the song, which must not read as the place of the mix.
    const auto shift = (juce::int64) (1.5 * rate);
    const auto file = version ("version.wav", 1, shift);
    const auto folder = files.getFolder().getFullPathName();
    ASSERT_TRUE (runTool ({ "sox", file.getFullPathName(), "-b", "24", folder + "/version-44k.wav", "rate", "44100" }));
    const auto reference = load (files.getFolder().getChildFile ("version-44k.wav"));
    ASSERT_NE (reference, nullptr);

    auto twoSeconds = mix();
    twoSeconds.resize ((size_t) (VersionOffset::minimumSeconds * rate));
    const auto result = VersionOffset::find (twoSeconds, songOf (*reference), rate);
    ASSERT_EQ (result.kind, VersionOffset::Result::Kind::found) << "correlation " << result.correlation;
    EXPECT_NEAR ((double) result.lag + result.fraction, (double) (mixStart + shift), 0.01);
}

TEST_F (VersionOffsetTest, RefusesAnUnrelatedSongAndAMixOfSilence)
{
    const auto track = load (version ("other.wav", 2, 0));
    ASSERT_NE (track, nullptr);
    const auto other = songOf (*track);
    const auto unrelated = VersionOffset::find (mix(), other, rate);
    EXPECT_EQ (unrelated.kind, VersionOffset::Result::Kind::notAVersion);
    EXPECT_LT (unrelated.correlation, 0.2);

    const std::vector<float> silence ((size_t) (10.0 * rate), 0.0f);
    EXPECT_EQ (VersionOffset::find (silence, other, rate).kind, VersionOffset::Result::Kind::tooShort);
    auto oneSecond = mix();
    oneSecond.resize ((size_t) rate);
    EXPECT_EQ (VersionOffset::find (oneSecond, other, rate).kind, VersionOffset::Result::Kind::tooShort)
        << "one second of mix is not enough";
}

TEST_F (VersionOffsetTest, AVersionThatHoldsTheMixTwiceIsRefusedAtEveryLength)
{
    // Thirty seconds of a real song as the mix, and a version that is those thirty seconds
    // twice over, at 44.1 kHz: whatever the length, the second copy starts at every phase of
    // the coarse search's blocks, and matches as well as the first.
    auto error = LoadError::none;
    const auto song = ReferenceTrack::load (juce::File ("/usr/share/hyperrogue/music/hr3-hell.ogg"), 44100.0, error,
                                            [] { return false; });
    ASSERT_NE (song, nullptr) << (int) error;

    for (int extra = 0; extra < 16; ++extra)
    {
        const auto length = 30 * 44100 + extra;
        SCOPED_TRACE (length);
        const auto from = 40 * 44100;
        juce::AudioBuffer<float> twice (2, 2 * length);
        std::vector<float> mix ((size_t) length);

        for (int i = 0; i < length; ++i)
        {
            mix[(size_t) i] = 0.5f * (song->audio.getSample (0, from + i) + song->audio.getSample (1, from + i));

            for (int channel = 0; channel < 2; ++channel)
                for (const auto copy : { 0, length })
                    twice.setSample (channel, copy + i, song->audio.getSample (channel, from + i));
        }

        const auto found = VersionOffset::find (
            mix, { twice.getReadPointer (0), twice.getReadPointer (1), twice.getNumSamples() }, 44100.0);
        EXPECT_EQ (found.kind, VersionOffset::Result::Kind::ambiguous) << "lag " << found.lag;
    }
}

#include "core/OrvimolParlexProcessor.h"
#include "core/ParameterIds.h"
#include "support/TestAudioFiles.h"
#include "support/ToolRun.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <complex>
#include <thread>

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;

/** A host that plays from a timeline position it is told. */
class Transport final : public juce::AudioPlayHead
{
public:
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setIsPlaying (playing);
        info.setTimeInSamples (timeline);
        return info;
    }

    std::atomic<juce::int64> timeline { 0 };
    std::atomic<bool> playing { true };
};

/** Runs a program from Debian with its arguments as given (no shell). */
bool runTool (const juce::StringArray& command)
{
    juce::ChildProcess process;
    return process.start (command) && process.waitForProcessToFinish (60000) && process.getExitCode() == 0;
}

/** Music as a master holds it: chords of decaying notes over a noise bed, that change every
    bar. Made a sample after another (each partial turned on by a rotation), as minutes of
    it are needed. */
juce::AudioBuffer<float> musicFor (double seconds)
{
    const auto length = (int) (seconds * rate);
    const auto barLength = (int) (1.5 * rate);
    juce::AudioBuffer<float> music (2, length);
    music.clear();

    for (int channel = 0; channel < 2; ++channel)
    {
        auto* out = music.getWritePointer (channel);

        for (int start = 0, bar = 0; start < length; start += barLength, ++bar)
        {
            const auto end = juce::jmin (length, start + barLength);
            const auto decay = std::exp (-2.0 / rate);

            for (int note = 0; note < 4; ++note)
            {
                const auto semitones = (double) ((bar * 5 + note * 4 + channel) % 24);
                const auto frequency = 110.0 * std::pow (2.0, semitones / 12.0);

                for (int harmonic = 1; harmonic <= 6; ++harmonic)
                {
                    const auto w = juce::MathConstants<double>::twoPi * frequency * harmonic / rate;
                    auto z = std::polar (0.03 / harmonic, w * start + note + channel);
                    const auto turn = std::polar (decay, w);

                    for (int i = start; i < end; ++i, z *= turn)
                        out[i] += (float) z.imag();
                }
            }
        }

        for (int i = 0; i < length; ++i)
        {
            auto z = (juce::uint64) i * 0x9E3779B97F4A7C15ull + (juce::uint64) channel * 0xBF58476D1CE4E5B9ull;
            z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
            z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
            out[i] += (float) (0.02 * ((double) ((z ^ (z >> 31)) >> 40) / (double) (1ull << 24) - 0.5));
        }
    }

    return music;
}

/** What came out against the mix that went in, a tenth of a second at a time. */
struct Windows
{
    static constexpr double seconds = 0.1;

    std::vector<double> mixEnergy, outEnergy;

    /** Output below or above the mix over the windows [first, first + count), in dB. */
    double levelDb (size_t first, size_t count) const
    {
        double mix = 0.0, out = 0.0;

        for (auto w = first; w < first + count && w < mixEnergy.size(); ++w)
        {
            mix += mixEnergy[w];
            out += outEnergy[w];
        }

        return 10.0 * std::log10 (juce::jmax (1.0e-30, out) / juce::jmax (1.0e-30, mix));
    }

    static size_t at (double time) { return (size_t) std::lround (time / seconds); }
};

struct Heard
{
    double mixEnergy = 0.0, residualEnergy = 0.0;

    double depthDb() const { return 10.0 * std::log10 (mixEnergy / juce::jmax (1.0e-30, residualEnergy)); }
};

/** How deep a version nulls against the mix, heard live with the settings a user leaves as
    they are, and what the best null the two files allow would be. */
class VersionNull : public ::testing::Test
{
protected:
    VersionNull()
    {
        processor.setPlayHead (&transport);
        processor.prepareToPlay (rate, blockSize);
    }

    /** The song the DAW plays, band-limited to 18 kHz as masters are. */
    void makeMaster (double seconds)
    {
        master = files.getFolder().getChildFile ("master.wav");
        const auto music = musicFor (seconds);
        const auto raw = files.writeWav ("raw.wav", rate, 2, music.getNumSamples(),
                                         [&] (int channel, juce::int64 i) { return music.getSample (channel, (int) i); });
        ASSERT_TRUE (runTool ({ "sox", raw.getFullPathName(), "-b", "24", master.getFullPathName(), "sinc", "-18k" }));
        auto error = LoadError::none;
        mix = ReferenceTrack::load (master, rate, error, [] { return false; });
        ASSERT_NE (mix, nullptr);
    }

    /** A real song as the DAW plays it: Debian's recording at the session's rate, 24-bit,
        peaking at -4 dBFS so that neither it nor a version 3 dB louder clips. */
    void makeMasterFromMusic (const juce::File& song, double seconds)
    {
        master = files.getFolder().getChildFile ("master.wav");
        ASSERT_TRUE (song.existsAsFile()) << song.getFullPathName();
        ASSERT_TRUE (runTool ({ "sox", song.getFullPathName(), "-b", "24", master.getFullPathName(), "rate", "-v",
                                juce::String (rate), "trim", "0", juce::String (seconds), "gain", "-n", "-4" }));
        auto error = LoadError::none;
        mix = ReferenceTrack::load (master, rate, error, [] { return false; });
        ASSERT_NE (mix, nullptr);
    }

    ~VersionNull() override { processor.setPlayHead (nullptr); }

    /** The master through sox with the effects given, as a file named name. */
    juce::File version (const juce::String& name, const juce::StringArray& effects)
    {
        const auto file = files.getFolder().getChildFile (name);
        juce::StringArray command { "sox", master.getFullPathName(), "-b", "24", file.getFullPathName() };
        command.addArray (effects);
        EXPECT_TRUE (runTool (command));
        return file;
    }

    void load (const juce::File& file)
    {
        processor.loadReferenceFile (0, file);
        for (int attempt = 0; attempt < 3000 && ! processor.getSlot (0).hasTrack; ++attempt)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
        ASSERT_TRUE (processor.getSlot (0).hasTrack);
    }

    /** The host plays the master from a timeline position; what comes out is added to heard.
        Faster than the music runs, so every few seconds it lets the drift's follower catch
        up, as it does in a DAW. */
    void playFrom (double seconds, double length, Heard* heard = nullptr)
    {
        transport.timeline = (juce::int64) (seconds * rate);
        juce::AudioBuffer<float> block (2, blockSize);
        juce::MidiBuffer midi;
        const auto blocksBetweenCatchUps = (int) (4.0 * rate) / blockSize;

        for (int n = 0; n < (int) (length * rate) / blockSize; ++n, transport.timeline += blockSize)
        {
            if (n > 0 && n % blocksBetweenCatchUps == 0)
                letTheDriftFollowerCatchUp();

            for (int channel = 0; channel < 2; ++channel)
                block.copyFrom (channel, 0, mix->audio, channel, (int) transport.timeline, blockSize);

            processor.processBlock (block, midi);

            if (heard != nullptr)
                for (int channel = 0; channel < 2; ++channel)
                    for (int i = 0; i < blockSize; ++i)
                    {
                        heard->mixEnergy += juce::square ((double) mix->audio.getSample (channel, (int) transport.timeline + i));
                        heard->residualEnergy += juce::square ((double) block.getSample (channel, i));
                    }
        }
    }

    /** The host plays the master from a timeline position as a DAW does: a block every
        block's length of time, on a thread of its own, while the message thread runs and the
        drift's follower works as it likes; ends after length seconds. */
    Windows playInRealTime (double seconds, double length)
    {
        const auto perWindow = (int) std::lround (Windows::seconds * rate) / blockSize * blockSize;
        const auto blocks = (int) (length * rate) / blockSize;
        Windows windows;
        windows.mixEnergy.assign ((size_t) (blocks * blockSize / perWindow + 1), 0.0);
        windows.outEnergy = windows.mixEnergy;
        transport.timeline = (juce::int64) (seconds * rate);
        std::atomic<bool> finished { false };

        std::thread audio (
            [&]
            {
                juce::AudioBuffer<float> block (2, blockSize);
                juce::MidiBuffer midi;
                const auto start = std::chrono::steady_clock::now();

                for (int n = 0; n < blocks; ++n)
                {
                    std::this_thread::sleep_until (start + std::chrono::duration<double> ((double) n * blockSize / rate));
                    const auto timeline = (int) transport.timeline;

                    for (int channel = 0; channel < 2; ++channel)
                        block.copyFrom (channel, 0, mix->audio, channel, timeline, blockSize);

                    processor.processBlock (block, midi);
                    const auto w = (size_t) (n * blockSize / perWindow);

                    for (int channel = 0; channel < 2; ++channel)
                        for (int i = 0; i < blockSize; ++i)
                        {
                            windows.mixEnergy[w] += juce::square ((double) mix->audio.getSample (channel, timeline + i));
                            windows.outEnergy[w] += juce::square ((double) block.getSample (channel, i));
                        }

                    transport.timeline += blockSize;
                }

                finished = true;
            });

        while (! finished)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (10);

        audio.join();
        return windows;
    }

    void letTheDriftFollowerCatchUp()
    {
        if (! processor.getTimelineOffset (0).has_value())
            return;

        for (int wait = 0; wait < 500 && processor.getDriftFollowedUpTo (0) < transport.timeline - (juce::int64) rate; ++wait)
            juce::Thread::sleep (20);
    }

    TestAudioFiles files;
    juce::File master;
    std::shared_ptr<ReferenceTrack> mix;
    Transport transport;
    OrvimolParlexProcessor processor;
};

struct Case
{
    const char* name;
    juce::StringArray effects;
    bool encodeMp3;
    bool inverted;

    /** How much faster the version's clock runs than the mix's, in ppm. */
    double driftPpm;

    /** A drifting version is followed through a whole song, the others through a minute of one. */
    double songSeconds;
};

class VersionNullCases : public VersionNull, public ::testing::WithParamInterface<Case>
{
};
} // namespace

TEST_P (VersionNullCases, NullsAsDeepAsTheFilesAllowThroughAMinuteOfSeeksAndLoopsWithTheMatchAtItsDefault)
{
    const auto& c = GetParam();
    makeMaster (c.songSeconds);
    auto file = version ("version.wav", c.effects);
    if (c.encodeMp3)
    {
        const auto mp3 = files.getFolder().getChildFile ("version.mp3");
        ASSERT_TRUE (runTool ({ "lame", "--quiet", "-b", "128", file.getFullPathName(), mp3.getFullPathName() }));
        file = mp3;
    }
    load (file);

    // The engineer plays a while, stops the DAW, locks the version and listens to the null.
    playFrom (2.0, 4.0);
    transport.playing = false;
    playFrom (6.0, 0.2);
    transport.playing = true;
    const auto outcome = processor.lockSlotToMix (0);
    ASSERT_EQ (outcome.result.kind, VersionOffset::Result::Kind::found);
    EXPECT_EQ (processor.isTimelineInverted (0), c.inverted);

    processor.apvts.getParameter (ParameterIds::refActive)->setValueNotifyingHost (1.0f);
    processor.apvts.getParameter (ParameterIds::nullListen)->setValueNotifyingHost (1.0f);
    playFrom (6.0, 1.5);

    // A minute played on: after a seek to near the end of the song, a loop back and a seek
    // to its last seconds.
    const auto end = c.songSeconds;
    const std::vector<std::pair<double, double>> stretches { { 7.5, 22.5 }, { end - 40.0, 15.0 }, { 20.0, 10.0 }, { end - 14.0, 12.0 } };
    Heard heard;
    for (const auto& [from, length] : stretches)
        playFrom (from, length, &heard);

    // What the offline search finds over the whole files: the bound a lossy version allows.
    const auto offline = ToolRun::of ({ "null", master.getFullPathName(), file.getFullPathName(), "--json" });
    ASSERT_EQ (offline.exitCode, 0) << offline.errors;
    const auto figures = juce::JSON::parse (offline.output);

    const auto driftPpm = processor.getTimelineDrift (0) * 1.0e6;
    std::cout << c.name << ": live " << heard.depthDb() << " dB, gain " << processor.getPlaybackReadings().nullGainDb
              << " dB, drift " << driftPpm << " ppm (at the lock " << outcome.drift * 1.0e6 << "); offline "
              << offline.output;

    EXPECT_NEAR (driftPpm, c.driftPpm, 0.05);

    if (c.encodeMp3)
        EXPECT_NEAR (heard.depthDb(), (double) figures["nullDepthDb"], 3.0);
    else
        EXPECT_GT (heard.depthDb(), 60.0);
}

INSTANTIATE_TEST_SUITE_P (
    Versions, VersionNullCases,
    ::testing::Values (Case { "SameRateWholeOffset", { "pad", "1.5" }, false, false, 0.0, 70.0 },
                       Case { "At44kOffsetBetweenSamples", { "rate", "44100", "pad", "1.5", "pad", "15s" }, false, false, 0.0, 70.0 },
                       Case { "At44kAnd3dBLouder", { "rate", "44100", "pad", "1.5", "pad", "15s", "gain", "3" }, false, false, 0.0, 70.0 },
                       Case { "UpsideDown", { "pad", "1.5", "vol", "-1" }, false, true, 0.0, 70.0 },
                       Case { "ClockFast50ppm", { "speed", "0.99995", "pad", "0.7" }, false, false, 50.0025, 240.0 },
                       Case { "ClockSlow100ppmAt44k", { "speed", "1.0001", "rate", "44100", "pad", "0.3" }, false, false, -99.99, 240.0 },
                       Case { "Mp3At128k", { "pad", "1.5" }, true, false, 0.0, 70.0 }),
    [] (const auto& testCase) { return std::string (testCase.param.name); });

TEST_F (VersionNull, ALockedVersionAtTheMixsLevelPlaysAtItsLevelWhereverPlaybackStarts)
{
    // A song whose intro is 6 dB below its chorus, not so quiet that the gate leaves it out:
    // its whole-song loudness lies between the two.
    const auto shift = (juce::int64) (1.5 * rate);
    const auto intro = [] (juce::int64 j) { return j < (juce::int64) (8.0 * rate) ? 0.5f : 1.0f; };
    const auto music = musicFor (20.0);
    const auto musicAt = [&] (int channel, juce::int64 j) { return music.getSample (channel, (int) j); };
    const auto song = files.writeWav ("contrast.wav", rate, 2, (juce::int64) (20.0 * rate),
                                      [&] (int channel, juce::int64 j) { return intro (j) * musicAt (channel, j); });
    const auto versionFile = files.writeWav ("contrast-version.wav", rate, 2, (juce::int64) (21.5 * rate),
                                             [&] (int channel, juce::int64 j)
                                             {
                                                 const auto k = j - shift;
                                                 return k < 0 ? 0.0f : intro (k) * musicAt (channel, k);
                                             });
    auto error = LoadError::none;
    mix = ReferenceTrack::load (song, rate, error, [] { return false; });
    ASSERT_NE (mix, nullptr);
    load (versionFile);

    // Played from inside the chorus, locked, then B heard from the chorus and after a seek
    // back into the intro: the match keeps it at the mix's level, the loudness match being on.
    playFrom (12.0, 4.0);
    ASSERT_EQ (processor.lockSlotToMix (0).result.kind, VersionOffset::Result::Kind::found);
    processor.apvts.getParameter (ParameterIds::refActive)->setValueNotifyingHost (1.0f);

    for (const auto& [what, from] : { std::pair { "from the chorus", 16.0 }, { "back in the intro", 2.0 } })
    {
        playFrom (from, 3.0);
        EXPECT_NEAR (processor.getPlaybackReadings().gainDbB, 0.0f, 0.2f) << what;
    }
}

namespace
{
struct RealTimeCase
{
    const char* name;
    juce::StringArray effects;
};

class VersionNullInRealTime : public VersionNull, public ::testing::WithParamInterface<RealTimeCase>
{
protected:
    /** The engineer plays a stretch, stops the DAW and locks the version to what was heard. */
    void lockAfterPlaying (const juce::StringArray& effects)
    {
        makeMasterFromMusic (juce::File ("/usr/share/hyperrogue/music/hr3-hell.ogg"), 60.0);
        load (version ("version.wav", effects));
        playFrom (8.0, 10.0);
        transport.playing = false;
        playFrom (18.0, 0.2);
        ASSERT_EQ (processor.lockSlotToMix (0).result.kind, VersionOffset::Result::Kind::found);
        processor.apvts.getParameter (ParameterIds::refActive)->setValueNotifyingHost (1.0f);
    }

    /** The DAW stopped, located and started again. */
    Windows playAfterALocate (double from, double length)
    {
        transport.playing = false;
        playFrom (from, 0.2);
        transport.playing = true;
        return playInRealTime (from, length);
    }
};
} // namespace

TEST_P (VersionNullInRealTime, NullsSixtyDecibelsWithinASecondOfEveryStartOfPlay)
{
    lockAfterPlaying (GetParam().effects);
    processor.apvts.getParameter (ParameterIds::nullListen)->setValueNotifyingHost (1.0f);

    // Away from the stretch near 35 s where the files themselves allow only 55 to 62 dB.
    for (const auto from : { 40.0, 12.0, 47.0 })
    {
        const auto heard = playAfterALocate (from, 10.0);
        const auto depthAt = [&] (double t) { return -heard.levelDb (Windows::at (t) - 1, 1); };
        std::cout << GetParam().name << " from " << from << " s: null " << depthAt (0.5) << " dB at 0.5 s, "
                  << depthAt (1.0) << " at 1 s, " << depthAt (5.0) << " at 5 s, " << depthAt (10.0) << " at 10 s\n";

        for (auto t = 0.5; t <= 10.0; t += Windows::seconds)
            EXPECT_GT (depthAt (t), 60.0) << "played from " << from << " s, at " << t << " s";
    }
}

INSTANTIATE_TEST_SUITE_P (Versions, VersionNullInRealTime,
                          ::testing::Values (RealTimeCase { "At44k", { "rate", "44100", "pad", "1.5", "pad", "15s" } },
                                             RealTimeCase { "At44kAnd3dBLouder",
                                                            { "rate", "44100", "pad", "1.5", "pad", "15s", "gain", "3" } }),
                          [] (const auto& testCase) { return std::string (testCase.param.name); });

TEST_F (VersionNullInRealTime, ALockedVersionNullsAsDeepWhileAStreamingServiceIsPreviewed)
{
    lockAfterPlaying ({ "rate", "44100", "pad", "1.5", "pad", "15s" });
    processor.apvts.getParameter (ParameterIds::nullListen)->setValueNotifyingHost (1.0f);

    // Apple Music raises this master: the mix and the version play through its lookahead and
    // at its gain, which glides while the null is heard.
    auto* platform = processor.apvts.getParameter (ParameterIds::platform);
    platform->setValueNotifyingHost (platform->convertTo0to1 (2.0f));
    const auto heard = playAfterALocate (40.0, 10.0);
    const auto depthAt = [&] (double t) { return -heard.levelDb (Windows::at (t) - 1, 1); };
    std::cout << "previewed on Apple Music: null " << depthAt (0.5) << " dB at 0.5 s, " << depthAt (1.0) << " at 1 s, "
              << depthAt (5.0) << " at 5 s, " << depthAt (10.0) << " at 10 s; the mix raised "
              << processor.getPlaybackReadings().gainDbMix << " dB\n";

    for (auto t = 1.0; t <= 10.0; t += Windows::seconds)
        EXPECT_GT (depthAt (t), 60.0) << "at " << t << " s";
}

TEST_F (VersionNullInRealTime, ALockedVersionAtTheMixsLevelHoldsItInRealTimeWhereverTheHostPlays)
{
    lockAfterPlaying ({ "rate", "44100", "pad", "1.5", "pad", "15s" });

    // From the start after a stop, from the middle after a stop, and after a seek while playing.
    const std::vector<std::pair<const char*, Windows>> plays { { "from the start", playAfterALocate (0.0, 9.0) },
                                                               { "from the middle", playAfterALocate (30.0, 9.0) },
                                                               { "after a seek", playInRealTime (44.0, 9.0) } };

    for (const auto& [what, heard] : plays)
    {
        std::cout << what << ": B - A per 2 s window after 3 s:";
        for (auto t = 3.0; t + 2.0 <= 9.0; t += 1.0)
        {
            const auto level = heard.levelDb (Windows::at (t), 20);
            std::cout << " " << level;
            EXPECT_NEAR (level, 0.0, 0.2) << what << ", 2 s from " << t << " s";
        }
        std::cout << "\n";

        for (auto t = 0.2; t + 0.4 <= 9.0; t += 0.2)
            EXPECT_LT (std::abs (heard.levelDb (Windows::at (t), 2) - heard.levelDb (Windows::at (t - 0.2), 2)), 0.5)
                << what << ", 0.2 s at " << t << " s";
    }
}

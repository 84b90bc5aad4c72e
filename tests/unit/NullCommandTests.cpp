/*
 * Makes a noise mix with sox, derives a version from it with known effects, runs the null command
 * on the pair and checks its JSON figures against what the effects must give. It then loads the
 * difference file the command wrote and measures its level against the reported residual. A second
 * test hands over an unrelated song and expects an error instead of figures. The sox program must
 * be installed for any of this to run.
 */
#include "references/ReferenceTrack.h"
#include "support/TestAudioFiles.h"
#include "support/ToolRun.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
constexpr double rate = 48000.0;

// True only if the program starts, ends within 60 seconds and returns 0, checked in that order.
bool runTool (const juce::StringArray& command)
{
    juce::ChildProcess process;
    return process.start (command) && process.waitForProcessToFinish (60000) && process.getExitCode() == 0;
}

struct Case
{
    const char* name;
    juce::StringArray effects; ///< sox effects that make the version from the mix
    double mixSeconds;
    // Offset in samples at 48 kHz, and the gain and drift that the command should report. The gain
    // is what brings the version back to the mix, so a version made 3 dB quieter expects +3.
    double offsetSamples, gainDb, driftPpm;
    bool inverted;
    double minimumDepthDb;
    double offsetTolerance, gainToleranceDb;
};

class NullCommandCases : public ::testing::TestWithParam<Case>
{
protected:
    TestAudioFiles files;
};
} // namespace

TEST_P (NullCommandCases, PlacesTheVersionWithItsGainPolarityAndDriftAndSaysHowDeepItNulls)
{
    const auto& c = GetParam();
    const auto folder = files.getFolder();
    const auto mix = folder.getChildFile ("mix.wav"), version = folder.getChildFile ("version.wav");
    // Repeatable noise (-R), so that every run measures the same mix.
    ASSERT_TRUE (runTool ({ "sox", "-R", "-n", "-r", "48000", "-c", "2", "-b", "24", mix.getFullPathName(), "synth", juce::String (c.mixSeconds),
                            "pinknoise", "vol", "0.3", "sinc", "-18k" }));
    // sox reads effects after the output file, so they have to be appended last.
    juce::StringArray command { "sox", mix.getFullPathName(), "-b", "24", version.getFullPathName() };
    command.addArray (c.effects);
    ASSERT_TRUE (runTool (command));

    const auto difference = folder.getChildFile ("difference.wav");
    const auto run = ToolRun::of ({ "null", mix.getFullPathName(), version.getFullPathName(), "--json", "--out",
                                    difference.getFullPathName() });
    ASSERT_EQ (run.exitCode, 0) << run.errors;
    const auto json = juce::JSON::parse (run.output);
    std::cout << c.name << ": " << run.output;

    EXPECT_NEAR ((double) json["offsetSamples"], c.offsetSamples, c.offsetTolerance);
    EXPECT_NEAR ((double) json["gainDb"], c.gainDb, c.gainToleranceDb);
    EXPECT_EQ ((bool) json["inverted"], c.inverted);
    // A missing figure would convert to 0 and pass as no drift in the cases that expect 0, so its
    // type is checked first.
    ASSERT_TRUE (json["driftPpm"].isDouble() || json["driftPpm"].isInt()) << "a mix this long tells the drift";
    EXPECT_NEAR ((double) json["driftPpm"], c.driftPpm, 0.01);
    EXPECT_GT ((double) json["nullDepthDb"], c.minimumDepthDb);
    EXPECT_GT ((double) json["correlation"], 0.999);

    // The difference written is the residual reported.
    auto error = LoadError::none;
    const auto written = ReferenceTrack::load (difference, rate, error, [] { return false; });
    ASSERT_NE (written, nullptr);
    // Averages the power of both channels before taking the root, as averaging the two levels
    // would give another figure when they differ.
    const auto rms = std::sqrt ((juce::square (written->audio.getRMSLevel (0, 0, written->audio.getNumSamples())) +
                                 juce::square (written->audio.getRMSLevel (1, 0, written->audio.getNumSamples()))) / 2.0f);
    // A difference of pure silence reads -200 dB here.
    EXPECT_NEAR (juce::Decibels::gainToDecibels (rms, -200.0f), (double) json["residualDb"], 0.1);
}

// In the first case 1.5 s are 72000 samples and the 15 samples padded at 44.1 kHz become 15 *
// 48000 / 44100 = 16.33 at 48 kHz. UpsideDown allows no offset error: 0.25 s are exactly 12000
// samples. For the drift, 1 / 1.00005 - 1 is -49.9975 parts per million and 1 / 0.9999 - 1 is
// 100.01.
INSTANTIATE_TEST_SUITE_P (
    Versions, NullCommandCases,
    ::testing::Values (
        Case { "At44kThreeDecibelsQuieter", { "rate", "44100", "pad", "1.5", "pad", "15s", "gain", "-3" }, 40.0,
               72000.0 + 15.0 * 48000.0 / 44100.0, 3.0, 0.0, false, 60.0, 0.01, 0.01 },
        Case { "UpsideDown", { "pad", "0.25", "vol", "-1" }, 40.0, 12000.0, 0.0, 0.0, true, 200.0, 0.0, 0.01 },
        // sox's speed plays the song faster or slower, so the version's samples run on a
        // clock slower or faster by the inverse; it starts the song within half a sample of
        // the pad (4000 samples of it times the speed change), which the null shows right.
        Case { "FiftyPartsPerMillionSlow", { "speed", "1.00005", "pad", "0.5" }, 90.0, 24000.0, 0.0, -49.9975, false,
               80.0, 0.5, 0.01 },
        Case { "AHundredPartsPerMillionFast", { "speed", "0.9999", "pad", "0.5" }, 240.0, 24000.0, 0.0, 100.01, false,
               80.0, 0.5, 0.01 }),
    [] (const auto& info) { return std::string (info.param.name); });

TEST (NullCommand, AnUnrelatedSongIsRefusedWithoutFigures)
{
    const TestAudioFiles files;
    const auto mix = files.writeSine ("tone.wav", rate, 10.0, 0.5f);
    const auto other = files.getFolder().getChildFile ("noise.wav");
    ASSERT_TRUE (runTool ({ "sox", "-R", "-n", "-r", "48000", "-c", "2", other.getFullPathName(), "synth", "10", "whitenoise" }));

    const auto run = ToolRun::of ({ "null", mix.getFullPathName(), other.getFullPathName() });
    EXPECT_EQ (run.exitCode, 1);
    // Standard output must stay empty on a refusal; the reason goes to the error stream alone.
    EXPECT_TRUE (run.output.isEmpty());
    EXPECT_EQ (run.errors, "parlex null: The version is not a version of the mix.\n");
}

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
    [] (const auto& testCase) { return std::string (testCase.param.name); });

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

TEST (NullCommand, AVersionThatCoversPartOfTheMixIsMeasuredWhereItIsAndSaysWhere)
{
    // Ninety-five seconds of a real song as the mix, and thirty of them from 20 s as the
    // version: the depth is the one inside those thirty seconds, beside the whole mix's.
    const TestAudioFiles files;
    const auto song = juce::String ("/usr/share/hyperrogue/music/hr3-hell.ogg");
    const auto mix = files.getFolder().getChildFile ("mix.wav"), excerpt = files.getFolder().getChildFile ("excerpt.wav");
    ASSERT_TRUE (runTool ({ "sox", song, "-b", "24", mix.getFullPathName(), "trim", "0", "95" }));
    ASSERT_TRUE (runTool ({ "sox", mix.getFullPathName(), excerpt.getFullPathName(), "trim", "20", "30" }));

    const auto json = ToolRun::of ({ "null", mix.getFullPathName(), excerpt.getFullPathName(), "--json" });
    ASSERT_EQ (json.exitCode, 0) << json.errors;
    const auto figures = juce::JSON::parse (json.output);
    EXPECT_NEAR ((double) figures["offsetSeconds"], -20.0, 1.0e-9);
    EXPECT_NEAR ((double) figures["comparedStartSeconds"], 20.0, 1.0e-4);
    EXPECT_NEAR ((double) figures["comparedSeconds"], 30.0, 1.0e-4);
    EXPECT_GT ((double) figures["nullDepthDb"], 120.0) << "the same samples, where the version is";
    EXPECT_LT ((double) figures["wholeMixNullDepthDb"], 3.0) << "most of the mix has no version to null it";

    // The CSV carries the same keys and values, booleans and all.
    const auto csv = ToolRun::of ({ "null", mix.getFullPathName(), excerpt.getFullPathName(), "--csv" });
    ASSERT_EQ (csv.exitCode, 0) << csv.errors;
    const auto lines = juce::StringArray::fromLines (csv.output.trimEnd());
    ASSERT_EQ (lines.size(), 2);
    const auto keys = juce::StringArray::fromTokens (lines[0], ",", {});
    const auto values = juce::StringArray::fromTokens (lines[1], ",", {});
    ASSERT_EQ (keys.size(), values.size());

    for (int k = 0; k < keys.size(); ++k)
        EXPECT_EQ (values[k], juce::JSON::toString (figures[keys[k].toRawUTF8()])) << keys[k];

    const auto text = ToolRun::of ({ "null", mix.getFullPathName(), excerpt.getFullPathName() });
    EXPECT_TRUE (text.output.contains ("compared: 30.000 s of the mix from 20.000 s\n")) << text.output;
    EXPECT_TRUE (text.output.contains ("gain: 0.00 dB (on the version, to meet the mix)\n")) << text.output;
}

TEST (NullCommand, WhatCannotBeComparedSaysWhichSideIsAtFault)
{
    const TestAudioFiles files;
    juce::Random random (3);
    const auto noise = [&random] (int, juce::int64) { return 0.2f * (random.nextFloat() - 0.5f); };
    const auto mix = files.writeWav ("mix.wav", rate, 2, (juce::int64) (10.0 * rate), noise);
    const auto silentMix = files.writeWav ("silent-mix.wav", rate, 2, (juce::int64) (10.0 * rate), [] (int, juce::int64) { return 0.0f; });
    const auto silence = files.writeWav ("silence.wav", rate, 2, (juce::int64) (10.0 * rate), [] (int, juce::int64) { return 0.0f; });
    const auto second = files.writeWav ("second.wav", rate, 2, (juce::int64) rate, noise);
    const auto twice = files.getFolder().getChildFile ("twice.wav");
    ASSERT_TRUE (runTool ({ "sox", mix.getFullPathName(), mix.getFullPathName(), twice.getFullPathName() }));

    struct Refusal
    {
        juce::File mix, version;
        const char* message;
    };

    const Refusal refusals[] {
        { mix, silence, "The version holds too little sound to compare." },
        { mix, second, "The version holds too little sound to compare." },
        { silentMix, mix, "The mix holds too little sound to compare." },
        { mix, twice, "The mix lies in two places of the version: a repeat." },
    };

    for (const auto& refusal : refusals)
    {
        const auto run = ToolRun::of ({ "null", refusal.mix.getFullPathName(), refusal.version.getFullPathName() });
        EXPECT_EQ (run.exitCode, 1) << refusal.version.getFileName();
        EXPECT_EQ (run.errors, juce::String ("parlex null: ") + refusal.message + "\n") << refusal.version.getFileName();
    }
}

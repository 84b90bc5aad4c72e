#include "support/TestAudioFiles.h"
#include "support/ToolRun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace
{
class AnalyzeCommand : public ::testing::Test
{
protected:
    /** EBU Tech 3341 case 1: a 1 kHz stereo sine at -23 dBFS peak for 20 s, which reads -23.0 LUFS. */
    juce::String writeTech3341Case1() const
    {
        return files.writeSine ("case1.wav", 48000.0, 20.0, juce::Decibels::decibelsToGain (-23.0f)).getFullPathName();
    }

    juce::String writeSilence (const juce::String& name) const
    {
        return files.writeWav (name, 48000.0, 2, 48000, [] (int, juce::int64) { return 0.0f; }).getFullPathName();
    }

    juce::String pathFor (const juce::String& name) const
    {
        return files.getFolder().getChildFile (name).getFullPathName();
    }

    TestAudioFiles files;
};
} // namespace

TEST_F (AnalyzeCommand, JsonReportsEveryFileInOrderAndFailsWhenOneFails)
{
    const auto tone = writeTech3341Case1();
    const auto missing = pathFor ("missing.wav");
    const auto silent = writeSilence ("silent.wav");

    const auto run = ToolRun::of ({ "analyze", "--json", tone, missing, silent });

    EXPECT_EQ (run.exitCode, 1);

    juce::var parsed;
    ASSERT_TRUE (juce::JSON::parse (run.output, parsed).wasOk()) << run.output;
    ASSERT_TRUE (parsed.isArray()) << run.output;
    ASSERT_EQ (parsed.size(), 3);

    const auto& measured = parsed[0];
    const juce::StringArray expectedKeys { "file",          "ok",           "name",       "lengthSeconds",
                                           "sampleRate",    "truncated",    "incomplete", "integratedLufs",
                                           "loudnessRange", "samplePeakDb", "truePeakDb", "plr",
                                           "widthPercent",  "correlation",  "frameCount", "averageSpectrum" };
    EXPECT_EQ (keysOf (measured), expectedKeys);
    EXPECT_EQ (measured["file"].toString(), tone);
    EXPECT_TRUE ((bool) measured["ok"]);
    EXPECT_EQ (measured["name"].toString(), "case1");
    EXPECT_DOUBLE_EQ ((double) measured["lengthSeconds"], 20.0);
    EXPECT_DOUBLE_EQ ((double) measured["sampleRate"], 48000.0);
    EXPECT_FALSE ((bool) measured["truncated"]);
    EXPECT_FALSE ((bool) measured["incomplete"]);
    EXPECT_NEAR ((double) measured["integratedLufs"], -23.0, 0.1);
    EXPECT_NEAR ((double) measured["loudnessRange"], 0.0, 0.1);
    EXPECT_NEAR ((double) measured["samplePeakDb"], -23.0, 0.05);
    EXPECT_NEAR ((double) measured["truePeakDb"], -23.0, 0.1);
    EXPECT_NEAR ((double) measured["plr"], (double) measured["truePeakDb"] - (double) measured["integratedLufs"],
                 0.002);
    EXPECT_NEAR ((double) measured["widthPercent"], 0.0, 0.001);
    EXPECT_NEAR ((double) measured["correlation"], 1.0, 0.0001);
    EXPECT_EQ ((int) measured["frameCount"], (20 * 48000 - 8192) / 4096 + 1);
    ASSERT_EQ (measured["averageSpectrum"].size(), 30);
    EXPECT_GT ((double) measured["averageSpectrum"][16], -30.0) << "the 1 kHz band";
    EXPECT_LT ((double) measured["averageSpectrum"][0], -90.0) << "the 25 Hz band";

    const auto& failed = parsed[1];
    EXPECT_EQ (keysOf (failed), juce::StringArray ({ "file", "ok", "error" }));
    EXPECT_EQ (failed["file"].toString(), missing);
    EXPECT_FALSE ((bool) failed["ok"]);
    EXPECT_EQ (failed["error"].toString(), "No existe el archivo");

    const auto& quiet = parsed[2];
    EXPECT_TRUE ((bool) quiet["ok"]);

    for (const auto* key : { "integratedLufs", "samplePeakDb", "truePeakDb", "plr" })
        EXPECT_TRUE (quiet[key].isVoid()) << key << " of a silent file should be null";
}

TEST_F (AnalyzeCommand, RateOptionSetsTheProcessorRateAndAllGoodFilesExitZero)
{
    const auto silent = writeSilence ("silent.wav");

    const auto run = ToolRun::of ({ "analyze", "--rate", "44100", "--json", silent });

    EXPECT_EQ (run.exitCode, 0);
    juce::var parsed;
    ASSERT_TRUE (juce::JSON::parse (run.output, parsed).wasOk()) << run.output;
    ASSERT_EQ (parsed.size(), 1);
    EXPECT_DOUBLE_EQ ((double) parsed[0]["sampleRate"], 44100.0);
    EXPECT_NEAR ((double) parsed[0]["lengthSeconds"], 1.0, 1.0 / 44100.0);
}

TEST_F (AnalyzeCommand, AFileCutShortIsReportedIncompleteWithAWarning)
{
    // A recorder that never filled in the data size: the audio is all there, the header says 0.
    const auto file = files.writeSine ("unfinished.wav", 48000.0, 2.0);
    juce::MemoryBlock bytes;
    ASSERT_TRUE (file.loadFileAsData (bytes));
    const char tag[] = "data";
    const auto chunk = std::search (bytes.begin(), bytes.end(), tag, tag + 4);
    ASSERT_NE (chunk, bytes.end());
    std::fill (chunk + 4, chunk + 8, 0);
    ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));

    const auto json = ToolRun::of ({ "analyze", "--json", file.getFullPathName() });

    EXPECT_EQ (json.exitCode, 0);
    juce::var parsed;
    ASSERT_TRUE (juce::JSON::parse (json.output, parsed).wasOk()) << json.output;
    EXPECT_TRUE ((bool) parsed[0]["ok"]);
    EXPECT_TRUE ((bool) parsed[0]["incomplete"]);
    EXPECT_DOUBLE_EQ ((double) parsed[0]["lengthSeconds"], 2.0);

    const auto withWarning = ToolRun::of ({ "analyze", "--json", file.getFullPathName() }, true);
    EXPECT_TRUE (withWarning.output.contains ("parlex analyze: warning: " + file.getFullPathName() +
                                              ": the file holds less audio than its header claims"))
        << withWarning.output;
}

TEST_F (AnalyzeCommand, TextReportHasOneBlockPerFile)
{
    const auto silent = writeSilence ("quiet take.wav");
    const auto missing = pathFor ("gone.wav");

    const auto run = ToolRun::of ({ "analyze", silent, missing });

    EXPECT_EQ (run.exitCode, 1);
    const auto blocks = juce::StringArray::fromTokens (run.output.trim().replace ("\n\n", "\x01"), "\x01", {});
    ASSERT_EQ (blocks.size(), 2) << run.output;
    EXPECT_TRUE (blocks[0].startsWith (silent)) << blocks[0];
    EXPECT_TRUE (blocks[0].contains ("quiet take")) << blocks[0];
    EXPECT_TRUE (blocks[1].startsWith (missing)) << blocks[1];
    EXPECT_TRUE (blocks[1].contains ("No existe el archivo")) << blocks[1];
}

TEST_F (AnalyzeCommand, UsageErrorsExitWithTwoAndPrintNothingOnStdout)
{
    const juce::StringArray usageErrors[] = {
        {},
        { "analyse" },
        { "analyze" },
        { "analyze", "--json" },
        { "analyze", "--rate" },
        { "analyze", "--rate", "fast", "x.wav" },
        { "analyze", "--rate", "0", "x.wav" },
        { "analyze", "--loud", "x.wav" },
    };

    for (const auto& arguments : usageErrors)
    {
        const auto run = ToolRun::of (arguments);
        EXPECT_EQ (run.exitCode, 2) << arguments.joinIntoString (" ");
        EXPECT_TRUE (run.output.isEmpty()) << arguments.joinIntoString (" ");
    }
}

TEST_F (AnalyzeCommand, ARangeThatDoesNotExistYetIsNullNotZero)
{
    const auto shortTone = files.writeSine ("short.wav", 48000.0, 2.0, 0.1f).getFullPathName();
    const auto run = ToolRun::of ({ "analyze", "--json", shortTone });
    ASSERT_EQ (run.exitCode, 0) << run.output;

    juce::var parsed;
    ASSERT_TRUE (juce::JSON::parse (run.output, parsed).wasOk()) << run.output;
    EXPECT_TRUE (parsed[0]["loudnessRange"].isVoid()) << run.output;
    EXPECT_TRUE (ToolRun::of ({ "analyze", shortTone }).output.contains ("loudness range    -"));
}

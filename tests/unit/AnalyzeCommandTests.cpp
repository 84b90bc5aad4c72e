#include "support/TestAudioFiles.h"
#include "support/ToolRun.h"

#include <gtest/gtest.h>

#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

namespace
{
juce::var parseJson (const juce::String& text)
{
    juce::var parsed;
    return juce::JSON::parse (text, parsed).wasOk() ? parsed : juce::var();
}

/** The fields of one CSV line (RFC 4180 quoting). */
juce::StringArray csvFields (const juce::String& line)
{
    juce::StringArray fields;
    juce::String field;
    auto quoted = false;

    // One flag carries the state: quoted is true between an opening quote and its closing one, and
    // commas are plain text there. The line a,"b ""c"", d" gives two fields: a and then b "c", d.
    for (int i = 0; i < line.length(); ++i)
    {
        const auto c = line[i];

        // This has to be tested before the single quote: inside quotes two in a row stand for one,
        // and the index moves past both. At the last character line[i + 1] is the string's
        // terminating null, so it does not match.
        if (quoted && c == '"' && line[i + 1] == '"')
        {
            field << '"';
            ++i;
        }
        else if (c == '"')
        {
            quoted = ! quoted;
        }
        else if (c == ',' && ! quoted)
        {
            fields.add (field);
            field.clear();
        }
        else
        {
            field << c;
        }
    }

    // No comma follows the last field, so it is added here; an empty line thus gives one empty
    // field.
    fields.add (field);
    return fields;
}

// The trim keeps a newline at the end of the report from adding an empty line, which would upset
// the line counts in the tests.
juce::StringArray linesOf (const juce::String& text)
{
    return juce::StringArray::fromLines (text.trimEnd());
}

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

    /** The WAV's bytes with its data size, and its RIFF size too when asked, made of one byte
        repeated: 0 as a recorder that never finished leaves them, all ones as a stream. */
    static juce::MemoryBlock withSizesOf (const juce::File& wav, char byte, bool riffSizeToo)
    {
        juce::MemoryBlock bytes;
        EXPECT_TRUE (wav.loadFileAsData (bytes));
        const char tag[] = "data";
        const auto chunk = std::search (bytes.begin(), bytes.end(), tag, tag + 4);
        EXPECT_NE (chunk, bytes.end());

        if (chunk != bytes.end())
            std::fill (chunk + 4, chunk + 8, byte);

        if (riffSizeToo)
            std::fill (bytes.begin() + 4, bytes.begin() + 8, byte);

        return bytes;
    }

    // Only forms the path and creates nothing, which is how the tests name a missing file.
    juce::String pathFor (const juce::String& name) const
    {
        return files.getFolder().getChildFile (name).getFullPathName();
    }

    TestAudioFiles files;
};
} // namespace

TEST_F (AnalyzeCommand, JsonReportsEveryFileInOrderWithStableErrorCodesAndFailsWhenOneFails)
{
    const auto tone = writeTech3341Case1();
    const auto missing = pathFor ("missing.wav");
    const auto silent = writeSilence ("silent.wav");

    const auto run = ToolRun::of ({ "analyze", "--json", tone, missing, silent });

    EXPECT_EQ (run.exitCode, 1);

    const auto parsed = parseJson (run.output);
    ASSERT_TRUE (parsed.isArray()) << run.output;
    ASSERT_EQ (parsed.size(), 3);

    const auto& measured = parsed[0];
    const juce::StringArray expectedKeys { "file",
                                           "ok",
                                           "name",
                                           "format",
                                           "sampleRate",
                                           "channels",
                                           "bitDepth",
                                           "floatingPoint",
                                           "analysisRate",
                                           "lengthSeconds",
                                           "truncated",
                                           "measuredSeconds",
                                           "incomplete",
                                           "integratedLufs",
                                           "loudnessRange",
                                           "maxMomentaryLufs",
                                           "maxShortTermLufs",
                                           "samplePeakDb",
                                           "truePeakDb",
                                           "plr",
                                           "widthPercent",
                                           "correlation",
                                           "frameCount",
                                           "spotifyGainDb",
                                           "appleMusicGainDb",
                                           "youTubeGainDb",
                                           "tidalGainDb",
                                           "amazonMusicGainDb",
                                           "deezerGainDb",
                                           "averageSpectrum",
                                           "warnings" };
    EXPECT_EQ (keysOf (measured), expectedKeys);
    EXPECT_EQ (measured["file"].toString(), tone);
    EXPECT_TRUE ((bool) measured["ok"]);
    EXPECT_EQ (measured["name"].toString(), "case1");
    EXPECT_DOUBLE_EQ ((double) measured["lengthSeconds"], 20.0);
    EXPECT_DOUBLE_EQ ((double) measured["analysisRate"], 48000.0) << "the file's own rate";
    EXPECT_FALSE ((bool) measured["truncated"]);
    EXPECT_FALSE ((bool) measured["incomplete"]);
    EXPECT_NEAR ((double) measured["integratedLufs"], -23.0, 0.1);
    EXPECT_NEAR ((double) measured["loudnessRange"], 0.0, 0.1);
    EXPECT_NEAR ((double) measured["maxMomentaryLufs"], -23.0, 0.1) << "a steady tone";
    EXPECT_NEAR ((double) measured["maxShortTermLufs"], -23.0, 0.1) << "a steady tone";
    EXPECT_NEAR ((double) measured["samplePeakDb"], -23.0, 0.05);
    EXPECT_NEAR ((double) measured["truePeakDb"], -23.0, 0.1);
    EXPECT_NEAR ((double) measured["plr"], (double) measured["truePeakDb"] - (double) measured["integratedLufs"],
                 0.002);
    EXPECT_NEAR ((double) measured["widthPercent"], 0.0, 0.001);
    EXPECT_NEAR ((double) measured["correlation"], 1.0, 0.0001);
    EXPECT_EQ ((int) measured["frameCount"], (20 * 48000 - 8192) / 4096 + 1);
    EXPECT_EQ (measured["warnings"].size(), 0);

    const auto& spectrum = *measured["averageSpectrum"].getArray();
    ASSERT_EQ (spectrum.size(), 30);
    EXPECT_DOUBLE_EQ ((double) spectrum[0]["hz"], 25.0);
    EXPECT_DOUBLE_EQ ((double) spectrum[1]["hz"], 31.5);
    EXPECT_DOUBLE_EQ ((double) spectrum[16]["hz"], 1000.0);
    EXPECT_DOUBLE_EQ ((double) spectrum[29]["hz"], 20000.0);
    EXPECT_GT ((double) spectrum[16]["db"], -30.0) << "the 1 kHz band";
    EXPECT_LT ((double) spectrum[0]["db"], -90.0) << "the 25 Hz band";

    const auto& failed = parsed[1];
    EXPECT_EQ (keysOf (failed), juce::StringArray ({ "file", "ok", "code", "error" }));
    EXPECT_EQ (failed["file"].toString(), missing);
    EXPECT_FALSE ((bool) failed["ok"]);
    EXPECT_EQ (failed["code"].toString(), "missing-file");
    EXPECT_EQ (failed["error"].toString(), "No such file");
    EXPECT_EQ (run.errors.trim(), "parlex analyze: " + missing + ": No such file")
        << "a redirected report does not hide the failure";

    const auto& quiet = parsed[2];
    EXPECT_TRUE ((bool) quiet["ok"]);

    for (const auto* key : { "integratedLufs", "loudnessRange", "maxMomentaryLufs", "maxShortTermLufs", "samplePeakDb",
                             "truePeakDb", "plr" })
        EXPECT_TRUE (quiet[key].isVoid()) << key << " of a silent file should be null";
}

TEST_F (AnalyzeCommand, FilesThatCannotBeReadGetTheirOwnCodeAndMessage)
{
    // All three names have an audio suffix, so the tool has to look past the name: at plain text,
    // at a file of no bytes and at a folder.
    const auto garbage = files.getFolder().getChildFile ("noise.wav");
    garbage.replaceWithText ("these bytes are no audio file at all");
    const auto empty = files.getFolder().getChildFile ("empty.flac");
    empty.create();
    const auto folder = files.getFolder().getChildFile ("a folder.wav");
    folder.createDirectory();

    struct Case
    {
        juce::String argument, code, message;
    };

    const Case cases[] = {
        { pathFor ("missing.wav"), "missing-file", "No such file" },
        { folder.getFullPathName(), "not-a-file", "Not a regular file" },
        { "-", "standard-input", "Standard input is not supported; give the name of a file" },
        { garbage.getFullPathName(), "unsupported-format", "Unsupported format" },
        { empty.getFullPathName(), "empty-file", "Empty file" },
    };

    for (const auto& testCase : cases)
    {
        const auto run = ToolRun::of ({ "analyze", "--json", testCase.argument });
        EXPECT_EQ (run.exitCode, 1) << testCase.argument;

        const auto report = parseJson (run.output)[0];
        EXPECT_EQ (report["code"].toString(), testCase.code) << testCase.argument;
        EXPECT_EQ (report["error"].toString(), testCase.message) << testCase.argument;
        EXPECT_TRUE (run.errors.contains (testCase.message)) << run.errors;
    }
}

TEST_F (AnalyzeCommand, MonoSixteenBitFileReportsItsOwnFactsAndWarnsOfTheDualMonoReading)
{
    // The last argument overrides the default of 24 bits. 176400 samples at 44100 Hz are 4 s.
    const auto mono = files.writeWav (
        "mono.wav", 44100.0, 1, 44100 * 4,
        [] (int, juce::int64 i) { return 0.25f * (float) std::sin (0.0625 * (double) i); }, 16);

    const auto run = ToolRun::of ({ "analyze", "--json", mono.getFullPathName() });
    ASSERT_EQ (run.exitCode, 0) << run.errors;

    const auto report = parseJson (run.output)[0];
    EXPECT_EQ (report["format"].toString(), "WAV");
    EXPECT_DOUBLE_EQ ((double) report["sampleRate"], 44100.0);
    EXPECT_EQ ((int) report["channels"], 1);
    EXPECT_EQ ((int) report["bitDepth"], 16);
    EXPECT_FALSE ((bool) report["floatingPoint"]);
    EXPECT_DOUBLE_EQ ((double) report["analysisRate"], 44100.0) << "measured at its own rate, not converted";
    EXPECT_DOUBLE_EQ ((double) report["lengthSeconds"], 4.0);

    // A warning does not fail the run: the exit code above is 0, and the same warning also goes to
    // standard error.
    ASSERT_EQ (report["warnings"].size(), 1);
    EXPECT_EQ (report["warnings"][0]["code"].toString(), "dual-mono");
    EXPECT_TRUE (run.errors.startsWith ("parlex analyze: " + mono.getFullPathName() + ": warning: a mono file"))
        << run.errors;

    // With --rate the file is converted before it is measured: 4 s become 192000 samples, and the
    // length may be off by one of them.
    const auto converted = ToolRun::of ({ "analyze", "--rate", "48000", "--json", mono.getFullPathName() });
    const auto atProcessorRate = parseJson (converted.output)[0];
    EXPECT_DOUBLE_EQ ((double) atProcessorRate["sampleRate"], 44100.0) << "the file's rate stays the file's";
    EXPECT_DOUBLE_EQ ((double) atProcessorRate["analysisRate"], 48000.0);
    EXPECT_NEAR ((double) atProcessorRate["lengthSeconds"], 4.0, 1.0 / 48000.0);
}

TEST_F (AnalyzeCommand, ASurroundFileIsMeasuredFoldedToStereoAndADiscreteOneByItsFirstTwoChannels)
{
    // Loud only on the channels beyond the front pair: a 5.1 file's centre and surrounds are
    // heard in the fold, the eleven channels of no known place are not.
    const auto loudBeyondTwo = [] (int channel, juce::int64 i)
    { return channel < 2 ? 0.0f : 0.5f * (float) std::sin (0.1 * (double) i); };
    // The front pair is silent, so a loudness figure can only come from the channels beyond it. A
    // null reading for the eleven channels likewise shows that nothing beyond the first two was
    // measured.
    const auto surround = files.writeWav ("surround.wav", 48000.0, 6, 48000 * 4, loudBeyondTwo);
    const auto discrete = files.writeWav ("discrete.wav", 48000.0, 11, 48000 * 4, loudBeyondTwo);

    const auto folded = ToolRun::of ({ "analyze", "--json", surround.getFullPathName() });
    ASSERT_EQ (folded.exitCode, 0) << folded.errors;
    const auto foldedReport = parseJson (folded.output)[0];
    EXPECT_EQ ((int) foldedReport["channels"], 6);
    EXPECT_FALSE (foldedReport["integratedLufs"].isVoid()) << "the centre and surrounds are in the fold";
    ASSERT_EQ (foldedReport["warnings"].size(), 1);
    EXPECT_EQ (foldedReport["warnings"][0]["code"].toString(), "downmixed");
    EXPECT_TRUE (folded.errors.contains ("6 channels, folded to stereo by the standard downmix")) << folded.errors;

    const auto ignored = ToolRun::of ({ "analyze", "--json", discrete.getFullPathName() });
    ASSERT_EQ (ignored.exitCode, 0) << ignored.errors;
    const auto ignoredReport = parseJson (ignored.output)[0];
    EXPECT_EQ ((int) ignoredReport["channels"], 11);
    EXPECT_TRUE (ignoredReport["integratedLufs"].isVoid()) << "only the first two channels are measured";
    ASSERT_EQ (ignoredReport["warnings"].size(), 1);
    EXPECT_EQ (ignoredReport["warnings"][0]["code"].toString(), "channels-ignored");
}

TEST_F (AnalyzeCommand, TheDepthAndFloatFlagAreTheStreamsOwn)
{
    const juce::File fixtures (PARLEX_TEST_FIXTURES_DIR);

    struct Case
    {
        const char* name;
        int bitDepth;
        bool floatingPoint;
    };

    // WavPack occurs with 16, 24 and 32 bits and FLAC with 16 and 24, so a depth fixed per format
    // would fail.
    const Case cases[] {
        { "notes-1.5s.wav", 16, false },
        { "streams/surround-5.1.flac", 16, false },
        { "streams/notes-24bit.flac", 24, false },
        { "streams/notes-16bit.wv", 16, false },
        { "streams/notes-24bit.wv", 24, false },
        { "streams/notes-float.wv", 32, true },
        { "streams/notes-24bit-alac.m4a", 24, false },
    };

    for (const auto& c : cases)
    {
        const auto run = ToolRun::of ({ "analyze", "--json", fixtures.getChildFile (c.name).getFullPathName() });
        ASSERT_EQ (run.exitCode, 0) << c.name << run.errors;
        const auto report = parseJson (run.output)[0];
        EXPECT_EQ ((int) report["bitDepth"], c.bitDepth) << c.name;
        EXPECT_EQ ((bool) report["floatingPoint"], c.floatingPoint) << c.name;
    }

    // A lossy stream has no depth to tell.
    const auto mp3 = parseJson (
        ToolRun::of ({ "analyze", "--json", fixtures.getChildFile ("notes-1.5s.mp3").getFullPathName() }).output)[0];
    EXPECT_TRUE (mp3["bitDepth"].isVoid());
    EXPECT_FALSE ((bool) mp3["floatingPoint"]);
}

TEST_F (AnalyzeCommand, AFileCutShortIsReportedIncompleteWithAWarning)
{
    // A recorder that never filled in the data size: the audio is all there, the header says 0.
    const auto file = files.writeSine ("unfinished.wav", 48000.0, 2.0);
    const auto bytes = withSizesOf (file, 0, false);
    ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));

    const auto run = ToolRun::of ({ "analyze", "--json", file.getFullPathName() });

    EXPECT_EQ (run.exitCode, 0);
    const auto report = parseJson (run.output)[0];
    EXPECT_TRUE ((bool) report["ok"]);
    EXPECT_TRUE ((bool) report["incomplete"]);
    EXPECT_DOUBLE_EQ ((double) report["lengthSeconds"], 2.0);
    ASSERT_EQ (report["warnings"].size(), 1);
    EXPECT_EQ (report["warnings"][0]["code"].toString(), "incomplete");
    EXPECT_TRUE (run.errors.startsWith ("parlex analyze: " + file.getFullPathName() +
                                        ": warning: incomplete: the file holds less audio than its header claims"))
        << run.errors;
}

TEST_F (AnalyzeCommand, AStreamedWavIsWholeUnlessItsLastFrameIsBrokenAndALongSongKeepsItsRealLength)
{
    // A WAV as a program writing to a pipe leaves it (ffmpeg -f wav -): both sizes all ones.
    const auto file = files.writeSine ("streamed.wav", 48000.0, 2.0);
    const auto bytes = withSizesOf (file, (char) 0xff, true);
    ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
    const auto cut = files.getFolder().getChildFile ("streamed-cut.wav");
    ASSERT_TRUE (cut.replaceWithData (bytes.getData(), bytes.getSize() - 1));

    // Longer than the longest a slot holds (15 minutes), at a low rate to stay small.
    const auto longSong = files.writeWav ("long.wav", 8000.0, 1, 1000 * 8000, [] (int, juce::int64 i)
                                          { return 0.1f * (float) std::sin (0.3 * (double) i); }, 16);

    const auto run = ToolRun::of ({ "analyze", "--json", file.getFullPathName(), cut.getFullPathName(), longSong.getFullPathName() });
    const auto reports = parseJson (run.output);
    ASSERT_EQ (reports.size(), 3) << run.output;

    EXPECT_FALSE ((bool) reports[0]["incomplete"]);
    EXPECT_EQ (reports[0]["warnings"].size(), 0);
    EXPECT_DOUBLE_EQ ((double) reports[0]["lengthSeconds"], 2.0);
    EXPECT_TRUE ((bool) reports[1]["incomplete"]) << "a frame broken off at the end";
    EXPECT_NEAR ((double) reports[1]["lengthSeconds"], 2.0 - 1.0 / 48000.0, 1.0e-6) << "the frame before the broken one";

    EXPECT_TRUE ((bool) reports[2]["truncated"]);
    EXPECT_DOUBLE_EQ ((double) reports[2]["lengthSeconds"], 1000.0);
    EXPECT_DOUBLE_EQ ((double) reports[2]["measuredSeconds"], 900.0);
}

TEST_F (AnalyzeCommand, EveryOutputNamesTheContainerAndTheCodec)
{
    const juce::File fixtures (PARLEX_TEST_FIXTURES_DIR);
    // Two of the files are M4A with different codecs, so the container alone would not tell them
    // apart.
    const std::pair<const char*, const char*> cases[] {
        { "notes-1.5s-aac.m4a", "M4A/AAC" },
        { "notes-1.5s-alac.m4a", "M4A/ALAC" },
        { "notes-1.5s.opus", "Opus" },
        { "notes-1.5s.wv", "WavPack" },
    };

    for (const auto& [name, format] : cases)
    {
        const auto path = fixtures.getChildFile (name).getFullPathName();
        const auto json = ToolRun::of ({ "analyze", "--json", path });
        ASSERT_EQ (json.exitCode, 0) << json.errors;
        EXPECT_EQ (parseJson (json.output)[0]["format"].toString(), format);
        // 1.0e-4 s is under five samples at 48 kHz, far less than one AAC frame of 1024, so the
        // padding an encoder adds must not be counted as length.
        EXPECT_NEAR ((double) parseJson (json.output)[0]["lengthSeconds"], 1.5, 1.0e-4) << name;

        const auto csv = linesOf (ToolRun::of ({ "analyze", "--format", "csv", path }).output);
        ASSERT_EQ (csv.size(), 2);
        EXPECT_EQ (csvFields (csv[1])[csvFields (csv[0]).indexOf ("format")], format);

        const auto text = ToolRun::of ({ "analyze", path }).output;
        EXPECT_TRUE (linesOf (text)[1].trimStart().startsWith (juce::String (format) + " ")) << text;
    }
}

TEST_F (AnalyzeCommand, EveryStreamingServicesGainIsInJsonAndCsvAndTheChosenOneInTheTable)
{
    const auto tone = writeTech3341Case1();
    const auto json = parseJson (ToolRun::of ({ "analyze", "--json", tone }).output)[0];
    // At about -23 LUFS with a true peak of -23 dB, Spotify's gain is the smaller of 9 and 22 dB
    // and Apple Music's the smaller of 7 and 22 dB, so loudness decides here and not the peak.
    const auto lufs = (double) json["integratedLufs"];
    const auto peak = (double) json["truePeakDb"];
    ASSERT_NEAR (lufs, -23.0, 0.1);

    // Spotify raises this quiet tone as far as its true peak allows; YouTube does not raise.
    EXPECT_NEAR ((double) json["spotifyGainDb"], juce::jmin (-14.0 - lufs, -1.0 - peak), 1.0e-3);
    EXPECT_NEAR ((double) json["appleMusicGainDb"], juce::jmin (-16.0 - lufs, -1.0 - peak), 1.0e-3);
    EXPECT_EQ ((double) json["youTubeGainDb"], 0.0);
    EXPECT_EQ ((double) json["deezerGainDb"], 0.0);

    // The table shows one chosen service's gain, then the true peak after its codec and the
    // trim that keeps that under the ceiling, in the columns before the file.
    const auto table = linesOf (ToolRun::of ({ "analyze", "--platform", "apple-music", tone }).output);
    ASSERT_EQ (table.size(), 2);
    EXPECT_TRUE (table[0].contains (" APPLEMUSIC TP-CODEC  TRIM FILE")) << table[0];
    // The spaces on both sides keep a value such as 7.0 from being found inside a longer number
    // such as 17.0.
    EXPECT_TRUE (table[1].contains (" " + juce::String ((double) json["appleMusicGainDb"], 1) + " ")) << table[1];

    // An unknown service is a bad argument with code 2, not a failed file with code 1, and the
    // message repeats the name given.
    const auto unknown = ToolRun::of ({ "analyze", "--platform", "napster", tone });
    EXPECT_EQ (unknown.exitCode, 2);
    EXPECT_TRUE (unknown.errors.contains ("napster")) << unknown.errors;

    const auto csv = linesOf (ToolRun::of ({ "analyze", "--format", "csv", tone }).output);
    ASSERT_EQ (csv.size(), 2);
    const auto header = csvFields (csv[0]);

    for (const auto* key : { "spotifyGainDb", "appleMusicGainDb", "youTubeGainDb", "tidalGainDb", "amazonMusicGainDb",
                             "deezerGainDb" })
    {
        // indexOf gives -1 for a missing column, so the test has to stop here before the index is
        // used.
        ASSERT_GE (header.indexOf (key), 0) << key;
        // Texts are compared and not numbers, so CSV and JSON must round a figure alike.
        EXPECT_EQ (csvFields (csv[1])[header.indexOf (key)], json[key].toString()) << key;
    }
}

TEST_F (AnalyzeCommand, CsvHasAHeaderAndOneRowPerFileWithTheJsonFigures)
{
    const auto tone = writeTech3341Case1();
    // The quotes and the comma in this name force the CSV output to quote the field and double its
    // quotes; csvFields undoes that before the comparison.
    const auto oddName = files.writeSine ("take \"2\", final.wav", 48000.0, 4.0).getFullPathName();
    const auto missing = pathFor ("gone.wav");

    const auto csv = ToolRun::of ({ "analyze", "--format", "csv", tone, oddName, missing });
    const auto json = parseJson (ToolRun::of ({ "analyze", "--format=json", tone, oddName, missing }).output);
    EXPECT_EQ (csv.exitCode, 1);

    const auto lines = linesOf (csv.output);
    ASSERT_EQ (lines.size(), 4) << csv.output;
    const auto header = csvFields (lines[0]);
    EXPECT_EQ (header.joinIntoString (",").upToFirstOccurrenceOf (",name", false, false), "file,ok,code,error");

    for (int row = 0; row < 3; ++row)
    {
        const auto fields = csvFields (lines[row + 1]);
        // The failed file's row must have all the columns too, or the lookups by header index
        // would miss.
        ASSERT_EQ (fields.size(), header.size()) << lines[row + 1];
        EXPECT_EQ (fields[header.indexOf ("file")], json[row]["file"].toString());

        // A key that the JSON object lacks reads as a void var, whose text is empty. So code has
        // to be an empty cell in the good rows, and the figures have to be empty cells in the
        // missing file's row.
        for (const auto* key : { "integratedLufs", "truePeakDb", "sampleRate", "maxShortTermLufs", "code" })
            EXPECT_EQ (fields[header.indexOf (key)], json[row][key].toString()) << key << " of row " << row;
    }

    // lines[0] is the header, so lines[2] belongs to the second file. Its 1 kHz column must equal
    // band 16 of that file's JSON spectrum.
    EXPECT_EQ (csvFields (lines[2])[header.indexOf ("db1000Hz")], json[1]["averageSpectrum"][16]["db"].toString());
}

TEST_F (AnalyzeCommand, TextIsATableWithOneRowPerFileAndTheFileLast)
{
    const auto silent = writeSilence ("quiet take.wav");
    const auto tone = writeTech3341Case1();
    const auto missing = pathFor ("gone.wav");

    const auto run = ToolRun::of ({ "analyze", silent, tone, missing });

    EXPECT_EQ (run.exitCode, 1);
    const auto lines = linesOf (run.output);
    ASSERT_EQ (lines.size(), 4) << run.output;
    EXPECT_TRUE (lines[0].contains ("LUFS-I")) << lines[0];
    EXPECT_TRUE (lines[1].endsWith (silent)) << lines[1];
    EXPECT_TRUE (lines[2].endsWith (tone)) << lines[2];
    EXPECT_TRUE (lines[2].contains (" -23.0 ")) << lines[2];
    EXPECT_TRUE (lines[3].contains ("No such file") && lines[3].endsWith (missing)) << lines[3];
    // The silent row lacks figures that the tone row has, yet both paths must begin at the same
    // column.
    EXPECT_EQ (lines[2].indexOf (tone), lines[1].indexOf (silent)) << "fixed columns";
}

TEST_F (AnalyzeCommand, ARangeThatDoesNotExistYetIsNullNotZero)
{
    // Loudness range is worked out from 3 s windows, and none fits into 2 s. A zero would claim a
    // steady level, which is what the 20 s tone above really has.
    const auto shortTone = files.writeSine ("short.wav", 48000.0, 2.0, 0.1f).getFullPathName();
    const auto run = ToolRun::of ({ "analyze", "--json", shortTone });
    ASSERT_EQ (run.exitCode, 0) << run.output;

    juce::var parsed;
    ASSERT_TRUE (juce::JSON::parse (run.output, parsed).wasOk()) << run.output;
    EXPECT_TRUE (parsed[0]["loudnessRange"].isVoid()) << run.output;

    const auto csv = linesOf (ToolRun::of ({ "analyze", "--format", "csv", shortTone }).output);
    ASSERT_EQ (csv.size(), 2);
    EXPECT_EQ (csvFields (csv[1])[csvFields (csv[0]).indexOf ("loudnessRange")], "") << "empty in CSV too";
}

TEST_F (AnalyzeCommand, FilesAnalysedAtOnceFollowJobsAndByDefaultTheCpusTheToolMayUse)
{
    // Twelve songs of twenty seconds; the tool's threads are counted while it runs, with the
    // test (and so the tool) allowed one CPU, as under taskset -c 0 or a container's cpuset.
    std::vector<std::string> songs;

    for (int song = 0; song < 12; ++song)
        songs.push_back (files.writeSine ("song" + juce::String (song) + ".wav", 48000.0, 20.0).getFullPathName().toStdString());

    cpu_set_t allowed, oneCpu;
    ASSERT_EQ (sched_getaffinity (0, sizeof (allowed), &allowed), 0);
    CPU_ZERO (&oneCpu);

    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET (cpu, &allowed))
        {
            CPU_SET (cpu, &oneCpu);
            break;
        }

    const auto mostThreadsOf = [&songs] (std::vector<std::string> arguments)
    {
        arguments.insert (arguments.begin(), "analyze");
        arguments.insert (arguments.end(), songs.begin(), songs.end());
        auto most = 0;
        const auto run = ToolRun::ofBytes (arguments, {}, [&most] (pid_t child)
        {
            const juce::File process ("/proc/" + juce::String (child));
            const auto tasks = process.getChildFile ("task");

            // Until it has exited: the run is reaped only after this returns.
            while (! process.getChildFile ("status").loadFileAsString().contains ("State:\tZ") && tasks.isDirectory())
            {
                most = juce::jmax (most, tasks.getNumberOfChildFiles (juce::File::findDirectories));
                std::this_thread::sleep_for (std::chrono::milliseconds (2));
            }
        });
        EXPECT_EQ (run.exitCode, 0) << run.errors;
        EXPECT_EQ (linesOf (run.output).size(), 13) << "a header and every song";
        return most;
    };

    ASSERT_EQ (sched_setaffinity (0, sizeof (oneCpu), &oneCpu), 0);
    const auto byDefault = mostThreadsOf ({});
    const auto oneJob = mostThreadsOf ({ "--jobs", "1" });
    const auto fourJobs = mostThreadsOf ({ "--jobs", "4" });
    ASSERT_EQ (sched_setaffinity (0, sizeof (allowed), &allowed), 0);

    EXPECT_EQ (byDefault, oneJob) << "one CPU, one file at a time";
    EXPECT_GT (fourJobs, oneJob);

    for (const auto* refused : { "0", "-2", "1.5", "257", "many" })
    {
        const auto run = ToolRun::of ({ "analyze", "--jobs", refused, juce::String (songs[0]) });
        EXPECT_EQ (run.exitCode, 2) << refused;
        EXPECT_TRUE (run.errors.startsWith ("parlex analyze: --jobs needs a number of files to analyse at once, 1 to 256\n"))
            << run.errors;
    }
}

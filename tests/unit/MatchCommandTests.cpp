#include "core/OrvimolParlexProcessor.h"
#include "core/ParameterIds.h"
#include "references/ReferenceTrack.h"
#include "support/MixAnalysisCatchUp.h"
#include "support/PinkNoise.h"
#include "support/ShelfAndPresenceEq.h"
#include "support/TestAudioFiles.h"
#include "support/ToolRun.h"
#include "support/WaitForLoads.h"

#include <gtest/gtest.h>

namespace
{
constexpr double rate = 48000.0;

class MatchCommand : public ::testing::Test
{
protected:
    juce::File write (const juce::String& name, const juce::AudioBuffer<float>& audio) const
    {
        return files.writeWav (name, rate, 2, audio.getNumSamples(),
                               [&] (int c, juce::int64 i) { return audio.getSample (c, (int) i); });
    }

    /** The curve the plug-in follows after the host played the whole mix with the reference as B. */
    static MatchCurve pluginCurveFor (const juce::AudioBuffer<float>& mix, const juce::File& reference)
    {
        OrvimolParlexProcessor processor;
        constexpr int blockSize = 480;
        processor.prepareToPlay (rate, blockSize);
        processor.loadReferenceFile (0, reference);
        EXPECT_TRUE (waitForLoads (processor));

        MixAnalysisPace pace (processor);
        juce::AudioBuffer<float> block (2, blockSize);
        juce::MidiBuffer midi;

        for (int start = 0; start + blockSize <= mix.getNumSamples(); start += blockSize)
        {
            for (int c = 0; c < 2; ++c)
                block.copyFrom (c, 0, mix, c, start, blockSize);
            processor.processBlock (block, midi);
            EXPECT_TRUE (pace.played (blockSize));
        }

        EXPECT_TRUE (waitForMixAnalysis (processor));
        processor.updateTonalMatch();
        return processor.getTonalMatchCurve();
    }

    const TestAudioFiles files;
    const juce::AudioBuffer<float> mix = PinkNoise::stereo ((int) (12 * rate), 3);
    const juce::File mixFile = write ("mix.wav", mix);
    const juce::File referenceFile = write ("reference.wav", ShelfAndPresenceEq (rate).applyTo (mix));
};
} // namespace

TEST_F (MatchCommand, ItsCurveIsThePluginsAndItWritesTheMatchedMixAtTheMixsLoudness)
{
    const auto matchedFile = files.getFolder().getChildFile ("matched.wav");
    const auto run = ToolRun::of ({ "match", "--mix", mixFile.getFullPathName(), "--ref", referenceFile.getFullPathName(),
                                    "--format", "json", "--out", matchedFile.getFullPathName() });
    ASSERT_EQ (run.exitCode, 0) << run.errors;

    const auto report = juce::JSON::parse (run.output);
    const auto* bands = report["bands"].getArray();
    ASSERT_NE (bands, nullptr);
    ASSERT_EQ (bands->size(), numSpectrumBands);
    EXPECT_EQ ((int) report["references"], 1);
    EXPECT_TRUE (report["moves"].toString().contains ("around 3.15 kHz")) << report["moves"].toString();

    const auto plugin = pluginCurveFor (mix, referenceFile);
    ASSERT_TRUE (plugin.valid);

    for (int k = 0; k < numSpectrumBands; ++k)
    {
        SCOPED_TRACE (bandCentres[(size_t) k]);
        const auto& band = (*bands)[k];
        EXPECT_EQ ((double) band["centreHz"], bandCentres[(size_t) k]);
        EXPECT_EQ ((bool) band["carried"], plugin.carried[(size_t) k]);
        EXPECT_NEAR ((double) band["gainDb"], plugin.gainsDb[(size_t) k], 0.02);
    }

    auto error = LoadError::none;
    const auto matched = ReferenceTrack::load (matchedFile, rate, error, [] { return false; });
    ASSERT_NE (matched, nullptr);
    EXPECT_EQ (matched->audio.getNumSamples(), mix.getNumSamples());
    EXPECT_NEAR ((double) report["matchedIntegratedLufs"], (double) report["mixIntegratedLufs"], 0.05);
    EXPECT_NEAR (matched->integratedLufs, (double) report["mixIntegratedLufs"], 0.05);
}

TEST_F (MatchCommand, PrintsTheCurveAsTextCsvOrAGraphicEqLineAtAnyAmountAndInTheUsersLanguage)
{
    const auto mixPath = mixFile.getFullPathName(), referencePath = referenceFile.getFullPathName();

    const auto text = ToolRun::of ({ "match", "--mix", mixPath, "--ref", referencePath });
    ASSERT_EQ (text.exitCode, 0) << text.errors;
    EXPECT_TRUE (text.output.startsWith ("target: the reference\namount: 100 %\nmoves: ")) << text.output;
    EXPECT_EQ (juce::StringArray::fromLines (text.output.trimEnd()).size(), 5 + 1 + numSpectrumBands);

    const auto csv = ToolRun::of ({ "match", "--mix", mixPath, "--ref", referencePath, "--format", "csv" });
    auto rows = juce::StringArray::fromLines (csv.output.trimEnd());
    ASSERT_EQ (rows.size(), 1 + numSpectrumBands);
    EXPECT_EQ (rows[0], "band,centreHz,gainDb,carried,limited");
    EXPECT_TRUE (rows[22].startsWith ("22,3150,-")) << rows[22];

    // Half the amount, half the curve; the graphic EQ line holds every band's pair.
    const auto half = ToolRun::of ({ "match", "--mix", mixPath, "--ref", referencePath, "--format", "csv", "--amount", "50" });
    const auto halfRows = juce::StringArray::fromLines (half.output.trimEnd());
    for (int k = 1; k <= numSpectrumBands; ++k)
        EXPECT_NEAR (juce::StringArray::fromTokens (halfRows[k], ",", {})[2].getDoubleValue(),
                     0.5 * juce::StringArray::fromTokens (rows[k], ",", {})[2].getDoubleValue(), 0.002) << k;

    const auto line = ToolRun::of ({ "match", "--mix", mixPath, "--ref", referencePath, "--format", "graphiceq" });
    ASSERT_TRUE (line.output.startsWith ("GraphicEQ: 25 ")) << line.output;
    EXPECT_EQ (juce::StringArray::fromTokens (line.output.fromFirstOccurrenceOf (": ", false, false), ";", {}).size(),
               numSpectrumBands);
    EXPECT_TRUE (line.output.contains ("; 20000 "));

    const auto spanish = ToolRun::of ({ "match", "--mix", mixPath, "--ref", referencePath }, { { "LANG", "es_AR.UTF-8" } });
    EXPECT_TRUE (spanish.output.contains (juce::String::fromUTF8 ("en 3.15 kHz"))) << spanish.output;
    EXPECT_TRUE (spanish.output.startsWith ("objetivo: la referencia\n")) << spanish.output;
}

TEST_F (MatchCommand, RefusesWhatItCannotDoAndNeverWritesOverAnInput)
{
    const auto mixPath = mixFile.getFullPathName(), referencePath = referenceFile.getFullPathName();
    const auto silence = files.writeWav ("silence.wav", rate, 2, (juce::int64) (5 * rate), [] (int, juce::int64) { return 0.0f; });
    const auto before = referenceFile.getLastModificationTime();

    struct Case
    {
        juce::StringArray arguments;
        int exitCode;
        const char* says;
    };

    const Case cases[] {
        { { "match", "--mix", mixPath }, 2, "--mix and --ref are required" },
        { { "match", "--mix", mixPath, "--ref", referencePath, "--amount", "150" }, 2, "--amount needs" },
        { { "match", "--mix", mixPath, "--ref", referencePath, "--amount", "1.2.3" }, 2, "--amount needs" },
        { { "match", "--mix", mixPath, "--ref", referencePath, "--format", "xml" }, 2, "invalid value for --format" },
        { { "match", "--mix", mixPath, "--ref", referencePath, "--out", referencePath }, 2, "same file" },
        { { "match", "--mix", silence.getFullPathName(), "--ref", referencePath }, 1, "too little sound" },
        { { "match", "--mix", mixPath, "--ref", files.getFolder().getChildFile ("missing.wav").getFullPathName() }, 1, "missing.wav" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.arguments.joinIntoString (" "));
        const auto run = ToolRun::of (c.arguments);
        EXPECT_EQ (run.exitCode, c.exitCode);
        EXPECT_TRUE (run.errors.contains (c.says)) << run.errors;
        EXPECT_TRUE (run.output.isEmpty());
    }

    EXPECT_EQ (referenceFile.getLastModificationTime(), before);
}

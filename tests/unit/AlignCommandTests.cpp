#include "support/TestAudioFiles.h"
#include "support/ToolRun.h"

#include <gtest/gtest.h>

namespace
{
constexpr double rate = 44100.0;
constexpr int hop = 4096;

/** A song whose tonal balance changes every 100 ms, so every stretch of it looks different. */
float changingSong (int channel, juce::int64 i)
{
    const auto segment = (int) (i / 4410);
    // Seeded by the segment alone, the generator draws the same four weights for all samples of a
    // 100 ms segment and for both channels. Sample 614400 lies in segment 139 whether the song or
    // the mix asks for it.
    juce::Random random (segment + 1);
    const double frequencies[] = { 90.0, 440.0, 1800.0, 7000.0 };
    auto x = 0.0;

    for (const auto frequency : frequencies)
        x += random.nextFloat() * std::sin (juce::MathConstants<double>::twoPi * frequency * (double) i / rate);

    return (float) (0.12 * x) * (channel == 0 ? 1.0f : 0.9f);
}
} // namespace

TEST (AlignCommand, JumpsTheReferenceToThePlantedStretch)
{
    TestAudioFiles files;
    const auto reference = files.writeWav ("song.wav", rate, 2, (juce::int64) (rate * 40.0), changingSong);

    // The mix is 10 s of the song from frame 150 on, 6 dB down.
    const juce::int64 start = 150 * hop;
    const auto mix =
        files.writeWav ("mix.wav", rate, 2, (juce::int64) (rate * 10.0),
                        [start] (int channel, juce::int64 i) { return 0.5f * changingSong (channel, start + i); });

    const auto run =
        ToolRun::of ({ "align", "--mix", mix.getFullPathName(), "--ref", reference.getFullPathName(), "--json" });
    ASSERT_EQ (run.exitCode, 0) << run.output;

    const auto result = juce::JSON::parse (run.output);
    EXPECT_TRUE ((bool) result["moved"]);
    EXPECT_TRUE (result["message"].toString().startsWith ("Jumped to ")) << run.output;
    EXPECT_TRUE (result["message"].toString().endsWith (" (high match)")) << run.output;

    // ToolRun clears the inherited locale variables, so LANG alone decides the language here, and
    // the run above without it answers in English.
    const auto spanish = ToolRun::of ({ "align", "--mix", mix.getFullPathName(), "--ref", reference.getFullPathName() },
                                      { { "LANG", "es_AR.UTF-8" } });
    EXPECT_TRUE (spanish.output.startsWith (juce::String::fromUTF8 ("Salté a "))) << spanish.output;
    EXPECT_TRUE (spanish.output.endsWith (" (coincidencia alta)\n")) << spanish.output;

    // The mix makes one analysis frame per 4096 samples once 8192 have played; the search
    // lands at the end of the last reference frame it matched.
    const auto mixFrames = ((juce::int64) (rate * 10.0) - 8192) / hop + 1;
    // 441000 samples make 432808 / 4096 + 1 = 106 frames, so the answer is the end of frame 150 +
    // 106 = 256, which is sample 1048576 or about 23.78 s. One frame is about 0.09 s.
    const auto expectedSeconds = (double) ((start / hop + mixFrames) * hop) / rate;
    EXPECT_NEAR ((double) result["seconds"], expectedSeconds, hop / rate) << "within one frame";
}

TEST (AlignCommand, ReportsWhyItDidNotMoveAndRefusesBadArguments)
{
    TestAudioFiles files;
    const auto reference = files.writeWav ("song.wav", rate, 2, (juce::int64) (rate * 20.0), changingSong);
    const auto mix = files.writeWav ("mix.wav", rate, 2, (juce::int64) (rate * 10.0), changingSong);

    const auto tooEarly = ToolRun::of (
        { "align", "--mix", mix.getFullPathName(), "--ref", reference.getFullPathName(), "--at", "3", "--json" });
    EXPECT_EQ (tooEarly.exitCode, 1);
    const auto result = juce::JSON::parse (tooEarly.output);
    EXPECT_FALSE ((bool) result["moved"]);
    EXPECT_TRUE (result["seconds"].isVoid() || result["seconds"].isUndefined() || result["seconds"] == juce::var())
        << tooEarly.output;
    EXPECT_EQ (result["message"].toString(), "The search needs about 5 seconds of the mix before --at.");

    const auto missing = ToolRun::of ({ "align", "--mix", mix.getFullPathName(), "--ref",
                                        files.getFolder().getChildFile ("none.wav").getFullPathName() });
    EXPECT_EQ (missing.exitCode, 1);
    EXPECT_EQ (missing.errors,
               "parlex align: " + files.getFolder().getChildFile ("none.wav").getFullPathName() + ": No such file\n");

    for (const auto& arguments : { juce::StringArray { "align" }, juce::StringArray { "align", "--mix", "a.wav" },
                                   juce::StringArray { "align", "--mix", "a.wav", "--ref", "b.wav", "--at", "-1" },
                                   juce::StringArray { "align", "--mix", "a.wav", "--ref", "b.wav", "--bogus" } })
        EXPECT_EQ (ToolRun::of (arguments).exitCode, 2) << arguments.joinIntoString (" ");
}

/*
 * Runs the tool's compare command on generated sine files and checks its printed table and its
 * pictures. Pure tones make the right answers known beforehand: amplitude fixes the loudness, and
 * frequency fixes where a curve peaks. The table is checked by splitting lines into words, the
 * pictures by searching for pixels in the theme's own colours, so a change of palette is followed
 * without editing the tests.
 */
#include "support/TestAudioFiles.h"
#include "support/ToolRun.h"
#include "ui/OrvimoPalette.h"
#include "ui/ParlexTheme.h"

#include <gtest/gtest.h>

#include <optional>

namespace
{
constexpr double rate = 48000.0;

// Each of red, green and blue may differ by up to the tolerance, which lets slightly blended
// pixels count; alpha is not looked at.
bool near (juce::Colour a, juce::Colour b, int tolerance)
{
    return std::abs (a.getRed() - b.getRed()) <= tolerance && std::abs (a.getGreen() - b.getGreen()) <= tolerance &&
           std::abs (a.getBlue() - b.getBlue()) <= tolerance;
}

/** The highest pixel of a colour within an area of the image. */
std::optional<juce::Point<int>> highestPixel (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour)
{
    // Rows are scanned from the top, so the first match is the highest pixel, and the leftmost one
    // if several share that row.
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (near (image.getPixelAt (x, y), colour, 24))
                return juce::Point<int> (x, y);

    return std::nullopt;
}

int countPixels (const juce::Image& image, juce::Colour colour)
{
    auto count = 0;

    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            count += near (image.getPixelAt (x, y), colour, 12) ? 1 : 0;

    return count;
}

juce::StringArray wordsOf (const juce::String& line)
{
    // Columns are padded with runs of spaces, which split into empty strings; removing them leaves
    // just the label and the figures.
    auto words = juce::StringArray::fromTokens (line, false);
    words.removeEmptyStrings();
    return words;
}

class CompareCommand : public ::testing::Test
{
protected:
    /** A stereo sine of one frequency, so its average spectrum is one peak over a floor. */
    juce::String writeTone (const juce::String& name, double frequency, float amplitude, double seconds) const
    {
        const auto omega = juce::MathConstants<double>::twoPi * frequency / rate;
        // The channel is ignored, so both sides carry the same sine.
        return files
            .writeWav (name, rate, 2, (juce::int64) (rate * seconds),
                       [=] (int, juce::int64 i) { return amplitude * (float) std::sin (omega * (double) i); })
            .getFullPathName();
    }

    juce::String pathFor (const juce::String& name) const
    {
        return files.getFolder().getChildFile (name).getFullPathName();
    }

    TestAudioFiles files;
};
} // namespace

TEST_F (CompareCommand, PrintsTheMetricsTableOfMixAndMatchedReference)
{
    const auto mix = writeTone ("mix.wav", 1000.0, 0.1f, 10.0);
    const auto reference = writeTone ("reference.wav", 1000.0, 0.4f, 12.0);

    const auto run = ToolRun::of ({ "compare", "--mix", mix, "--ref", reference });
    ASSERT_EQ (run.exitCode, 0) << run.errors;

    // Trimming the end keeps the final line break from counting as another line. The eleven are
    // the heading, seven rows of metrics, the matching gain and the two paths.
    const auto lines = juce::StringArray::fromLines (run.output.trimEnd());
    ASSERT_EQ (lines.size(), 11) << run.output;
    EXPECT_EQ (wordsOf (lines[0]), juce::StringArray ({ "MIX", "REF", "DIFF" }));

    const auto integrated = wordsOf (lines[1]);
    ASSERT_EQ (integrated.size(), 4) << lines[1];
    EXPECT_EQ (integrated[0], "LUFS-I");
    EXPECT_NEAR (integrated[1].getDoubleValue(), -20.0, 0.2) << "a 0.1 stereo sine reads -20 LUFS";
    // Four times the amplitude is 12.04 dB more, so -20 becomes -7.96. The column shows the
    // reference at its own level, before any matching.
    EXPECT_NEAR (integrated[2].getDoubleValue(), -7.96, 0.2);
    // The difference is mix minus reference, -20 less -7.96, so it is negative when the reference
    // is louder. The same 12 dB come back below as the gain that turns the reference down.
    EXPECT_NEAR (integrated[3].getDoubleValue(), -12.0, 0.3);

    EXPECT_TRUE (lines[8].startsWith ("REF -12.")) << lines[8];
    EXPECT_TRUE (lines[8].endsWith (" dB TO MATCH LOUDNESS")) << lines[8];
    EXPECT_EQ (lines[9], "MIX = " + mix);
    EXPECT_EQ (lines[10], "REF = " + reference);
}

TEST_F (CompareCommand, PngWithoutADisplayShowsBothCurvesAtTheAskedSize)
{
    // The mix's spectrum peaks at 100 Hz and the reference's at 5 kHz.
    const auto mix = writeTone ("mix.wav", 100.0, 0.3f, 8.0);
    const auto reference = writeTone ("reference.wav", 5000.0, 0.3f, 8.0);
    const auto averagePng = pathFor ("average.png");
    const auto differencePng = pathFor ("difference.png");
    // An empty DISPLAY leaves the tool no X server to connect to, so the picture has to be drawn
    // without a window.
    const ToolRun::Environment noDisplay { { "DISPLAY", "" } };

    const auto average = ToolRun::of (
        { "compare", "--mix", mix, "--ref", reference, "--png", averagePng, "--size", "900x360" }, noDisplay);
    ASSERT_EQ (average.exitCode, 0) << average.errors;
    const auto difference = ToolRun::of (
        { "compare", "--mix", mix, "--ref", reference, "--png", differencePng, "--mode", "difference" }, noDisplay);
    ASSERT_EQ (difference.exitCode, 0) << difference.errors;

    const auto picture = juce::ImageFileFormat::loadFrom (juce::File (averagePng));
    ASSERT_TRUE (picture.isValid());
    EXPECT_EQ (picture.getWidth(), 900);
    EXPECT_EQ (picture.getHeight(), 360);

    // Below the legend line and left of the metrics table, each curve's highest point is
    // its peak band.
    const juce::Rectangle<int> plot (0, 44, picture.getWidth() * 6 / 10, picture.getHeight() - 44);
    const auto mixPeak = highestPixel (picture, plot, parlexTheme.accent);
    const auto referencePeak = highestPixel (picture, plot, OrvimoPalette::text);
    ASSERT_TRUE (mixPeak.has_value()) << "no mix curve";
    ASSERT_TRUE (referencePeak.has_value()) << "no reference curve";
    EXPECT_LT (mixPeak->x, referencePeak->x) << "the mix peaks at a lower band than the reference";
    // Image rows count downwards, so a y below 180 means the peak reaches the upper half.
    EXPECT_LT (mixPeak->y, picture.getHeight() / 2);
    EXPECT_LT (referencePeak->y, picture.getHeight() / 2);

    const auto bars = juce::ImageFileFormat::loadFrom (juce::File (differencePng));
    ASSERT_TRUE (bars.isValid());
    EXPECT_EQ (bars.getWidth(), 1200) << "the default size";
    EXPECT_EQ (bars.getHeight(), 420) << "the default size";
    // The mix alone has energy near 100 Hz, so a red bar must appear there; asking for over 100
    // pixels rules out a few stray ones.
    EXPECT_GT (countPixels (bars, OrvimoPalette::alertRed), 100) << "a bar where the mix is louder";
    EXPECT_EQ (countPixels (picture, OrvimoPalette::alertRed), 0) << "no bars among the curves";
}

#include "support/TestAudioFiles.h"
#include "support/ToolRun.h"

#include <gtest/gtest.h>

#include <ebur128.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace
{
// Text that does not parse gives a void var. Reading a property of that gives void again, which
// converts to 0 or false, so a failed parse shows up in the value checks and does not crash the
// test.
juce::var parseJson (const juce::String& text)
{
    juce::var parsed;
    return juce::JSON::parse (text, parsed).wasOk() ? parsed : juce::var();
}

struct DecodedFile
{
    juce::AudioBuffer<float> audio;
    double sampleRate = 0.0;
    bool isFloat = false;
};

// A file that no registered format can open gives an empty buffer and a rate of 0, so callers
// assert the channel or sample count before they index into the audio.
DecodedFile readFile (const juce::File& file)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    DecodedFile decoded;

    if (reader == nullptr)
        return decoded;

    decoded.sampleRate = reader->sampleRate;
    // Both conditions are needed: the flag alone would also accept 64-bit float, and the width
    // alone would accept 32-bit integers.
    decoded.isFloat = reader->usesFloatingPointData && reader->bitsPerSample == 32;
    decoded.audio.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (decoded.audio.getArrayOfWritePointers(), decoded.audio.getNumChannels(), 0,
                  decoded.audio.getNumSamples());
    return decoded;
}

/** Lowpassed noise under three steady tones at a constant level, so that its loudness is
    the same in every 400 ms of it; the seed and the tones make each programme different. */
juce::AudioBuffer<float> makeSteadyProgramme (double rate, double seconds, float level, juce::int64 seed,
                                              std::array<double, 3> tones)
{
    juce::AudioBuffer<float> audio (2, (int) (rate * seconds));
    juce::Random random (seed);
    // The filter memory of each channel, carried from sample to sample. Resetting it inside the
    // loop would turn the lowpassed noise into scaled white noise.
    auto noiseLeft = 0.0f;
    auto noiseRight = 0.0f;

    for (int i = 0; i < audio.getNumSamples(); ++i)
    {
        // One-pole lowpass: the value moves a fifth of the way towards a new random target between
        // -1 and 1. From 0, a draw of 0.75 gives the target 0.5 and the value 0.1; the same draw
        // again gives 0.18. Left and right draw alternately from one generator, so changing the
        // order or number of draws changes every programme made from a given seed.
        noiseLeft += 0.2f * (random.nextFloat() * 2.0f - 1.0f - noiseLeft);
        noiseRight += 0.2f * (random.nextFloat() * 2.0f - 1.0f - noiseRight);

        auto tone = 0.0;

        for (const auto frequency : tones)
            tone += std::sin (juce::MathConstants<double>::twoPi * frequency * i / rate);

        audio.setSample (0, i, level * (noiseLeft + 0.2f * (float) tone));
        // The right channel is mostly its own noise, with some of the left and a weaker tone. The
        // channels are therefore related but not equal, as in real stereo, and a swap or a mono
        // sum would alter the signal.
        audio.setSample (1, i, level * (0.8f * noiseRight + 0.2f * noiseLeft + 0.15f * (float) tone));
    }

    return audio;
}

// A 1 kHz sine that starts at phase zero, identical in each channel. An amplitude of 0 gives a
// silent buffer of the same length.
juce::AudioBuffer<float> makeSine (double rate, int numSamples, int numChannels, float amplitude)
{
    juce::AudioBuffer<float> audio (numChannels, numSamples);

    for (int channel = 0; channel < numChannels; ++channel)
        for (int i = 0; i < numSamples; ++i)
            audio.setSample (channel, i,
                             amplitude * (float) std::sin (juce::MathConstants<double>::twoPi * 1000.0 * i / rate));

    return audio;
}

/** Integrated loudness by libebur128 of a stereo buffer from firstSample to the end. */
double integratedLoudness (const juce::AudioBuffer<float>& audio, double rate, int firstSample = 0)
{
    auto* state = ebur128_init (2, (unsigned long) rate, EBUR128_MODE_I);
    std::vector<float> interleaved;
    interleaved.reserve ((size_t) (2 * (audio.getNumSamples() - firstSample)));

    for (int i = firstSample; i < audio.getNumSamples(); ++i)
    {
        interleaved.push_back (audio.getSample (0, i));
        interleaved.push_back (audio.getSample (1, i));
    }

    // libebur128 counts frames, not samples: one left and right pair is one frame, hence the
    // division by 2.
    ebur128_add_frames_float (state, interleaved.data(), interleaved.size() / 2);
    auto loudness = 0.0;
    ebur128_loudness_global (state, &loudness);
    ebur128_destroy (&state);
    return loudness;
}

/** Normalised correlation of two stereo buffers from firstSample to the end of the first. */
double correlation (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, int firstSample)
{
    auto sumAB = 0.0, sumAA = 0.0, sumBB = 0.0;

    for (int channel = 0; channel < 2; ++channel)
    {
        for (int i = firstSample; i < a.getNumSamples(); ++i)
        {
            const auto x = (double) a.getSample (channel, i);
            const auto y = (double) b.getSample (channel, i);
            sumAB += x * y;
            sumAA += x * x;
            sumBB += y * y;
        }
    }

    // If either buffer is silent the quotient would be 0/0, so the result is 0, which fails a
    // check for similarity.
    return sumAA > 0.0 && sumBB > 0.0 ? sumAB / std::sqrt (sumAA * sumBB) : 0.0;
}

// Stricter than ==, which treats 0.0 and -0.0 as equal. Two NaNs with the same bits do match here.
bool sameBits (float a, float b)
{
    return std::memcmp (&a, &b, sizeof (float)) == 0;
}

class RenderCommand : public ::testing::Test
{
protected:
    /** Writes audio as a 32-bit float WAV, so that the tool reads back exactly these values. */
    juce::String writeFloatWav (const juce::String& name, double rate, const juce::AudioBuffer<float>& audio) const
    {
        const auto file = files.getFolder().getChildFile (name);
        // The writer takes over the stream and is destroyed when the method returns, which
        // completes the WAV header, so the file is ready once the caller has the path. Use a new
        // name for each file within a test: FileOutputStream starts at the end of an existing file
        // and would append to it.
        std::unique_ptr<juce::AudioFormatWriter> writer (juce::WavAudioFormat().createWriterFor (
            new juce::FileOutputStream (file), rate, (unsigned int) audio.getNumChannels(), 32, {}, 0));
        writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
        return file.getFullPathName();
    }

    juce::String pathFor (const juce::String& name) const
    {
        return files.getFolder().getChildFile (name).getFullPathName();
    }

    // googletest constructs a new fixture for each test, so this member is not shared between
    // tests.
    TestAudioFiles files;
};
} // namespace

// The match follows the mix's integrated loudness as published while the mix plays; a steady
// mix lets that reading settle within seconds, so the whole of the last 20 s is matched.
TEST_F (RenderCommand, ReferenceHeardAsBMeasuresAtTheMixIntegratedLoudness)
{
    constexpr double rate = 48000.0;
    const auto mix = makeSteadyProgramme (rate, 40.0, 0.1f, 1, { 110.0, 440.0, 2500.0 });
    const auto reference = makeSteadyProgramme (rate, 41.0, 0.3f, 2, { 82.0, 660.0, 3300.0 });
    const auto mixLoudness = integratedLoudness (mix, rate);
    const auto referenceLoudness = integratedLoudness (reference, rate);

    ASSERT_NEAR (referenceLoudness - mixLoudness, 9.0, 1.0) << "the reference is to be 8 to 10 dB louder";
    ASSERT_LT (reference.getMagnitude (0, reference.getNumSamples()), 0.5f) << "headroom: no true-peak cap";

    const auto out = pathFor ("matched.wav");
    const auto run =
        ToolRun::of ({ "render", "--mix", writeFloatWav ("mix.wav", rate, mix), "--ref",
                       writeFloatWav ("reference.wav", rate, reference), "--listen", "b", "--out", out, "--json" });
    ASSERT_EQ (run.exitCode, 0) << run.output;

    const auto published = parseJson (run.output);
    EXPECT_EQ (keysOf (published), juce::StringArray ({ "mixIntegratedLufs", "gainDbB", "gainDbA", "gainDbMix", "peakLimited",
                                                        "lastBlockPeakDb", "outputPeakDb", "outputIntegratedLufs",
                                                        "outputTruePeakDb", "referencePlaying", "playheadSeconds" }));
    EXPECT_NEAR ((double) published["mixIntegratedLufs"], mixLoudness, 0.1);
    EXPECT_NEAR ((double) published["gainDbB"], mixLoudness - referenceLoudness, 0.1);
    EXPECT_FALSE ((bool) published["peakLimited"]);
    EXPECT_TRUE ((bool) published["referencePlaying"]);
    EXPECT_DOUBLE_EQ ((double) published["playheadSeconds"], 40.0);

    const auto output = readFile (out);
    ASSERT_EQ (output.audio.getNumSamples(), mix.getNumSamples());
    const auto lastTwentySeconds = output.audio.getNumSamples() - (int) (20.0 * rate);
    EXPECT_GT (correlation (output.audio, reference, lastTwentySeconds), 0.999) << "what is heard is the reference";
    EXPECT_NEAR (integratedLoudness (output.audio, rate, lastTwentySeconds), mixLoudness, 0.1);
    EXPECT_NEAR ((double) published["outputIntegratedLufs"], integratedLoudness (output.audio, rate), 0.1)
        << "the loudness of the written file";
    EXPECT_LE ((double) published["outputPeakDb"], (double) published["outputTruePeakDb"] + 0.001);
}

TEST_F (RenderCommand, AStreamingServiceAndTheShortTermBasisRenderAsThePluginPlays)
{
    constexpr double rate = 48000.0;
    const auto mix = makeSteadyProgramme (rate, 30.0, 0.1f, 1, { 110.0, 440.0, 2500.0 });
    const auto mixPath = writeFloatWav ("mix.wav", rate, mix);
    const auto mixLoudness = integratedLoudness (mix, rate);

    // A reference whose last 15 s are 12 dB louder than its first.
    auto reference = makeSteadyProgramme (rate, 31.0, 0.06f, 2, { 82.0, 660.0, 3300.0 });
    // A factor of 4 is 20 * log10 (4) = 12 dB. The step comes 15 s into the reference, halfway
    // through the 30 s mix.
    reference.applyGain ((int) (15.0 * rate), reference.getNumSamples() - (int) (15.0 * rate), 4.0f);
    const auto referencePath = writeFloatWav ("reference.wav", rate, reference);
    // Measuring starts at 20 s, five seconds after the reference gets louder. The 3 s short-term
    // window then holds nothing from the quiet part.
    const auto lastTenSeconds = (int) (20.0 * rate);

    const auto loud = makeSteadyProgramme (rate, 31.0, 0.8f, 3, { 82.0, 660.0, 3300.0 });
    const auto loudPath = writeFloatWav ("loud.wav", rate, loud);
    // The service is expected to bring the song to -14 LUFS, so the input must be clearly above
    // that for the case to show a reduction.
    ASSERT_GT (integratedLoudness (loud, rate), -12.0) << "Tidal turns the loud reference down";

    struct Case
    {
        const char* what;
        juce::String referencePath;
        juce::StringArray options;
        double expectedLufs;
        double tolerance;
    };

    // Reaching -16 LUFS raises the mix by -16 minus its loudness, and its peak rises by the same
    // amount. Keeping the raised peak under -3 dB means that a peak ceiling does not hold the gain
    // back.
    const auto mixPeakDb = juce::Decibels::gainToDecibels (mix.getMagnitude (0, mix.getNumSamples()));
    ASSERT_LT (mixPeakDb + (-16.0 - mixLoudness), -3.0) << "the quiet mix has room to be raised";
    // The platform names are given in upper case in one case and lower case in another, so both
    // spellings are exercised.
    const Case cases[] = {
        { "a quiet mix as Apple Music plays it", referencePath, { "--listen", "a", "--platform", "APPLEMUSIC" }, -16.0,
          0.1 },
        { "a loud reference as Tidal plays it", loudPath, { "--listen", "b", "--platform", "tidal" }, -14.0, 0.1 },
        { "the reference's loud end followed to the mix", referencePath,
          { "--listen", "b", "--match-basis", "short-term" }, mixLoudness, 0.5 },
    };

    for (const auto& c : cases)
    {
        // The cases share one path, so each later render has to replace the file left by the one
        // before.
        const auto out = pathFor ("out.wav");
        auto arguments = juce::StringArray { "render", "--mix", mixPath, "--ref", c.referencePath, "--out", out };
        arguments.addArray (c.options);
        const auto run = ToolRun::of (arguments);
        ASSERT_EQ (run.exitCode, 0) << c.what << "\n" << run.output;
        EXPECT_NEAR (integratedLoudness (readFile (out).audio, rate, lastTenSeconds), c.expectedLufs, c.tolerance)
            << c.what;
    }


    // On the whole-song basis the loud end stays well above the mix.
    const auto out = pathFor ("integrated.wav");
    ASSERT_EQ (ToolRun::of ({ "render", "--mix", mixPath, "--ref", referencePath, "--listen", "b", "--out", out })
                   .exitCode,
               0);
    // Taking the quiet part's energy as 1, the loud part's is 16, and the whole reference averages
    // (15 * 1 + 16 * 16) / 31 = 8.7. The loud end is then 10 * log10 (16 / 8.7) = 2.6 dB above the
    // average that is matched to the mix. The quiet part lies about 9.4 dB below that average,
    // just inside the 10 LU relative gate; a larger step would drop it from the measurement and
    // remove the difference expected here.
    EXPECT_GT (integratedLoudness (readFile (out).audio, rate, lastTenSeconds), mixLoudness + 2.0);
}

TEST_F (RenderCommand, BypassWritesTheMixBitExactAsFloatStereoAtItsRateAndLength)
{
    constexpr double rate = 44100.0;
    // The extra 77 samples make the length an uneven number, so a render that rounds to whole
    // blocks or seconds fails the length check.
    juce::AudioBuffer<float> mix (2, 44100 + 77);
    juce::Random random (7);

    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < mix.getNumSamples(); ++i)
            mix.setSample (channel, i, random.nextFloat() * 1.5f - 0.75f);

    const auto out = pathFor ("bypassed.wav");
    // Every option besides the bypass would change the sound if it took effect: the reference as
    // B, a trim, the side signal and a single band. The reference also has another sample rate, so
    // an output that took its rate from there would be noticed.
    const auto run =
        ToolRun::of ({ "render", "--mix", writeFloatWav ("mix.wav", rate, mix), "--ref",
                       writeFloatWav ("reference.wav", 48000.0, makeSine (48000.0, 96000, 2, 0.5f)), "--listen", "b",
                       "--output-trim", "-6", "--monitor", "side", "--band", "low", "--bypass", "--out", out });
    ASSERT_EQ (run.exitCode, 0) << run.errors;

    const auto output = readFile (out);
    EXPECT_TRUE (output.isFloat);
    EXPECT_EQ (output.sampleRate, rate);
    ASSERT_EQ (output.audio.getNumChannels(), 2);
    ASSERT_EQ (output.audio.getNumSamples(), mix.getNumSamples());

    // ASSERT stops at the first differing sample; EXPECT could report each of the 88354 values.
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < mix.getNumSamples(); ++i)
            ASSERT_TRUE (sameBits (output.audio.getSample (channel, i), mix.getSample (channel, i)))
                << "channel " << channel << " sample " << i;
}

TEST_F (RenderCommand, MonoMixIsHeardAndMeasuredOnBothChannelsInAnyBlockSize)
{
    constexpr double rate = 22050.0;
    const auto amplitude = juce::Decibels::decibelsToGain (-12.0f);
    const auto mix = makeSine (rate, 22050 + 13, 1, amplitude);
    const auto out = pathFor ("rendered.wav");

    const auto run = ToolRun::of (
        { "render", "--mix", writeFloatWav ("mono.wav", rate, mix), "--out", out, "--block", "333", "--json" });
    ASSERT_EQ (run.exitCode, 0) << run.output;

    const auto output = readFile (out);
    EXPECT_EQ (output.sampleRate, rate);
    ASSERT_EQ (output.audio.getNumChannels(), 2);
    ASSERT_EQ (output.audio.getNumSamples(), mix.getNumSamples());

    // The output gain rises from silence over its first 20 ms, then passes the mix untouched.
    const auto rampEnd = (int) (rate * 0.02);

    for (int i = 0; i < mix.getNumSamples(); ++i)
    {
        ASSERT_TRUE (sameBits (output.audio.getSample (1, i), output.audio.getSample (0, i))) << "sample " << i;

        if (i >= rampEnd)
        {
            ASSERT_TRUE (sameBits (output.audio.getSample (0, i), mix.getSample (0, i))) << "sample " << i;
        }
    }

    const auto published = parseJson (run.output);
    EXPECT_NEAR ((double) published["mixIntegratedLufs"], -12.0, 0.2) << "a stereo -12 dBFS sine, not a one-sided one";
    EXPECT_NEAR ((double) published["lastBlockPeakDb"], -12.0, 0.1) << "the last block's sample peak";
    EXPECT_NEAR ((double) published["outputPeakDb"],
                 juce::Decibels::gainToDecibels (output.audio.getMagnitude (0, output.audio.getNumSamples())), 0.01)
        << "the written file's peak";
    EXPECT_FALSE ((bool) published["referencePlaying"]);
}

TEST_F (RenderCommand, ReportsTheLargestOutputPeakOfTheWholeRender)
{
    constexpr double rate = 48000.0;
    auto mix = makeSine (rate, 48000, 2, 0.1f);
    mix.setSample (0, 24000, 0.9f);

    const auto run = ToolRun::of (
        { "render", "--mix", writeFloatWav ("transient.wav", rate, mix), "--out", pathFor ("out.wav"), "--json" });
    ASSERT_EQ (run.exitCode, 0) << run.output;

    const auto published = parseJson (run.output);
    EXPECT_NEAR ((double) published["outputPeakDb"], 20.0 * std::log10 (0.9), 0.01) << "as the text's output peak";
    EXPECT_NEAR ((double) published["lastBlockPeakDb"], -20.0, 0.1) << "the last block";
}

TEST_F (RenderCommand, ALoopThatStartsAfterTheReferenceEndsIsRefusedAndWritesNothing)
{
    constexpr double rate = 48000.0;
    const auto mix = writeFloatWav ("mix.wav", rate, makeSine (rate, 48000, 2, 0.1f));
    const auto reference = writeFloatWav ("reference.wav", rate, makeSine (rate, 96000, 2, 0.1f));

    const auto past = ToolRun::of ({ "render", "--mix", mix, "--ref", reference, "--loop", "2.5:3", "--out", pathFor ("out.wav") });
    EXPECT_EQ (past.exitCode, 2);
    EXPECT_TRUE (past.errors.startsWith ("parlex render: --loop starts after the end of the reference heard as B (2.000 s)\n"))
        << past.errors;
    EXPECT_FALSE (juce::File (pathFor ("out.wav")).exists());

    const auto within = ToolRun::of ({ "render", "--mix", mix, "--ref", reference, "--loop", "1.5:3", "--out", pathFor ("out.wav") });
    EXPECT_EQ (within.exitCode, 0) << within.errors;
}

TEST_F (RenderCommand, TransportSlotAndTrimOptionsReachTheProcessor)
{
    constexpr double rate = 48000.0;
    // One second of silence sets the render's length. Both references last two seconds, so without
    // a loop the playhead is expected to stop at 1.0 and not at a song's end.
    const auto silentMix = writeFloatWav ("silence.wav", rate, makeSine (rate, 48000, 2, 0.0f));
    const auto louder = writeFloatWav ("louder.wav", rate, makeSine (rate, 96000, 2, 0.1f));
    const auto quieter = writeFloatWav ("quieter.wav", rate, makeSine (rate, 96000, 2, 0.05f));
    // NaN marks a gain that a case does not check. It equals nothing, not even itself, so it has
    // to be tested with std::isnan.
    constexpr auto unchecked = std::numeric_limits<double>::quiet_NaN();

    // The playhead is given as a range because the position inside a loop depends on where the
    // wrapping ends; the other cases set both limits to the same value. With the mix silent,
    // outputSilent tells whether a reference is heard, which is separate from whether one is
    // playing: under --free-play it plays while the mix is heard.
    struct Case
    {
        juce::StringArray options;
        bool referencePlaying;
        double playheadMin, playheadMax;
        double gainDbB, gainDbA;
        bool outputSilent;
    };

    // The mix is silent, so the match has no target: B plays at its trim and side A, when a
    // slot, at the quieter song's loudness.
    const Case cases[] = {
        { { "--listen", "b" }, true, 1.0, 1.0, 0.0, unchecked, false },
        { { "--listen", "b", "--trim", "-3.5" }, true, 1.0, 1.0, -3.5, unchecked, false },
        { { "--listen", "b", "--block", "1" }, true, 1.0, 1.0, 0.0, unchecked, false },
        { { "--free-play" }, true, 1.0, 1.0, 0.0, unchecked, true },
        { { "--listen", "b", "--offline" }, false, 0.0, 0.0, unchecked, unchecked, true },
        { { "--listen", "b", "--loop", "0.25:0.5" }, true, 0.25, 0.5, 0.0, unchecked, false },
        { { "--slot", "2", "--source-a", "1" }, true, 1.0, 1.0, 0.0, 20.0 * std::log10 (0.5), false },
        { { "--listen", "b", "--slot", "3" }, false, 0.0, 0.0, unchecked, unchecked, true },
        { { "--listen", "b", "--bypass" }, false, 0.0, 0.0, unchecked, unchecked, true },
    };

    for (const auto& testCase : cases)
    {
        const auto description = testCase.options.joinIntoString (" ");
        // The order of the --ref options fills the slots: slot 1 gets the louder song and slot 2
        // the quieter. With slot 1 as side A, its gain is 20 * log10 (0.5) = -6 dB, which brings
        // 0.1 down to 0.05.
        juce::StringArray arguments { "render", "--mix", silentMix,           "--ref", louder, "--ref",
                                      quieter,  "--out", pathFor ("out.wav"), "--json" };
        arguments.addArray (testCase.options);

        const auto run = ToolRun::of (arguments);
        ASSERT_EQ (run.exitCode, 0) << description;

        const auto published = parseJson (run.output);
        EXPECT_EQ ((bool) published["referencePlaying"], testCase.referencePlaying) << description;
        EXPECT_GE ((double) published["playheadSeconds"], testCase.playheadMin) << description;
        EXPECT_LE ((double) published["playheadSeconds"], testCase.playheadMax) << description;
        // Silence has no finite loudness or peak in dB, and JSON has no infinity. isVoid is true
        // for a JSON null, and also for a key that is absent.
        EXPECT_TRUE (published["mixIntegratedLufs"].isVoid()) << description;
        EXPECT_EQ (published["outputPeakDb"].isVoid(), testCase.outputSilent) << description;

        if (! std::isnan (testCase.gainDbB))
        {
            EXPECT_NEAR ((double) published["gainDbB"], testCase.gainDbB, 0.01) << description;
        }

        if (! std::isnan (testCase.gainDbA))
        {
            EXPECT_NEAR ((double) published["gainDbA"], testCase.gainDbA, 0.05) << description;
        }
    }
}

TEST_F (RenderCommand, UsageErrorsExitWithTwoAndAPointerToTheHelpBeforeAnyFileIsTouched)
{
    const auto mix = writeFloatWav ("mix.wav", 48000.0, makeSine (48000.0, 4800, 2, 0.1f));
    const auto out = pathFor ("never.wav");
    // Complete and valid by itself, so when one entry of invalidOptions is appended, that entry is
    // the sole reason for the refusal.
    const juce::StringArray required { "--mix", mix, "--out", out };

    // Several values lie just outside a limit, such as 12.1 for --trim and 65537 for --block.
    // "nan" needs its own refusal because NaN compares false with both ends of a range. The a.wav
    // files are not created, so exit code 2 for the nine --ref options shows that their number is
    // checked before they are opened.
    const juce::StringArray invalidOptions[] = {
        { "--slot", "0" },
        { "--slot", "9" },
        { "--slot", "two" },
        { "--source-a", "9" },
        { "--source-a", "0" },
        { "--listen", "c" },
        { "--match", "maybe" },
        { "--monitor", "quad" },
        { "--band", "ultra" },
        { "--trim", "12.1" },
        { "--trim", "-13" },
        { "--trim", "nan" },
        { "--output-trim", "-24.1" },
        { "--output-trim", "12.5" },
        { "--block", "0" },
        { "--block", "65537" },
        { "--loop", "5" },
        { "--platform", "napster" },
        { "--match-basis", "momentary" },
        { "--loop", "3:1" },
        { "--loop", "-1:2" },
        { "--ref", "a.wav", "--ref", "a.wav", "--ref", "a.wav", "--ref", "a.wav", "--ref", "a.wav", "--ref", "a.wav",
          "--ref", "a.wav", "--ref", "a.wav", "--ref", "a.wav" },
        { "--bypass=yes" },
        { "--loud" },
        { "stray.wav" },
        { "--ref" },
    };

    // The calls that lack a required option cannot be built from the valid base, so they are
    // listed here in full.
    std::vector<juce::StringArray> usageErrors { { "render" }, { "render", "--mix", mix }, { "render", "--out", out } };

    for (const auto& options : invalidOptions)
    {
        juce::StringArray arguments { "render" };
        arguments.addArray (required);
        arguments.addArray (options);
        usageErrors.push_back (arguments);
    }

    for (const auto& arguments : usageErrors)
    {
        const auto run = ToolRun::of (arguments);
        EXPECT_EQ (run.exitCode, 2) << arguments.joinIntoString (" ");
        EXPECT_TRUE (run.errors.endsWith ("\nTry 'parlex render --help'.\n")) << run.errors;
        EXPECT_FALSE (juce::File (out).exists()) << arguments.joinIntoString (" ");
    }

    // This must come after the loop, since it succeeds and creates the very file whose absence is
    // checked there.
    EXPECT_EQ (ToolRun::of ({ "render", "--mix", mix, "--out", out, "--listen", "B", "--trim=+12" }).exitCode, 0)
        << "choice words in any case, values after '=', and the range ends themselves are accepted";
}

TEST_F (RenderCommand, FileErrorsExitWithOneAndTheMessageAndLeaveNoOutput)
{
    const auto mix = writeFloatWav ("mix.wav", 48000.0, makeSine (48000.0, 4800, 2, 0.1f));
    const auto garbage = files.getFolder().getChildFile ("noise.wav");
    // The name ends in .wav but the content does not match, so the refusal has to come from
    // reading the file and not from its extension.
    garbage.replaceWithText ("these bytes are no audio file at all");
    const auto out = pathFor ("out.wav");

    struct Case
    {
        juce::StringArray arguments;
        juce::String message;
    };

    // Two cases pair a readable mix with a bad reference. A render that created its output as soon
    // as the mix was open would leave a file behind in them.
    const Case cases[] = {
        { { "--mix", mix, "--ref", pathFor ("missing.wav"), "--out", out },
          pathFor ("missing.wav") + ": No such file" },
        { { "--mix", mix, "--ref", garbage.getFullPathName(), "--out", out },
          garbage.getFullPathName() + ": Unsupported format" },
        { { "--mix", pathFor ("missing.wav"), "--out", out }, pathFor ("missing.wav") + ": No such file" },
        { { "--mix", garbage.getFullPathName(), "--out", out }, garbage.getFullPathName() + ": Unsupported format" },
        { { "--mix", mix, "--out", pathFor ("no such folder/out.wav") }, "cannot create the file" },
    };

    for (const auto& testCase : cases)
    {
        juce::StringArray arguments { "render" };
        arguments.addArray (testCase.arguments);

        const auto run = ToolRun::of (arguments);
        EXPECT_EQ (run.exitCode, 1) << arguments.joinIntoString (" ");
        EXPECT_TRUE (run.errors.startsWith ("parlex render: ")) << run.errors;
        EXPECT_TRUE (run.errors.contains (testCase.message)) << run.errors;
        // The pointer to the help belongs to usage errors; the arguments here are well formed and
        // it is the files that fail.
        EXPECT_FALSE (run.errors.contains ("--help")) << run.errors;
        EXPECT_FALSE (juce::File (out).exists()) << arguments.joinIntoString (" ");
    }
}

TEST_F (RenderCommand, OutThatIsAnInputFileIsRefusedAndTheInputKeepsItsBytes)
{
    const auto mix = writeFloatWav ("mix.wav", 48000.0, makeSine (48000.0, 4800, 2, 0.1f));
    const auto reference = writeFloatWav ("reference.wav", 48000.0, makeSine (48000.0, 9600, 2, 0.2f));
    const auto folder = files.getFolder();
    // The folder has to exist because one case names the mix by a path that goes through it and
    // back up.
    folder.getChildFile ("sub").createDirectory();
    const auto link = folder.getChildFile ("link to mix.wav");
    ASSERT_TRUE (juce::File (mix).createSymbolicLink (link, true));

    // Read before the first run, so that each later comparison is with the original content and
    // damage from an early case cannot become the reference.
    juce::MemoryBlock mixBytes, referenceBytes;
    juce::File (mix).loadFileAsData (mixBytes);
    juce::File (reference).loadFileAsData (referenceBytes);

    struct Case
    {
        juce::String out, overwritten;
    };

    // The mix is named directly, through a symbolic link and through "..", so comparing the path
    // texts would miss two of the cases. The ".." path stays a plain string because juce::File
    // would simplify it.
    const Case cases[] = {
        { mix, "--mix" },
        { link.getFullPathName(), "--mix" },
        { folder.getChildFile ("sub").getFullPathName() + "/../mix.wav", "--mix" },
        { reference, "--ref " + reference },
    };

    for (const auto& testCase : cases)
    {
        const auto run = ToolRun::of ({ "render", "--mix", mix, "--ref", reference, "--out", testCase.out });
        EXPECT_EQ (run.exitCode, 2) << testCase.out;
        // The expected text includes the line break, so the whole first line is fixed. For a
        // reference it names the path too, since --ref can be given more than once.
        EXPECT_TRUE (run.errors.startsWith ("parlex render: --out is the same file as " + testCase.overwritten + "\n"))
            << run.errors;

        juce::MemoryBlock mixAfter, referenceAfter;
        juce::File (mix).loadFileAsData (mixAfter);
        juce::File (reference).loadFileAsData (referenceAfter);
        EXPECT_TRUE (mixAfter == mixBytes) << testCase.out;
        EXPECT_TRUE (referenceAfter == referenceBytes) << testCase.out;
    }

    // Writing a new file over the link's name would have left the mix's bytes intact but turned
    // the link into an ordinary file.
    EXPECT_TRUE (link.isSymbolicLink()) << "the link itself is left alone too";
}

TEST_F (RenderCommand, EmptySlotsNamedForBOrSideAAreWarnedAbout)
{
    const auto mix = writeFloatWav ("mix.wav", 48000.0, makeSine (48000.0, 4800, 2, 0.1f));
    const auto reference = writeFloatWav ("reference.wav", 48000.0, makeSine (48000.0, 9600, 2, 0.2f));

    struct Case
    {
        juce::StringArray options;
        juce::String warning;
    };

    // An empty warning means that nothing at all may be printed as an error. An empty slot 1 is
    // accepted silently until --listen b makes it matter, whereas naming slot 3 brings the warning
    // even while side A is heard. Each warned case still ends with exit code 0.
    const Case cases[] = {
        { {}, {} },
        { { "--ref", reference }, {} },
        { { "--ref", reference, "--listen", "b" }, {} },
        { { "--listen", "b" }, "slot 1, heard as B, is empty: B plays nothing" },
        { { "--ref", reference, "--slot", "3" }, "slot 3, heard as B, is empty: B plays nothing" },
        { { "--ref", reference, "--source-a", "2" }, "slot 2, side A, is empty: side A plays nothing" },
    };

    for (const auto& testCase : cases)
    {
        juce::StringArray arguments { "render", "--mix", mix, "--out", pathFor ("out.wav") };
        arguments.addArray (testCase.options);

        const auto run = ToolRun::of (arguments);
        EXPECT_EQ (run.exitCode, 0) << arguments.joinIntoString (" ");

        if (testCase.warning.isEmpty())
            EXPECT_TRUE (run.errors.isEmpty()) << run.errors;
        else
            EXPECT_EQ (run.errors, "parlex render: " + mix + ": warning: " + testCase.warning + "\n");
    }
}

TEST_F (RenderCommand, WrittenWavPassesSoxWithoutWarnings)
{
    const auto out = pathFor ("out.wav");
    ASSERT_EQ (ToolRun::of ({ "render", "--mix", writeFloatWav ("mix.wav", 44100.0, makeSine (44100.0, 44100, 1, 0.3f)),
                              "--out", out })
                   .exitCode,
               0);

    juce::ChildProcess sox;
    // The path is passed as $0 and quoted, so spaces in it do no harm. The order of the
    // redirections matters: errors go to the captured output first, then the normal output is
    // discarded; reversed, both would be lost. What remains is warnings and the exit status, so a
    // missing sox also fails the comparison.
    ASSERT_TRUE (sox.start (juce::StringArray { "sh", "-c", "sox --i \"$0\" 2>&1 >/dev/null; echo \"exit $?\"", out }));
    EXPECT_EQ (sox.readAllProcessOutput(), "exit 0\n") << "sox reads the header without a warning";
}

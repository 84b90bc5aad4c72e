#include "analysis/ThirdOctaveAnalyser.h"
#include "support/AllocationCounter.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace
{
// An analyser as constructed is prepared for 48 kHz, where the transform has 8192 points.
constexpr int frameSize = 8192;
constexpr int hop = frameSize / 2;

std::vector<float> sineOnBin (int bin, size_t numSamples, double amplitude = 1.0)
{
    std::vector<float> samples (numSamples);

    // The sine completes exactly bin cycles per frame, so it lies on the centre of that bin at any
    // sample rate. At 48 kHz a bin is 5.86 Hz wide and bin 171 is 1002 Hz.
    for (size_t i = 0; i < numSamples; ++i)
        samples[i] = (float) (amplitude * std::sin (juce::MathConstants<double>::twoPi * bin * (double) i / frameSize));

    return samples;
}

std::vector<float> noise (size_t numSamples, float amplitude, juce::int64 seed = 7)
{
    juce::Random random (seed);
    std::vector<float> samples (numSamples);

    for (auto& sample : samples)
        sample = amplitude * (2.0f * random.nextFloat() - 1.0f);

    return samples;
}

/** An analyser that records every frame it reports. */
struct RecordingAnalyser
{
    RecordingAnalyser()
    {
        // The callback holds a pointer to this object, so a recorder has to stay where it was
        // constructed: the callback in a copy would still write into the original.
        analyser.onFrame = [this] (const SpectrumBands& levels, bool silent)
        {
            frames.push_back (levels);
            silentFlags.push_back (silent);
        };
    }

    void push (const std::vector<float>& samples) { analyser.pushSamples (samples.data(), (int) samples.size()); }

    ThirdOctaveAnalyser analyser;
    std::vector<SpectrumBands> frames;
    std::vector<bool> silentFlags;
};

size_t expectedFrames (size_t samplesSinceReset)
{
    // Nothing is due before the ring is full, and the check also keeps the unsigned subtraction
    // from wrapping. 8191 samples give 0 frames, 8192 give 1 and 20000 give 1 + 11808 / 4096 = 3.
    return samplesSinceReset < (size_t) frameSize ? 0 : 1 + (samplesSinceReset - frameSize) / hop;
}

double powerToDb (double power)
{
    return 10.0 * std::log10 (power);
}

/** Band levels of one frame through JUCE's real-only transform of the analyser's length,
    the plain way. */
SpectrumBands directBandLevels (const std::vector<float>& frame, const ThirdOctaveAnalyser& tables)
{
    const auto size = (size_t) tables.getFftSize();
    juce::dsp::WindowingFunction<float> window (size, juce::dsp::WindowingFunction<float>::hann, true);
    juce::dsp::FFT fft (juce::roundToInt (std::log2 ((double) size)));
    std::vector<float> work (2 * size, 0.0f);
    std::copy (frame.begin(), frame.end(), work.begin());
    window.multiplyWithWindowingTable (work.data(), size);
    fft.performFrequencyOnlyForwardTransform (work.data());

    // A sine of amplitude A spreads 6 A² over its bins at this scale (Hann window).
    const auto binPower = [&work, size] (int bin)
    {
        const auto amplitude = work[(size_t) bin] / ((double) size / 4.0);
        return amplitude * amplitude / 6.0;
    };

    std::array<double, numSpectrumBands> power {};

    for (int bin = 1; bin <= tables.getNumBins(); ++bin)
        if (const auto band = tables.getBandOfBin (bin); band >= 0)
            power[(size_t) band] += binPower (bin);

    for (int band = 0; band < numSpectrumBands; ++band)
        if (const auto bin = tables.getFallbackBin (band); bin > 0)
            power[(size_t) band] += binPower (bin);

    SpectrumBands levels;

    for (size_t band = 0; band < levels.size(); ++band)
        levels[band] = (float) powerToDb (power[band]);

    return levels;
}
} // namespace

//==============================================================================
class ThirdOctaveAnalyserRates : public ::testing::TestWithParam<double>
{
};

TEST_P (ThirdOctaveAnalyserRates, FrameLevelsMatchAPlainTransformOfTheSameLength)
{
    RecordingAnalyser recorder;
    recorder.analyser.prepare (GetParam());
    auto frame = noise ((size_t) recorder.analyser.getFftSize(), 0.5f);

    for (size_t i = 0; i < frame.size(); ++i)
        frame[i] += (float) (0.3 * std::sin (0.37 * (double) i));

    recorder.push (frame);
    ASSERT_EQ (recorder.frames.size(), 1u);

    const auto expected = directBandLevels (frame, recorder.analyser);

    for (size_t band = 0; band < expected.size(); ++band)
        EXPECT_NEAR (recorder.frames[0][band], expected[band], 0.01) << "band " << band;
}

INSTANTIATE_TEST_SUITE_P (CommonRates, ThirdOctaveAnalyserRates,
                          ::testing::Values (44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0),
                          [] (const auto& testCase) { return "At" + std::to_string ((int) testCase.param) + "Hz"; });

//==============================================================================
class ThirdOctaveAnalyserPushes : public ::testing::TestWithParam<int>
{
};

TEST_P (ThirdOctaveAnalyserPushes, FirstFrameAtTheFullRingThenOneEveryHop)
{
    RecordingAnalyser recorder;
    const auto signal = noise (40000, 0.5f);
    const auto pushSize = (size_t) GetParam();
    SpectrumBands average;

    for (size_t done = 0; done < signal.size();)
    {
        // The last push is cut to what remains. Sizes above a hop can complete several frames in
        // one call: with 10007 the count goes from 1 to 3 on the second push.
        const auto count = std::min (pushSize, signal.size() - done);
        recorder.analyser.pushSamples (signal.data() + done, (int) count);
        done += count;

        ASSERT_EQ (recorder.frames.size(), expectedFrames (done)) << "after " << done << " samples";
        EXPECT_EQ (recorder.analyser.getAverage (average), done >= (size_t) frameSize);
    }
}

INSTANTIATE_TEST_SUITE_P (PushSizes, ThirdOctaveAnalyserPushes, ::testing::Values (1, 100, 4096, 8191, 8192, 10007),
                          [] (const auto& testCase) { return "PushesOf" + std::to_string (testCase.param); });

TEST (ThirdOctaveAnalyser, ResetStartsTheFrameScheduleAndTheAverageAfresh)
{
    RecordingAnalyser recorder;
    recorder.push (noise (20000, 0.5f));
    recorder.analyser.reset();
    recorder.frames.clear();

    SpectrumBands average;
    // One sample short of a full ring. A frame here would mean that samples from before the reset
    // still counted.
    recorder.push (noise (frameSize - 1, 0.5f, 8));
    EXPECT_TRUE (recorder.frames.empty());
    EXPECT_FALSE (recorder.analyser.getAverage (average));

    recorder.push (noise (1, 0.5f, 9));
    EXPECT_EQ (recorder.frames.size(), 1u);
    ASSERT_TRUE (recorder.analyser.getAverage (average));

    // A new analyser gets the same samples from the same seeds, so the averages have to be
    // identical, not merely close.
    ThirdOctaveAnalyser fresh;
    fresh.pushSamples (noise (frameSize - 1, 0.5f, 8).data(), frameSize - 1);
    fresh.pushSamples (noise (1, 0.5f, 9).data(), 1);
    SpectrumBands freshAverage;
    ASSERT_TRUE (fresh.getAverage (freshAverage));
    EXPECT_EQ (average, freshAverage) << "frames from before the reset still count";
}

TEST (ThirdOctaveAnalyser, QuietFramesAreSilentAndLeaveTheAverageAlone)
{
    // Noise with a mean square of about 3e-8 sits under the -70 dB silence threshold.
    RecordingAnalyser recorder;
    SpectrumBands average;
    average.fill (1.0f);

    // Three rings of samples give 1 + 16384 / 4096 = 5 frames.
    recorder.push (noise (3 * frameSize, 3.0e-4f));
    ASSERT_EQ (recorder.frames.size(), 5u);

    for (size_t frame = 0; frame < recorder.frames.size(); ++frame)
    {
        EXPECT_TRUE (recorder.silentFlags[frame]);

        for (const auto level : recorder.frames[frame])
            EXPECT_EQ (level, spectrumSilenceDb);
    }

    EXPECT_FALSE (recorder.analyser.getAverage (average));
    EXPECT_EQ (average[0], 1.0f) << "a failed getAverage leaves its output untouched";

    // Loud for one ring, then quiet: the frame straddling both is not silent, the next one is.
    recorder.push (sineOnBin (171, frameSize));
    recorder.push (noise (hop, 3.0e-4f));
    ASSERT_TRUE (recorder.analyser.getAverage (average));
    const auto averageBefore = average;

    // This second quiet hop pushes the last loud samples out of the ring.
    recorder.push (noise (hop, 3.0e-4f));
    ASSERT_TRUE (recorder.silentFlags.back());
    ASSERT_TRUE (recorder.analyser.getAverage (average));
    EXPECT_EQ (average, averageBefore);
}

TEST (ThirdOctaveAnalyser, PushingSamplesAllocatesNothingPerFrame)
{
    if (! ScopedAllocationCounter::countsAllocations)
        GTEST_SKIP() << "ThreadSanitizer's runtime owns operator new: no allocation can be counted here";

    ThirdOctaveAnalyser analyser;
    size_t frames = 0;
    analyser.onFrame = [&frames] (const SpectrumBands&, bool) { ++frames; };
    const auto loud = noise (6 * (size_t) frameSize, 0.5f);
    const std::vector<float> silence (3 * (size_t) frameSize, 0.0f);

    const ScopedAllocationCounter allocations;

    for (const auto* part : { &loud, &silence })
        for (size_t start = 0; start + 512 <= part->size(); start += 512)
            analyser.pushSamples (part->data() + start, 512);

    const auto allocationCount = allocations.getCount();

    EXPECT_EQ (frames, expectedFrames (loud.size() + silence.size()));
    EXPECT_EQ (allocationCount, 0);
}

//==============================================================================
struct BinCase
{
    int bin;
    int band;
};

class ThirdOctaveAnalyserSineOnBin : public ::testing::TestWithParam<BinCase>
{
};

TEST_P (ThirdOctaveAnalyserSineOnBin, FullScaleReadsZeroDecibelsInItsBand)
{
    RecordingAnalyser recorder;
    recorder.push (sineOnBin (GetParam().bin, 2 * frameSize));
    ASSERT_FALSE (recorder.frames.empty());

    const auto& levels = recorder.frames.back();
    const auto band = (size_t) GetParam().band;
    EXPECT_NEAR (levels[band], 0.0, 0.05);

    for (size_t other = 0; other < levels.size(); ++other)
    {
        // Neighbours are exempt because the window spreads a sine over adjacent bins, which may
        // belong to the next band. The additions avoid subtracting from an unsigned index, which
        // would wrap at 0.
        const auto isBandOrNeighbour = other + 1 >= band && other <= band + 1;
        EXPECT_TRUE (isBandOrNeighbour || levels[other] < levels[band] - 40.0f) << "band " << other;
    }

    SpectrumBands average;
    ASSERT_TRUE (recorder.analyser.getAverage (average));
    EXPECT_NEAR (average[band], levels[band], 0.01);
}

INSTANTIATE_TEST_SUITE_P (At48kHz, ThirdOctaveAnalyserSineOnBin,
                          ::testing::Values (BinCase { 17, 6 }, BinCase { 171, 16 }, BinCase { 2731, 28 }),
                          [] (const auto& testCase) {
                              return "Bin" + std::to_string (testCase.param.bin) + "InBand" +
                                     std::to_string (testCase.param.band);
                          });

//==============================================================================
TEST (ThirdOctaveAnalyser, BandTablesFollowTheSampleRate)
{
    ThirdOctaveAnalyser analyser;

    const auto expectEveryBandOwnsBins = [&]
    {
        for (int band = 0; band < numSpectrumBands; ++band)
            EXPECT_EQ (analyser.getFallbackBin (band), -1) << "band " << band;
    };

    expectEveryBandOwnsBins();
    EXPECT_EQ (analyser.getBandOfBin (3), -1) << "17.6 Hz lies below the 25 Hz band";
    EXPECT_EQ (analyser.getBandOfBin (4), 0);
    EXPECT_EQ (analyser.getBandOfBin (171), 16);
    EXPECT_EQ (analyser.getBandOfBin (3831), 29);
    EXPECT_EQ (analyser.getBandOfBin (3832), -1) << "22.45 kHz lies above the 20 kHz band";

    // The transform grows with the rate, so its bins are as wide in Hz as at 48 kHz.
    for (const auto& [rate, size] : { std::pair { 44100.0, 8192 }, std::pair { 88200.0, 16384 },
                                     std::pair { 96000.0, 16384 }, std::pair { 176400.0, 32768 },
                                     std::pair { 192000.0, 32768 }, std::pair { 48000.0, 8192 } })
    {
        analyser.prepare (rate);
        EXPECT_EQ (analyser.getFftSize(), size) << rate;
        EXPECT_EQ (analyser.getHopSize(), size / 2) << rate;
        expectEveryBandOwnsBins();
    }

    // However high a file's header claims its rate to be, the transform stops growing.
    for (const auto absurd : { 768000.0, 1.0e15, std::numeric_limits<double>::infinity() })
        EXPECT_EQ (ThirdOctaveAnalyser::fftSizeFor (absurd), 65536) << absurd;

    analyser.prepare (96000.0);
    EXPECT_EQ (analyser.getBandOfBin (4), 0);
    EXPECT_EQ (analyser.getBandOfBin (171), 16);
}

TEST (ThirdOctaveAnalyser, BandWithoutBinsShowsItsBorrowedBin)
{
    // Beyond the largest transform a bin is wider than the lowest bands.
    RecordingAnalyser recorder;
    recorder.analyser.prepare (768000.0);
    ASSERT_EQ (recorder.analyser.getFallbackBin (2), 3);
    std::vector<float> samples ((size_t) recorder.analyser.getFftSize() * 2);

    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = (float) std::sin (juce::MathConstants<double>::twoPi * 3.0 * (double) i / recorder.analyser.getFftSize());

    recorder.push (samples);
    ASSERT_FALSE (recorder.frames.empty());

    const auto& levels = recorder.frames.back();
    EXPECT_GT (levels[2], -10.0f) << "the 40 Hz band reads bin 3 at 768 kHz";
    EXPECT_NEAR (levels[2], levels[1], 3.0);
}

TEST (ThirdOctaveAnalyser, AverageIsThePowerMeanOfTheFrames)
{
    // Loudness alternates every two hops, so frames in the 1 kHz band range over 20 dB.
    RecordingAnalyser recorder;
    const auto loud = sineOnBin (171, hop, 1.0);
    const auto quiet = sineOnBin (171, hop, 0.1);

    for (int repeat = 0; repeat < 6; ++repeat)
        for (const auto* part : { &loud, &loud, &quiet, &quiet })
            recorder.push (*part);

    constexpr size_t band = 16;
    auto powerSum = 0.0, decibelSum = 0.0;

    for (const auto& frame : recorder.frames)
    {
        powerSum += std::pow (10.0, frame[band] / 10.0);
        decibelSum += frame[band];
    }

    const auto frames = (double) recorder.frames.size();
    SpectrumBands average;
    ASSERT_TRUE (recorder.analyser.getAverage (average));
    // The two means differ widely when levels vary: frames at 0 and -20 dB have a power mean of
    // about -3 dB but a decibel mean of -10 dB.
    EXPECT_NEAR (average[band], powerToDb (powerSum / frames), 0.01);
    EXPECT_GT (average[band], decibelSum / frames + 2.0) << "the decibel mean would read much lower";
}

//==============================================================================
struct SmoothingCase
{
    const char* name;
    float shown;
    float latest;
    bool hasLatest;
    int ticks;
    float expected;
};

class SmoothSpectrumCases : public ::testing::TestWithParam<SmoothingCase>
{
};

TEST_P (SmoothSpectrumCases, RisesAtOnceAndFallsAQuarterOfTheGapPerTick)
{
    const auto& test = GetParam();
    SpectrumBands shown, latest;
    shown.fill (test.shown);
    latest.fill (test.latest);

    for (int tick = 0; tick < test.ticks; ++tick)
        smoothSpectrum (shown, latest, test.hasLatest);

    for (const auto level : shown)
        EXPECT_NEAR (level, test.expected, 0.01);
}

// A drop from -10 to -50 dB loses a quarter of 40 dB in the first tick and reads -20; after five
// ticks 0.75^5 = 0.237 of the gap is left, about -40.5 dB. Without data the latest levels are
// ignored and the fall heads for -120 dB, so 0 becomes -30.
INSTANTIATE_TEST_SUITE_P (Ballistics, SmoothSpectrumCases,
                          ::testing::Values (SmoothingCase { "JumpUp", -60.0f, -10.0f, true, 1, -10.0f },
                                             SmoothingCase { "Drop40OneTick", -10.0f, -50.0f, true, 1, -20.0f },
                                             SmoothingCase { "Drop40FiveTicks", -10.0f, -50.0f, true, 5,
                                                             -10.0f - 40.0f * (1.0f - std::pow (0.75f, 5.0f)) },
                                             SmoothingCase { "NoDataSinks", 0.0f, 0.0f, false, 1, -30.0f },
                                             SmoothingCase { "Steady", -33.0f, -33.0f, true, 3, -33.0f }),
                          [] (const auto& testCase) { return std::string (testCase.param.name); });

//==============================================================================
namespace
{
/** The band levels of the last frame of a sine of the given frequency and amplitude. */
SpectrumBands levelsOfSine (double sampleRate, double frequency, double amplitude)
{
    RecordingAnalyser recorder;
    recorder.analyser.prepare (sampleRate);
    std::vector<float> samples ((size_t) recorder.analyser.getFftSize());

    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] =
            (float) (amplitude * std::sin (juce::MathConstants<double>::twoPi * frequency * (double) i / sampleRate));

    recorder.push (samples);
    return recorder.frames.back();
}

/** Where band k ends and band k + 1 begins: the geometric mean of their nominal centres. */
double edgeAbove (int band)
{
    // Needs a band above this one, so the last band must not be passed. Centres of 1000 and 1250
    // Hz meet at 1118 Hz.
    return std::sqrt (bandCentres[(size_t) band] * bandCentres[(size_t) band + 1]);
}

/** The lower and upper edge of a band; the outermost edges stay a sixth of an octave out. */
std::pair<double, double> edgesOf (int band)
{
    const auto sixthOctave = std::pow (2.0, 1.0 / 6.0);
    return { band > 0 ? edgeAbove (band - 1) : bandCentres.front() / sixthOctave,
             band < numSpectrumBands - 1 ? edgeAbove (band) : bandCentres.back() * sixthOctave };
}
} // namespace

class ThirdOctaveAnalyserBandEdges : public ::testing::TestWithParam<double>
{
};

TEST_P (ThirdOctaveAnalyserBandEdges, ASineAcrossAnyEdgeKeepsAllItsPowerInTheBands)
{
    const auto sampleRate = GetParam();

    for (int band = 0; band + 1 < numSpectrumBands; ++band)
    {
        // Below a few hundred hertz the window's main lobe is wider than the bands.
        if (edgeAbove (band) < 250.0 || edgeAbove (band) > 0.45 * sampleRate)
            continue;

        // Covers a twenty-fourth of an octave on both sides of the edge, about 3 %, where a bin
        // missing from both bands or counted in both would change the total.
        for (int step = -4; step <= 4; ++step)
        {
            const auto frequency = edgeAbove (band) * std::pow (2.0, step / 96.0);
            const auto levels = levelsOfSine (sampleRate, frequency, 0.5);
            auto total = 0.0;

            for (const auto level : levels)
                total += std::pow (10.0, level / 10.0);

            EXPECT_NEAR (powerToDb (total), 20.0 * std::log10 (0.5), 1.0) << frequency << " Hz";

            // On the edge itself the power splits evenly, which costs each band 3 dB; the limit
            // leaves half a decibel more.
            const auto below = levels[(size_t) band], above = levels[(size_t) band + 1];
            EXPECT_GT (juce::jmax (below, above), 20.0 * std::log10 (0.5) - 3.5) << frequency << " Hz";
        }
    }
}

TEST_P (ThirdOctaveAnalyserBandEdges, ASineReadsItsAmplitudeWhereverItFallsInItsBand)
{
    const auto sampleRate = GetParam();

    for (int band = 0; band < numSpectrumBands; ++band)
    {
        const auto [lower, upper] = edgesOf (band);

        // Narrow bands spill the window's main lobe into their neighbours.
        if ((upper - lower) * ThirdOctaveAnalyser::fftSizeFor (sampleRate) / sampleRate < 8.0 || upper > 0.45 * sampleRate)
            continue;

        for (const auto position : { 0.3, 0.5, 0.7 })
        {
            const auto frequency = lower * std::pow (upper / lower, position);

            for (const auto amplitude : { 1.0, 0.1 })
                EXPECT_NEAR (levelsOfSine (sampleRate, frequency, amplitude)[(size_t) band],
                             20.0 * std::log10 (amplitude), 0.5)
                    << "band " << band << ", " << frequency << " Hz, amplitude " << amplitude;
        }
    }
}

INSTANTIATE_TEST_SUITE_P (CommonRates, ThirdOctaveAnalyserBandEdges,
                          ::testing::Values (44100.0, 48000.0, 96000.0, 192000.0),
                          [] (const auto& testCase) { return "At" + std::to_string ((int) testCase.param) + "Hz"; });

//==============================================================================
TEST (ThirdOctaveAnalyser, BassTonesReadInTheirOwnBandAtHighRatesAsAt48kHz)
{
    for (const auto frequency : { 31.5, 40.0, 50.0, 63.0 })
    {
        const auto band = (size_t) std::distance (bandCentres.begin(),
                                                  std::find (bandCentres.begin(), bandCentres.end(), frequency));
        const auto at48 = levelsOfSine (48000.0, frequency, 0.5);

        for (const auto rate : { 96000.0, 192000.0 })
        {
            const auto levels = levelsOfSine (rate, frequency, 0.5);
            EXPECT_NEAR (levels[band], at48[band], 1.0) << frequency << " Hz at " << rate;

            for (const auto neighbour : { band - 1, band + 1 })
                EXPECT_LE (levels[neighbour], at48[neighbour] + 0.1f)
                    << "band " << neighbour << " beside " << frequency << " Hz at " << rate;
        }
    }
}

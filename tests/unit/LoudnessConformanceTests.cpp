/*
 * Checks the loudness and true-peak meters against known sequences and against libebur128. The
 * sine tests build a signal from a table row, run it through the meters and compare the reading
 * with the level the row expects. The cross-check generates a varied programme from a seed, lets
 * libebur128 measure it, and requires the meters to agree within small tolerances. Loudness goes
 * through measureLoudness and peaks through reportedTruePeakDb, so the tests share one way of
 * feeding the meters.
 */
#include "analysis/LoudnessMeter.h"
#include "analysis/TruePeakMeter.h"

#include <juce_core/juce_core.h>

#include <ebur128.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace
{
constexpr double twoPi = juce::MathConstants<double>::twoPi;
constexpr double conformanceRate = 48000.0;

struct StereoSignal
{
    std::vector<float> left, right;
};

struct Segment
{
    double peakDbfs;
    double seconds;
};

/** The test sequences: a 1 kHz sine on both channels, 'X dBFS' being a peak of 10^(X/20). */
std::vector<float> sineSequence (const std::vector<Segment>& segments)
{
    // Its size doubles as the running sample index inside the sine, so the phase carries on across
    // segments and a level change adds no phase jump.
    std::vector<float> signal;

    for (const auto& segment : segments)
    {
        const auto amplitude = std::pow (10.0, segment.peakDbfs / 20.0);
        // Rounding rather than truncating keeps a length such as 20.1 s at 964800 samples, even if
        // the product lands just below it.
        const auto count = (size_t) std::lround (segment.seconds * conformanceRate);

        for (size_t i = 0; i < count; ++i)
            signal.push_back (
                (float) (amplitude * std::sin (twoPi * 1000.0 * (double) signal.size() / conformanceRate)));
    }

    return signal;
}

LoudnessMeter measureLoudness (const StereoSignal& signal, double sampleRate)
{
    // The signal goes in as chunks of 4096, which is not a divisor of the 4800 samples in 100 ms
    // at 48 kHz, so the meter has to carry partial blocks from call to call.
    constexpr size_t chunk = 4096;
    LoudnessMeter meter;
    meter.prepare (sampleRate);

    for (size_t done = 0; done < signal.left.size(); done += chunk)
    {
        const auto count = std::min (chunk, signal.left.size() - done);
        meter.process (signal.left.data() + done, signal.right.data() + done, (int) count);
    }

    return meter;
}

/** The true peak as the plug-in reports it: never below the sample peak. */
double reportedTruePeakDb (const StereoSignal& signal)
{
    // The sample peak is taken over both channels and later competes with the oversampled one,
    // since interpolation can read slightly under a sample that sits right on a crest.
    auto samplePeak = 0.0f;

    for (const auto* channel : { &signal.left, &signal.right })
        for (const auto sample : *channel)
            samplePeak = std::max (samplePeak, std::abs (sample));

    TruePeakMeter meter;
    const auto oversampledPeak = meter.measure (signal.left.data(), signal.right.data(), (int) signal.left.size());
    // An all-zero signal would give minus infinity here, so callers need a signal with some level.
    return 20.0 * std::log10 (std::max (samplePeak, oversampledPeak));
}

//==============================================================================
struct IntegratedCase
{
    const char* name;
    std::vector<Segment> sequence;
    double expectedLufs;
};

class Tech3341Integrated : public ::testing::TestWithParam<IntegratedCase>
{
};

TEST_P (Tech3341Integrated, ReadsTheExpectedIntegratedLoudness)
{
    const auto sine = sineSequence (GetParam().sequence);
    const auto meter = measureLoudness ({ sine, sine }, conformanceRate);

    // The two channels carry the same sine, for which a peak of -23 dBFS at 1 kHz reads about -23
    // LUFS. That is why the tables can state level and loudness with the same number.
    EXPECT_NEAR (meter.getIntegrated(), GetParam().expectedLufs, 0.1);
}

// Cases 3 and 4 depend on gating. In case 3 the ungated mean is about -24.2 LUFS, so the relative
// gate lies near -34.2 and drops the -36 parts; the -72 parts of case 4 already fall under the
// absolute gate at -70. In case 5 everything counts: 40 s at -26 and 20.1 s at -20 average to
// -23.0.
INSTANTIATE_TEST_SUITE_P (
    Cases1To5, Tech3341Integrated,
    ::testing::Values (IntegratedCase { "Case1", { { -23.0, 20.0 } }, -23.0 },
                       IntegratedCase { "Case2", { { -33.0, 20.0 } }, -33.0 },
                       IntegratedCase { "Case3", { { -36.0, 10.0 }, { -23.0, 60.0 }, { -36.0, 10.0 } }, -23.0 },
                       IntegratedCase {
                           "Case4",
                           { { -72.0, 10.0 }, { -36.0, 10.0 }, { -23.0, 60.0 }, { -36.0, 10.0 }, { -72.0, 10.0 } },
                           -23.0 },
                       IntegratedCase { "Case5", { { -26.0, 20.0 }, { -20.0, 20.1 }, { -26.0, 20.0 } }, -23.0 }),
    [] (const auto& testCase) { return std::string (testCase.param.name); });

//==============================================================================
struct RangeCase
{
    const char* name;
    std::vector<Segment> sequence;
    double expectedLu;
};

class Tech3342Range : public ::testing::TestWithParam<RangeCase>
{
};

TEST_P (Tech3342Range, ReadsTheExpectedLoudnessRange)
{
    const auto sine = sineSequence (GetParam().sequence);
    const auto meter = measureLoudness ({ sine, sine }, conformanceRate);

    // The range is a difference between two loudness percentiles, so it is in LU, and its
    // tolerance is ten times that of the integrated value.
    EXPECT_NEAR (meter.getLoudnessRange(), GetParam().expectedLu, 1.0);
}

// With two levels the range is the distance between them, such as 10 LU from -20 to -30. In case 4
// the mean is about -26.7, which puts the range gate, 20 LU lower, near -46.7. The -50 parts drop
// out and -35 to -20 leaves 15.
INSTANTIATE_TEST_SUITE_P (
    Cases1To4, Tech3342Range,
    ::testing::Values (RangeCase { "Case1", { { -20.0, 20.0 }, { -30.0, 20.0 } }, 10.0 },
                       RangeCase { "Case2", { { -20.0, 20.0 }, { -15.0, 20.0 } }, 5.0 },
                       RangeCase { "Case3", { { -40.0, 20.0 }, { -20.0, 20.0 } }, 20.0 },
                       RangeCase {
                           "Case4",
                           { { -50.0, 20.0 }, { -35.0, 20.0 }, { -20.0, 20.0 }, { -35.0, 20.0 }, { -50.0, 20.0 } },
                           15.0 }),
    [] (const auto& testCase) { return std::string (testCase.param.name); });

//==============================================================================
struct TruePeakCase
{
    const char* name;
    // Samples per period of the sine, so 4 means a tone at a quarter of the sample rate.
    double rateDivisor;
    double phaseDegrees;
    double amplitude;
    double expectedDbtp;
};

class Tech3341TruePeak : public ::testing::TestWithParam<TruePeakCase>
{
};

TEST_P (Tech3341TruePeak, ReadsTheCrestBetweenTheSamples)
{
    // The sine fades in over 10 ms. Switched on at a non-zero sample, it would begin with a
    // step whose band-limited reconstruction overshoots the steady crest by up to 0.7 dB
    // (libebur128 reads the same overshoot), and the cases are about the steady sine.
    const auto& test = GetParam();
    const auto phase = test.phaseDegrees * juce::MathConstants<double>::pi / 180.0;
    // 10 ms are 480 samples at 48 kHz, a small part of the one-second signal, so the steady crest
    // follows for the rest of it.
    const auto fadeLength = 0.01 * conformanceRate;
    std::vector<float> sine ((size_t) conformanceRate);

    for (size_t i = 0; i < sine.size(); ++i)
    {
        // The raised cosine starts at 0 and reaches 1 with zero slope at both ends, so the fade
        // adds no corner of its own.
        const auto fade = (double) i < fadeLength
                              ? 0.5 - 0.5 * std::cos (juce::MathConstants<double>::pi * (double) i / fadeLength)
                              : 1.0;
        sine[i] = (float) (fade * test.amplitude * std::sin (twoPi * (double) i / test.rateDivisor + phase));
    }

    const auto truePeak = reportedTruePeakDb ({ sine, sine });

    // The window is lopsided: a reading may exceed the expected peak by 0.2 dB but fall short by
    // 0.4 dB.
    EXPECT_LE (truePeak, test.expectedDbtp + 0.2);
    EXPECT_GE (truePeak, test.expectedDbtp - 0.4);
}

// At a quarter of the rate and 45 degrees each steady sample sits at 0.5 * 0.707 = 0.354, about -9
// dBFS, although the crest is 0.5, about -6. With an amplitude of 1.41 the samples stay just under
// 1.0 while the crest reaches +3 dB, so a meter that looked only at samples would miss both.
INSTANTIATE_TEST_SUITE_P (Cases15To19, Tech3341TruePeak,
                          ::testing::Values (TruePeakCase { "QuarterRate0Degrees", 4.0, 0.0, 0.5, -6.0 },
                                             TruePeakCase { "QuarterRate45Degrees", 4.0, 45.0, 0.5, -6.0 },
                                             TruePeakCase { "SixthRate60Degrees", 6.0, 60.0, 0.5, -6.0 },
                                             TruePeakCase { "EighthRate67Point5Degrees", 8.0, 67.5, 0.5, -6.0 },
                                             TruePeakCase { "QuarterRate45DegreesOverFullScale", 4.0, 45.0, 1.41,
                                                            3.0 }),
                          [] (const auto& testCase) { return std::string (testCase.param.name); });

//==============================================================================
/** A programme-like stereo signal, deterministic for a seed: sections of 8 to 16 s, each
    with its own level between -36 and -12 dBFS (reached with a 1 s glide), its own tone,
    overtone and noise colour, and a tremolo on the tone. */
StereoSignal makeProgramme (double sampleRate, double seconds, juce::int64 seed)
{
    juce::Random random (seed);
    // Each call takes one draw from the shared generator, so adding, removing or reordering calls
    // gives a different programme for the same seed.
    const auto randomBetween = [&random] (double low, double high) { return low + (high - low) * random.nextDouble(); };
    const auto total = (size_t) std::lround (seconds * sampleRate);
    StereoSignal signal { std::vector<float> (total), std::vector<float> (total) };

    // A one-pole coefficient with a time constant of one second: after 1 s the gain has covered
    // about 63 % of the way to its target.
    const auto glide = 1.0 - std::exp (-1.0 / sampleRate);
    auto gain = 0.0, tonePhase = 0.0, overtonePhase = 0.0;
    // The filter states, like the gain and the two phases, live outside the section loop, so a new
    // section starts without resetting them.
    double lowPassLeft[2] {}, lowPassRight[2] {};

    for (size_t start = 0; start < total;)
    {
        // The last section is cut to whatever remains, so it may be shorter than 8 s.
        const auto length = std::min (total - start, (size_t) (randomBetween (8.0, 16.0) * sampleRate));
        const auto targetGain = std::pow (10.0, randomBetween (-36.0, -12.0) / 20.0);
        const auto toneStep = twoPi * randomBetween (60.0, 400.0) / sampleRate;
        const auto overtoneStep = toneStep * randomBetween (1.5, 3.0);
        const auto tremoloStep = twoPi / (randomBetween (0.3, 2.0) * sampleRate);
        // The same one-pole form, now with a corner between 2 and 8 kHz, which sets the noise
        // colour of the section.
        const auto noiseSmoothing = 1.0 - std::exp (-twoPi * randomBetween (2000.0, 8000.0) / sampleRate);

        for (size_t i = start; i < start + length; ++i)
        {
            gain += (targetGain - gain) * glide;

            // Partly common noise, low-passed at 12 dB per octave like most programme.
            const auto common = 2.0 * random.nextDouble() - 1.0;
            auto noiseLeft = 0.7 * common + 0.3 * (2.0 * random.nextDouble() - 1.0);
            auto noiseRight = 0.7 * common + 0.3 * (2.0 * random.nextDouble() - 1.0);

            for (size_t stage = 0; stage < 2; ++stage)
            {
                // The assignment updates the stage and passes its new output on as the input of
                // the next one, so two stages of 6 dB per octave make the 12.
                noiseLeft = lowPassLeft[stage] += (noiseLeft - lowPassLeft[stage]) * noiseSmoothing;
                noiseRight = lowPassRight[stage] += (noiseRight - lowPassRight[stage]) * noiseSmoothing;
            }

            tonePhase += toneStep;
            overtonePhase += overtoneStep;
            const auto tremolo = 1.0 + 0.3 * std::sin (tremoloStep * (double) i);
            const auto tone = 0.5 * tremolo * std::sin (tonePhase);
            const auto overtone = 0.25 * std::sin (overtonePhase);

            signal.left[i] = (float) (gain * (tone + overtone + 2.0 * noiseLeft));
            // The tone is weaker on the right and the noise only partly shared, so the channels
            // differ and each contributes its own loudness and peak.
            signal.right[i] = (float) (gain * (0.8 * tone + overtone + 2.0 * noiseRight));
        }

        start += length;
    }

    return signal;
}

using Ebur128State = std::unique_ptr<ebur128_state, void (*) (ebur128_state*)>;

Ebur128State makeEbur128State (double sampleRate, int mode)
{
    // The deleter passes the address of its own copy of the pointer because ebur128_destroy takes
    // a pointer to a pointer and clears it.
    return { ebur128_init (2, (unsigned long) sampleRate, mode),
             [] (ebur128_state* state) { ebur128_destroy (&state); } };
}

struct ReferenceReading
{
    double integrated = 0.0, range = 0.0, truePeakDb = 0.0;
};

/** libebur128's readings of a programme.

    libebur128 takes a short-term value once a second where this meter takes one every
    100 ms, and on programme with level changes the range percentiles of the two sample
    rates can differ by a loudness unit. Ten libebur128 states fed the programme from
    successive 100 ms offsets take the same short-term values as the meter between them,
    and ebur128_loudness_range_multiple pools them into one range.
*/
ReferenceReading measureWithLibebur128 (const StereoSignal& signal, double sampleRate)
{
    std::vector<float> interleaved (signal.left.size() * 2);

    for (size_t i = 0; i < signal.left.size(); ++i)
    {
        interleaved[2 * i] = signal.left[i];
        interleaved[2 * i + 1] = signal.right[i];
    }

    constexpr int offsets = 10;
    // At 44.1 kHz this is 4410 frames, so the offsets run from 0 to 39690 frames, or 0.9 s.
    const auto framesPer100ms = (size_t) std::lround (sampleRate * 0.1);
    std::vector<Ebur128State> states;
    // These plain pointers only borrow the states. They stay valid while the owning vector grows,
    // because moving a unique_ptr does not move what it points to.
    std::vector<ebur128_state*> rangeStates;

    for (size_t offset = 0; offset < offsets; ++offset)
    {
        // Only the state without an offset hears the whole programme, so it alone measures
        // integrated loudness and true peak; the others supply short-term values for the range.
        const auto mode = offset == 0 ? EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_TRUE_PEAK : EBUR128_MODE_LRA;
        states.push_back (makeEbur128State (sampleRate, mode));
        rangeStates.push_back (states.back().get());
        const auto skipped = offset * framesPer100ms;
        // The data are interleaved, so skipping one frame moves the pointer by two floats. The
        // remaining count is unsigned, which requires a programme longer than the largest offset.
        EXPECT_EQ (ebur128_add_frames_float (states.back().get(), interleaved.data() + 2 * skipped,
                                             signal.left.size() - skipped),
                   EBUR128_SUCCESS);
    }

    ReferenceReading reading;
    double peakLeft = 0.0, peakRight = 0.0;
    EXPECT_EQ (ebur128_loudness_global (states[0].get(), &reading.integrated), EBUR128_SUCCESS);
    EXPECT_EQ (ebur128_loudness_range_multiple (rangeStates.data(), rangeStates.size(), &reading.range),
               EBUR128_SUCCESS);
    EXPECT_EQ (ebur128_true_peak (states[0].get(), 0, &peakLeft), EBUR128_SUCCESS);
    EXPECT_EQ (ebur128_true_peak (states[0].get(), 1, &peakRight), EBUR128_SUCCESS);
    // libebur128 reports the true peak as a linear amplitude per channel, so the larger one is
    // converted to decibels here.
    reading.truePeakDb = 20.0 * std::log10 (std::max (peakLeft, peakRight));
    return reading;
}

struct ProgrammeCase
{
    const char* name;
    double sampleRate;
    double seconds;
    juce::int64 seed;
};

class Libebur128CrossCheck : public ::testing::TestWithParam<ProgrammeCase>
{
};

TEST_P (Libebur128CrossCheck, AgreesOnIntegratedRangeAndTruePeak)
{
    const auto& programme = GetParam();
    const auto signal = makeProgramme (programme.sampleRate, programme.seconds, programme.seed);
    const auto reference = measureWithLibebur128 (signal, programme.sampleRate);
    const auto meter = measureLoudness (signal, programme.sampleRate);

    // A programme at a nearly constant level would make the range comparison trivially pass, so
    // the reference itself has to show more than 3 LU first.
    ASSERT_GT (reference.range, 3.0) << "the programme should move in level";
    EXPECT_NEAR (meter.getIntegrated(), reference.integrated, 0.1);
    EXPECT_NEAR (meter.getLoudnessRange(), reference.range, 0.5);
    EXPECT_NEAR (reportedTruePeakDb (signal), reference.truePeakDb, 0.3);
}

// Each sample rate gets a seed of its own, so the three runs differ in content as well as in rate.
INSTANTIATE_TEST_SUITE_P (Programmes, Libebur128CrossCheck,
                          ::testing::Values (ProgrammeCase { "At48kHz", 48000.0, 60.0, 1 },
                                             ProgrammeCase { "At44k1Hz", 44100.0, 60.0, 2 },
                                             ProgrammeCase { "At96kHz", 96000.0, 60.0, 3 }),
                          [] (const auto& testCase) { return std::string (testCase.param.name); });
} // namespace

#include "analysis/MatchCurve.h"
#include "analysis/MatchMoves.h"
#include "core/OrvimolParlexProcessor.h"
#include "core/ParameterIds.h"
#include "engine/GraphicEqDesign.h"
#include "engine/MatchEqualiser.h"
#include "engine/TonalMatchFollower.h"
#include "references/ReferenceTrack.h"
#include "references/TrackAnalysis.h"
#include "support/MixAnalysisCatchUp.h"
#include "support/PinkNoise.h"
#include "support/ShelfAndPresenceEq.h"
#include "support/TestAudioFiles.h"
#include "support/WaitForLoads.h"

#include <juce_dsp/juce_dsp.h>

#include <gtest/gtest.h>

#include <optional>

namespace
{
/** The bands the match is held to: 31.5 Hz to 16 kHz. */
constexpr int firstHeldBand = 1, lastHeldBand = 28;

TonalBalance balanceOf (const juce::AudioBuffer<float>& audio, double rate)
{
    return TrackAnalysis::tonalBalanceOf (audio, rate);
}

using KnownEq = ShelfAndPresenceEq;

juce::AudioBuffer<float> playedThrough (const juce::AudioBuffer<float>& audio, double rate,
                                        const MatchEqualiser::Design& design, float amount)
{
    MatchEqualiser equaliser;
    equaliser.prepare (rate);
    equaliser.startAt (design, amount);
    auto out = audio;
    constexpr int blockSize = 4096;

    for (int start = 0; start < out.getNumSamples(); start += blockSize)
    {
        const auto n = juce::jmin (blockSize, out.getNumSamples() - start);
        equaliser.process (out.getWritePointer (0, start), out.getWritePointer (1, start), n, true, amount);
    }

    return out;
}

/** Band k of a balance relative to its loudness, as the difference view compares songs. */
float relativeBand (const TonalBalance& balance, size_t k)
{
    return balance.bands[k] - balance.integratedLufs;
}
} // namespace

TEST (GraphicEqDesign, TheCascadeFollowsTheCurveBetweenBandCentresAtEveryRate)
{
    struct Curve
    {
        const char* name;
        std::function<float (size_t)> gainDb;
    };

    const Curve curves[] {
        { "shelf and presence cut", [] (size_t k) { return (float) KnownEq (48000.0).responseDb (bandCentres[k]); } },
        { "the range at both ends", [] (size_t k) { return k < 8 ? 12.0f : (k > 22 ? -12.0f : 0.0f); } },
        { "a zigzag", [] (size_t k) { return k % 4 < 2 ? 3.0f : -3.0f; } },
    };

    for (const auto rate : { 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        const GraphicEqDesign eq (rate);

        for (const auto& curve : curves)
        {
            SCOPED_TRACE (juce::String (curve.name) + " at " + juce::String (rate));
            // Smoothed as a match curve is.
            SpectrumBands target {};
            for (size_t k = 0; k < target.size(); ++k)
                target[k] = 0.5f * curve.gainDb (k) + 0.25f * curve.gainDb (k == 0 ? 0 : k - 1)
                            + 0.25f * curve.gainDb (std::min (k + 1, target.size() - 1));

            const auto gains = eq.gainsFollowing (target);
            auto worst = 0.0, worstAt = 0.0;

            for (double f = bandCentres[firstHeldBand]; f <= bandCentres[lastHeldBand]; f *= std::pow (2.0, 1.0 / 24.0))
            {
                const auto miss = std::abs (eq.responseDb (gains, f) - GraphicEqDesign::curveAt (target, f));
                if (miss > worst)
                {
                    worst = miss;
                    worstAt = f;
                }
            }

            EXPECT_LT (worst, 0.5) << "at " << worstAt << " Hz";
        }
    }
}

TEST (TonalMatch, PinkNoiseThroughAKnownEqGivesItsCurveBackAndTheMatchedMixMeetsTheReference)
{
    constexpr double rate = 48000.0;
    const auto mixAudio = PinkNoise::stereo ((int) (20 * rate), 7);
    const KnownEq eq (rate);
    const auto mix = balanceOf (mixAudio, rate);
    const auto reference = balanceOf (eq.applyTo (mixAudio), rate);

    const auto curve = MatchCurve::between (mix, { reference });
    ASSERT_TRUE (curve.valid);
    const auto loudnessRise = reference.integratedLufs - mix.integratedLufs;

    for (auto k = (size_t) firstHeldBand; k <= (size_t) lastHeldBand; ++k)
    {
        SCOPED_TRACE (bandCentres[k]);
        EXPECT_TRUE (curve.carried[k]);
        EXPECT_FALSE (curve.limited[k]);
        // The reference at the mix's loudness: the EQ, less what it added to the loudness.
        EXPECT_NEAR (curve.gainsDb[k], eq.responseDb (bandCentres[k]) - loudnessRise, 0.5);
    }

    const auto design = TonalMatchFollower::designFor (GraphicEqDesign (rate), curve, mix.bands);

    for (const auto amount : { 1.0f, 0.5f })
    {
        SCOPED_TRACE (amount);
        const auto matched = balanceOf (playedThrough (mixAudio, rate, design, amount), rate);
        EXPECT_NEAR (matched.integratedLufs, mix.integratedLufs, 0.2) << "heard at the mix's loudness";

        for (auto k = (size_t) firstHeldBand; k <= (size_t) lastHeldBand; ++k)
        {
            SCOPED_TRACE (bandCentres[k]);
            const auto before = relativeBand (mix, k) - relativeBand (reference, k);
            const auto after = relativeBand (matched, k) - relativeBand (reference, k);
            EXPECT_NEAR (after, (1.0f - amount) * before, 0.5);
        }
    }
}

TEST (MatchCurve, FollowsTheAmountTheRangeTheBandsThatCarrySoundAndTheAverageOfSeveralReferences)
{
    TonalBalance mix;
    mix.integratedLufs = -14.0f;
    for (size_t k = 0; k < mix.bands.size(); ++k)
        mix.bands[k] = -30.0f - (float) k;

    // A brighter reference, 20 dB louder: its loudness is taken out, its balance is not.
    auto brighter = mix;
    brighter.integratedLufs = mix.integratedLufs + 20.0f;
    for (size_t k = 0; k < brighter.bands.size(); ++k)
        brighter.bands[k] += 20.0f + (k >= 20 ? 3.0f : 0.0f);

    const auto curve = MatchCurve::between (mix, { brighter });
    ASSERT_TRUE (curve.valid);
    EXPECT_NEAR (curve.gainsDb[10], 0.0f, 1.0e-4f);
    EXPECT_NEAR (curve.gainsDb[19], 0.75f, 1.0e-4f) << "smoothed with its neighbour";
    EXPECT_NEAR (curve.gainsDb[25], 3.0f, 1.0e-4f);
    EXPECT_NEAR (curve.scaledBy (0.5f)[25], 1.5f, 1.0e-4f);
    EXPECT_NEAR (curve.scaledBy (0.0f)[25], 0.0f, 1.0e-6f);

    // Far apart, the range holds; an empty band gets no correction and lends none.
    auto distant = mix;
    distant.bands[3] += 30.0f;
    distant.bands[12] = -150.0f;
    const auto limitedCurve = MatchCurve::between (mix, { distant });
    EXPECT_TRUE (limitedCurve.limited[3]);
    EXPECT_EQ (limitedCurve.gainsDb[3], MatchCurve::rangeDb);
    EXPECT_FALSE (limitedCurve.carried[12]);
    EXPECT_EQ (limitedCurve.gainsDb[12], 0.0f);
    EXPECT_NEAR (limitedCurve.gainsDb[11], 0.0f, 1.0e-4f);

    // Two references: their average, with the spread of each band around it.
    auto darker = mix;
    for (size_t k = 0; k < darker.bands.size(); ++k)
        darker.bands[k] -= (k >= 20 ? 3.0f : 0.0f);
    const auto averaged = MatchCurve::between (mix, { brighter, darker });
    EXPECT_EQ (averaged.numReferences, 2);
    EXPECT_NEAR (averaged.gainsDb[25], 0.0f, 1.0e-4f);
    EXPECT_NEAR (averaged.spreadLowDb[25], -3.0f, 1.0e-4f);
    EXPECT_NEAR (averaged.spreadHighDb[25], 3.0f, 1.0e-4f);

    // Unmeasured sides give no curve; an unmeasured target is left out.
    EXPECT_FALSE (MatchCurve::between (TonalBalance {}, { brighter }).valid);
    EXPECT_FALSE (MatchCurve::between (mix, { TonalBalance {} }).valid);
    EXPECT_EQ (MatchCurve::between (mix, { TonalBalance {}, brighter }).gainsDb, curve.gainsDb);
}

TEST (MatchEqualiser, NeitherTheSwitchNorANewDesignStepsAndOffItPassesTheMixSampleForSample)
{
    // A low tone shows any step of the filter: its second difference is tiny, a click's is not.
    // A glide bends the tone's slope by a few tenths at most (its level and phase move); a
    // step of the filter multiplies it many times over.
    for (const auto rate : { 48000.0, 192000.0 })
    {
        SCOPED_TRACE (rate);
        const GraphicEqDesign eq (rate);
        SpectrumBands boost {}, cut {};
        for (size_t k = 0; k < boost.size(); ++k)
        {
            boost[k] = k >= 3 && k <= 7 ? 10.0f : 0.0f;
            cut[k] = -boost[k];
        }

        MatchEqualiser equaliser;
        equaliser.prepare (rate);
        equaliser.setDesign ({ eq.gainsFollowing (boost), -1.0f });

        constexpr double frequency = 80.0;
        const auto omega = juce::MathConstants<double>::twoPi * frequency / rate;
        const auto numSamples = (int) (3.0 * rate);
        std::vector<float> in ((size_t) numSamples), out ((size_t) numSamples);
        for (size_t i = 0; i < in.size(); ++i)
            in[i] = 0.2f * (float) std::sin (omega * (double) i);

        std::vector<float> right = in;
        out = in;
        auto offAt = 0;

        // Odd block sizes, the design changed half-way and the match switched off at 2 s.
        for (int start = 0, b = 0; start < numSamples; ++b)
        {
            const auto n = juce::jmin (std::array<int, 4> { 17, 480, 1, 4096 }[(size_t) b % 4], numSamples - start);
            if (start >= numSamples / 3 && start - n < numSamples / 3)
                equaliser.setDesign ({ eq.gainsFollowing (cut), 1.0f });
            const auto heard = start < 2 * (int) rate;
            offAt = heard ? start + n : offAt;
            equaliser.process (out.data() + start, right.data() + start, n, heard, 1.0f);
            start += n;
        }

        auto peak = 0.0f, worstSecondDifference = 0.0f;
        for (size_t i = 2; i < out.size(); ++i)
        {
            peak = std::max (peak, std::abs (out[i]));
            worstSecondDifference = std::max (worstSecondDifference, std::abs (out[i] - 2.0f * out[i - 1] + out[i - 2]));
        }

        EXPECT_GT (peak, 0.2f * 2.5f) << "the boost was heard";
        EXPECT_LT (worstSecondDifference, 1.5f * peak * (float) (omega * omega));
        EXPECT_EQ (out, right) << "both channels alike";

        // Switched off, it glides back to flat, rings out and then leaves the mix untouched.
        const auto rungOutBy = offAt + (int) (0.9 * rate);
        EXPECT_FALSE (equaliser.isRunning());
        EXPECT_TRUE (std::equal (out.begin() + rungOutBy, out.end(), in.begin() + rungOutBy));
    }
}

TEST (MatchEqualiser, AnAmountTurnedDownWhileHeardBringsTheMixBackToItsOwnLevelWithinTheGlide)
{
    // A broad lift the makeup must answer, heard for three seconds, then turned down to none.
    constexpr double rate = 48000.0;
    const GraphicEqDesign eq (rate);
    SpectrumBands lift {};
    for (size_t k = 14; k <= 22; ++k)
        lift[k] = 6.0f;

    const auto noise = PinkNoise::stereo ((int) (5 * rate), 13);
    MatchEqualiser equaliser;
    equaliser.prepare (rate);
    equaliser.setDesign ({ eq.gainsFollowing (lift), -2.0f });
    auto out = noise;
    const auto turnedDownAt = (int) (3 * rate);

    for (int start = 0; start + 480 <= out.getNumSamples(); start += 480)
        equaliser.process (out.getWritePointer (0, start), out.getWritePointer (1, start), 480, true,
                           start < turnedDownAt ? 1.0f : 0.0f);

    const auto levelDb = [] (const juce::AudioBuffer<float>& audio, int from, int length)
    { return juce::Decibels::gainToDecibels (audio.getRMSLevel (0, from, length) + audio.getRMSLevel (1, from, length)); };

    auto lifted = out;
    for (int channel = 0; channel < 2; ++channel)
        lifted.addFrom (channel, 0, noise, channel, 0, noise.getNumSamples(), -1.0f);

    const auto from = turnedDownAt + (int) (0.5 * rate), length = (int) rate;
    EXPECT_GT (levelDb (lifted, (int) rate, length), levelDb (noise, (int) rate, length) - 12.0f) << "the lift was heard";
    EXPECT_NEAR (levelDb (out, from, length), levelDb (noise, from, length), 0.05f);
}

namespace
{
/** Pink noise with nothing above the top band: at 96 kHz, noise up there would count in the
    loudness and in no band, and would alias when taken down to 48 kHz. */
juce::AudioBuffer<float> bandLimitedPinkNoise (int numSamples, double rate, juce::int64 seed)
{
    auto noise = PinkNoise::stereo (numSamples, seed);
    const auto lowPass = juce::dsp::FilterDesign<double>::designIIRLowpassHighOrderButterworthMethod (22000.0, rate, 8);

    for (int channel = 0; channel < 2; ++channel)
    {
        for (const auto& section : lowPass)
        {
            juce::dsp::IIR::Filter<double> filter (section);
            for (int i = 0; i < numSamples; ++i)
                noise.setSample (channel, i, (float) filter.processSample (noise.getSample (channel, i)));
        }
    }

    return noise;
}

/** Every other sample: the band-limited noise at half the rate. */
juce::AudioBuffer<float> halved (const juce::AudioBuffer<float>& audio)
{
    juce::AudioBuffer<float> half (2, audio.getNumSamples() / 2);
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < half.getNumSamples(); ++i)
            half.setSample (channel, i, audio.getSample (channel, 2 * i));
    return half;
}

bool sameSamples (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, int start, int numSamples)
{
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < numSamples; ++i)
            if (a.getSample (channel, i) != b.getSample (channel, start + i))
                return false;
    return true;
}
} // namespace

TEST (ProcessorTonalMatch, InARealTimeSessionAt96kHzTheMatchedMixMeetsA48kHzReferenceAtItsOwnLoudness)
{
    constexpr double fileRate = 48000.0, sessionRate = 96000.0;
    constexpr int blockSize = 512;
    constexpr int seconds = 20;
    // The reference is the mix's own noise through an EQ, so the two compare band for band
    // rather than as two draws of noise.
    const auto mix = bandLimitedPinkNoise ((int) (seconds * sessionRate), sessionRate, 21);
    const auto reference = halved (KnownEq (sessionRate).applyTo (mix));
    const TestAudioFiles files;
    const auto file = files.writeWav ("eq-noise.wav", fileRate, 2, reference.getNumSamples(),
                                      [&] (int c, juce::int64 i) { return reference.getSample (c, (int) i); });

    OrvimolParlexProcessor processor;
    processor.prepareToPlay (sessionRate, blockSize);
    processor.loadReferenceFile (0, file);
    ASSERT_TRUE (waitForLoads (processor));
    auto* match = processor.apvts.getParameter (ParameterIds::tonalMatch);
    match->setValueNotifyingHost (1.0f);

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    MixAnalysisPace pace (processor);
    const auto settledAt = (int) (4 * sessionRate), offAt = (int) (18 * sessionRate);
    juce::AudioBuffer<float> heard (2, offAt - settledAt);
    int untouchedFrom = -1, sinceUpdate = 0;
    auto bitExactBeforeTheCurve = true;
    std::optional<MatchEqualiser::Design> lastDesign;
    auto largestLateMoveDb = 0.0f;

    for (int played = 0; played + blockSize <= mix.getNumSamples(); played += blockSize)
    {
        for (int c = 0; c < 2; ++c)
            buffer.copyFrom (c, 0, mix, c, played, blockSize);

        processor.processBlock (buffer, midi);
        ASSERT_TRUE (pace.played (blockSize));

        const auto untouched = sameSamples (buffer, mix, played, blockSize);
        // (After the output's first fade in.)
        if (! processor.getTonalMatchCurve().valid && played >= blockSize * 8)
            bitExactBeforeTheCurve = bitExactBeforeTheCurve && untouched;
        if (played >= offAt && untouched && untouchedFrom < 0)
            untouchedFrom = played;

        if (played >= settledAt && played < offAt)
            for (int c = 0; c < 2; ++c)
                heard.copyFrom (c, played - settledAt, buffer, c, 0, blockSize);

        // The processor's timer, on the message thread every 300 ms of the session.
        if ((sinceUpdate += blockSize) >= (int) (0.3 * sessionRate))
        {
            sinceUpdate = 0;
            processor.updateTonalMatch();
            const auto& design = processor.getTonalMatchDesign();
            if (lastDesign && played >= (int) (3 * sessionRate))
                for (size_t k = 0; k < design.bandGainsDb.size(); ++k)
                    largestLateMoveDb = std::max (largestLateMoveDb, std::abs (design.bandGainsDb[k] - lastDesign->bandGainsDb[k]));
            lastDesign = design;
        }

        if (played + blockSize >= offAt && played < offAt)
            match->setValueNotifyingHost (0.0f);
    }

    EXPECT_TRUE (bitExactBeforeTheCurve) << "the mix as it is until there is a curve";
    EXPECT_LT (largestLateMoveDb, 0.5f) << "the curve settles as the averages grow";
    ASSERT_GE (untouchedFrom, 0);
    EXPECT_LT (untouchedFrom - offAt, (int) sessionRate) << "off, the mix again sample for sample";

    juce::AudioBuffer<float> mixHeard (2, heard.getNumSamples()), referenceHeard (2, heard.getNumSamples() / 2);
    for (int c = 0; c < 2; ++c)
    {
        mixHeard.copyFrom (c, 0, mix, c, settledAt, heard.getNumSamples());
        referenceHeard.copyFrom (c, 0, reference, c, settledAt / 2, referenceHeard.getNumSamples());
    }

    const auto matched = balanceOf (heard, sessionRate);
    const auto target = balanceOf (referenceHeard, fileRate);
    const auto& curve = processor.getTonalMatchCurve();
    EXPECT_NEAR (matched.integratedLufs, balanceOf (mixHeard, sessionRate).integratedLufs, 0.2);

    for (auto k = (size_t) firstHeldBand; k <= (size_t) lastHeldBand; ++k)
    {
        if (! curve.limited[k])
        {
            EXPECT_NEAR (relativeBand (matched, k), relativeBand (target, k), 0.5) << bandCentres[k] << " Hz";
        }
    }
}

TEST (MatchMove, SaysTheThreeLargestMovesAsAnEngineerWould)
{
    struct Case
    {
        const char* name;
        std::function<float (size_t)> curve;
        const char* spanish;
        const char* english;
    };

    const auto bell = [] (size_t k, size_t centre, float height)
    { return height * std::exp (-0.5f * std::pow (((float) k - (float) centre) / 1.2f, 2.0f)); };

    const Case cases[] {
        { "a bell, a dip and a top shelf",
          [&] (size_t k) { return bell (k, 5, 2.4f) + bell (k, 21, -1.8f) + (k >= 26 ? 1.1f : (k == 25 ? 0.5f : 0.0f)); },
          "+2.4 dB en 80 Hz \xc2\xb7 -1.8 dB en 3.15 kHz \xc2\xb7 +1.1 dB desde 10 kHz",
          "+2.4 dB around 80 Hz \xc2\xb7 -1.8 dB around 3.15 kHz \xc2\xb7 +1.1 dB above 10 kHz" },
        { "a low shelf, and only the three largest of four",
          [&] (size_t k) { return (k <= 4 ? -3.0f : (k == 5 ? -1.2f : 0.0f)) + bell (k, 12, 1.0f) + bell (k, 18, -0.8f) + bell (k, 24, 0.6f); },
          "-3.0 dB hasta 63 Hz \xc2\xb7 +1.0 dB en 400 Hz \xc2\xb7 -0.8 dB en 1.6 kHz",
          "-3.0 dB below 63 Hz \xc2\xb7 +1.0 dB around 400 Hz \xc2\xb7 -0.8 dB around 1.6 kHz" },
        { "a rising tilt, a broad shelf from where it is half up", [] (size_t k) { return 0.5f + 0.1f * (float) k; },
          "+3.4 dB desde 400 Hz", "+3.4 dB above 400 Hz" },
        { "nothing worth saying", [] (size_t k) { return k == 7 ? 0.4f : 0.0f; },
          "ning\xc3\xban cambio de m\xc3\xa1s de 0.5 dB", "no move of more than 0.5 dB" },
    };

    std::array<bool, numSpectrumBands> carried {};
    carried.fill (true);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        SpectrumBands gains {};
        for (size_t k = 0; k < gains.size(); ++k)
            gains[k] = c.curve (k);

        const auto moves = MatchMove::largestOf (gains, carried);
        EXPECT_EQ (MatchMove::describe (moves, true), juce::String::fromUTF8 (c.spanish));
        EXPECT_EQ (MatchMove::describe (moves, false), juce::String::fromUTF8 (c.english));
    }

    // A shelf is said up to the last band that carries sound, not the last band.
    SpectrumBands shelf {};
    for (size_t k = 22; k < shelf.size(); ++k)
        shelf[k] = 2.0f;
    carried[28] = carried[29] = false;
    EXPECT_EQ (MatchMove::describe (MatchMove::largestOf (shelf, carried), false), "+2.0 dB above 4 kHz");
}

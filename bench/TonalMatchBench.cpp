// The tonal match: how closely it gives the mix a reference's balance, and what it costs.
//
// Accuracy, for pink noise against the same noise through a known EQ (a low shelf and a
// presence cut) and for each MIX REFERENCE pair of files given:
//  - the worst band, 31.5 Hz to 16 kHz and not held at the range, of the matched mix's
//    whole-song average against the reference's, both taken relative to their loudness as
//    the difference view compares them: at 100 %, the gap left; at 50 %, how far the gap is
//    from half the gap before;
//  - the matched mix's integrated loudness against the mix's, as the tool writes it and as
//    the plug-in plays it (gliding in from flat and keeping the loudness as it plays);
//  - the filter's response against the curve between band centres, on a 1/24-octave grid.
// Cost: the filter alone in blocks of 512 at 48 kHz and of 32 at 192 kHz, steady and while
// it glides to a new curve every 300 ms: the audio thread's CPU per second of audio, and the
// median, 99.9th percentile and worst block.

#include "BenchSignals.h"
#include "analysis/MatchCurve.h"
#include "engine/GraphicEqDesign.h"
#include "engine/MatchEqualiser.h"
#include "engine/TonalMatchFollower.h"
#include "references/ReferenceTrack.h"
#include "references/TrackAnalysis.h"
#include "support/PinkNoise.h"
#include "support/ShelfAndPresenceEq.h"

#include <juce_dsp/juce_dsp.h>
#include <juce_events/juce_events.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace
{
constexpr size_t firstHeldBand = 1, lastHeldBand = 28;

TonalBalance balanceOf (const juce::AudioBuffer<float>& audio, double rate)
{
    return TrackAnalysis::tonalBalanceOf (audio, rate);
}

float relative (const TonalBalance& b, size_t k)
{
    return b.bands[k] - b.integratedLufs;
}

/** The tool's way: the design from the first sample, then the whole at the mix's loudness. */
juce::AudioBuffer<float> matchedAsTheToolWritesIt (const juce::AudioBuffer<float>& mix, double rate,
                                                   const MatchEqualiser::Design& design, float amount, float mixLufs)
{
    MatchEqualiser equaliser;
    equaliser.prepare (rate);
    equaliser.startAt (design, amount);
    auto out = mix;
    for (int start = 0; start < out.getNumSamples(); start += 8192)
        equaliser.process (out.getWritePointer (0, start), out.getWritePointer (1, start),
                           std::min (8192, out.getNumSamples() - start), true, amount);
    out.applyGain (juce::Decibels::decibelsToGain (mixLufs - balanceOf (out, rate).integratedLufs));
    return out;
}

/** The plug-in's way: switched on at the start, gliding in, keeping the loudness as it plays. */
juce::AudioBuffer<float> matchedAsThePluginPlaysIt (const juce::AudioBuffer<float>& mix, double rate,
                                                    const MatchEqualiser::Design& design, float amount)
{
    MatchEqualiser equaliser;
    equaliser.prepare (rate);
    equaliser.setDesign (design);
    auto out = mix;
    for (int start = 0; start + 512 <= out.getNumSamples(); start += 512)
        equaliser.process (out.getWritePointer (0, start), out.getWritePointer (1, start), 512, true, amount);
    return out;
}

void reportAccuracy (const char* name, const juce::AudioBuffer<float>& mix, const juce::AudioBuffer<float>& reference,
                     double rate)
{
    const auto mixBalance = balanceOf (mix, rate);
    const auto target = balanceOf (reference, rate);
    const auto curve = MatchCurve::between (mixBalance, { target });

    if (! curve.valid)
    {
        std::printf ("%s: too little sound to compare\n", name);
        return;
    }

    const GraphicEqDesign eq (rate);
    const auto design = TonalMatchFollower::designFor (eq, curve, mixBalance.bands);
    std::printf ("%s (%.0f Hz, %.1f s):\n", name, rate, mix.getNumSamples() / rate);

    for (const auto amount : { 1.0f, 0.5f })
    {
        const auto matched = balanceOf (matchedAsTheToolWritesIt (mix, rate, design, amount, mixBalance.integratedLufs), rate);
        auto worst = 0.0f;
        size_t worstBand = 0;

        for (auto k = firstHeldBand; k <= lastHeldBand; ++k)
        {
            if (curve.limited[k] || ! curve.carried[k])
                continue;

            const auto before = relative (mixBalance, k) - relative (target, k);
            const auto miss = std::abs (relative (matched, k) - relative (target, k) - (1.0f - amount) * before);
            if (miss > worst)
            {
                worst = miss;
                worstBand = k;
            }
        }

        std::printf ("  at %3.0f %%: worst band %.2f dB off (at %g Hz)\n", 100.0 * amount, worst, bandCentres[worstBand]);
    }

    const auto played = balanceOf (matchedAsThePluginPlaysIt (mix, rate, design, 1.0f), rate);
    std::printf ("  loudness: mix %.2f LUFS, as played %.2f LUFS (%+.2f LU), predicted makeup %+.2f dB\n",
                 mixBalance.integratedLufs, played.integratedLufs, played.integratedLufs - mixBalance.integratedLufs,
                 design.makeupDb);

    auto worstResponse = 0.0;
    for (double f = bandCentres[firstHeldBand]; f <= bandCentres[lastHeldBand]; f *= std::pow (2.0, 1.0 / 24.0))
        worstResponse = std::max (worstResponse, std::abs (eq.responseDb (design.bandGainsDb, f)
                                                           - GraphicEqDesign::curveAt (curve.gainsDb, f)));
    std::printf ("  filter against the curve between centres: worst %.2f dB\n", worstResponse);
}

std::shared_ptr<ReferenceTrack> load (const char* path, double rate)
{
    auto error = LoadError::none;
    return ReferenceTrack::load (juce::File (juce::File::getCurrentWorkingDirectory().getChildFile (path)), rate, error,
                                 [] { return false; });
}

void reportCost (double rate, int blockSize, bool gliding, const juce::AudioBuffer<float>& audio)
{
    const GraphicEqDesign eq (rate);
    SpectrumBands curves[2] {};
    for (size_t k = 0; k < curves[0].size(); ++k)
    {
        curves[0][k] = k < 6 ? 4.0f : (k > 20 && k < 24 ? -3.0f : 0.0f);
        curves[1][k] = -curves[0][k];
    }

    const MatchEqualiser::Design designs[] { { eq.gainsFollowing (curves[0]), -0.5f }, { eq.gainsFollowing (curves[1]), 0.5f } };
    MatchEqualiser equaliser;
    equaliser.prepare (rate);
    equaliser.setDesign (designs[0]);
    auto buffer = audio;
    std::vector<double> blockSeconds;
    const auto changeEvery = (int) (0.3 * rate / blockSize);
    auto total = 0.0;

    for (int b = 0, start = 0; start + blockSize <= buffer.getNumSamples(); ++b, start += blockSize)
    {
        if (gliding && b % changeEvery == 0)
            equaliser.setDesign (designs[(b / changeEvery) % 2]);

        const auto seconds = threadCpuSecondsToRun (
            [&] { equaliser.process (buffer.getWritePointer (0, start), buffer.getWritePointer (1, start), blockSize, true, 1.0f); });
        // The first second glides in from flat in either case.
        if (start >= (int) rate)
            blockSeconds.push_back (seconds);
        total += seconds;
    }

    std::sort (blockSeconds.begin(), blockSeconds.end());
    const auto budget = blockSize / rate;
    const auto at = [&] (double share) { return blockSeconds[(size_t) (share * (double) (blockSeconds.size() - 1))]; };
    std::printf ("  %6.0f Hz / %4d %-8s %6.2f ms per s   median %5.1f us   p99.9 %5.1f us (%4.1f %% of the block)   worst %5.1f us\n",
                 rate, blockSize, gliding ? "gliding" : "steady", 1000.0 * total * rate / buffer.getNumSamples(),
                 1.0e6 * at (0.5), 1.0e6 * at (0.999), 100.0 * at (0.999) / budget, 1.0e6 * blockSeconds.back());
}
} // namespace

/** Arguments: pairs of files, MIX REFERENCE, both played at 48 kHz as a session would. */
int main (int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI juceRunning;

    constexpr double rate = 48000.0;
    auto noise = PinkNoise::stereo ((int) (30 * rate), 7);
    reportAccuracy ("pink noise against itself through a low shelf and a presence cut", noise, ShelfAndPresenceEq (rate).applyTo (noise), rate);

    for (int i = 1; i + 1 < argc; i += 2)
    {
        const auto mixTrack = load (argv[i], rate);
        if (mixTrack == nullptr)
        {
            std::printf ("%s: cannot load\n", argv[i]);
            continue;
        }

        const auto reference = load (argv[i + 1], mixTrack->sampleRate);
        if (reference == nullptr)
        {
            std::printf ("%s: cannot load\n", argv[i + 1]);
            continue;
        }

        const auto length = std::min (mixTrack->audio.getNumSamples(), reference->audio.getNumSamples());
        juce::AudioBuffer<float> mixAudio (2, length), referenceAudio (2, length);
        for (int c = 0; c < 2; ++c)
        {
            mixAudio.copyFrom (c, 0, mixTrack->audio, c, 0, length);
            referenceAudio.copyFrom (c, 0, reference->audio, c, 0, length);
        }

        reportAccuracy ((juce::String (argv[i]) + " against " + juce::String (argv[i + 1])).toRawUTF8(), mixAudio, referenceAudio,
                        mixTrack->sampleRate);
    }

    std::printf ("the filter on the audio thread:\n");
    for (const auto& [blockRate, blockSize] : { std::pair { 48000.0, 512 }, std::pair { 192000.0, 32 } })
    {
        const auto material = makeNoiseAndTone (blockRate, 20.0);
        for (const auto gliding : { false, true })
            reportCost (blockRate, blockSize, gliding, material);
    }

    return 0;
}

/*
 * Checks that TrackAnalysis arrives at the same figures however a song is divided between calls to
 * add. One synthetic stereo signal is measured in a single stretch and again in uneven pieces, and
 * the two resulting ReferenceTrack objects are compared. Sample peak, width and correlation must
 * match exactly, while true peak, loudness and spectra are allowed a small tolerance.
 */
#include "references/ReferenceTrack.h"
#include "references/TrackAnalysis.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// song() spells out its length as 20 * 48000, so both must change together to keep it at twenty
// seconds.
constexpr double sampleRate = 48000.0;

/** Twenty seconds of noise under a tone, louder and wider in the middle, so that every
    figure (range, width, true peak, the frames) has something to measure. */
juce::AudioBuffer<float> song()
{
    constexpr int length = 20 * 48000;
    juce::AudioBuffer<float> audio (2, length);
    // The fixed seed gives the same samples on every run.
    juce::Random random (7);

    for (int k = 0; k < length; ++k)
    {
        // The middle third is five times the level of the rest, about 14 dB, which gives the
        // loudness range something to find. Tone and noise together stay within 0.9, below full
        // scale.
        const auto swell = k > length / 3 && k < 2 * length / 3 ? 1.0f : 0.2f;
        const auto tone = 0.4f * (float) std::sin (juce::MathConstants<double>::twoPi * 997.0 * k / sampleRate);
        const auto noise = swell * (random.nextFloat() - 0.5f);
        audio.setSample (0, k, swell * tone + noise);
        // The tone is equal in both channels, but the noise enters here inverted and halved, which
        // makes the channels differ.
        audio.setSample (1, k, swell * tone - 0.5f * noise);
    }

    return audio;
}

// Cycles through the sizes until the song is used up, cutting the last stretch to what remains.
// The list must not be empty, because the index is taken modulo its size, and needs a positive
// size for the loop to advance.
ReferenceTrack measureInStretches (const juce::AudioBuffer<float>& audio, std::initializer_list<int> stretchSizes)
{
    TrackAnalysis analysis (sampleRate, audio.getNumSamples());
    const std::vector<int> sizes (stretchSizes);
    size_t next = 0;

    for (int start = 0; start < audio.getNumSamples();)
    {
        const auto count = juce::jmin (sizes[next++ % sizes.size()], audio.getNumSamples() - start);
        analysis.add (audio.getReadPointer (0, start), audio.getReadPointer (1, start), count);
        start += count;
    }

    ReferenceTrack track;
    analysis.writeInto (track);
    return track;
}

// Compares only as far as the shorter vector reaches, so callers assert equal sizes first.
float largestDifference (const std::vector<float>& a, const std::vector<float>& b)
{
    auto largest = 0.0f;

    for (size_t i = 0; i < std::min (a.size(), b.size()); ++i)
        largest = std::max (largest, std::abs (a[i] - b[i]));

    return largest;
}
} // namespace

TEST (TrackAnalysis, FiguresDoNotDependOnHowTheSongIsCutIntoStretches)
{
    const auto audio = song();
    const auto whole = measureInStretches (audio, { audio.getNumSamples() });

    // These checks on the reference keep the comparison from passing on empty or flat results. Two
    // hundred history entries over twenty seconds is one for each tenth of a second.
    ASSERT_GT (whole.frameCount, 200);
    ASSERT_EQ (whole.shortTermHistory.size(), (size_t) 200);
    EXPECT_GT (whole.loudnessRange, 3.0f);
    EXPECT_GT (whole.truePeakDb, whole.samplePeakDb);

    // The sizes add up to 50488, so the list is used nineteen times and the last 728 samples go in
    // as 1, 7 and 720.
    const auto pieces = measureInStretches (audio, { 1, 7, 4096, 8191, 8193, 30000 });

    EXPECT_EQ (pieces.samplePeakDb, whole.samplePeakDb);
    EXPECT_NEAR (pieces.truePeakDb, whole.truePeakDb, 1.0e-5f);
    EXPECT_EQ (pieces.widthPercent, whole.widthPercent);
    EXPECT_EQ (pieces.correlation, whole.correlation);
    EXPECT_NEAR (pieces.integratedLufs, whole.integratedLufs, 1.0e-4f);
    EXPECT_NEAR (pieces.loudnessRange, whole.loudnessRange, 1.0e-4f);

    ASSERT_EQ (pieces.shortTermHistory.size(), whole.shortTermHistory.size());
    EXPECT_LT (largestDifference (pieces.shortTermHistory, whole.shortTermHistory), 1.0e-4f);

    ASSERT_EQ (pieces.frameCount, whole.frameCount);
    ASSERT_EQ (pieces.spectrumFrames.size(), whole.spectrumFrames.size());
    EXPECT_LT (largestDifference (pieces.spectrumFrames, whole.spectrumFrames), 1.0e-4f);

    for (size_t band = 0; band < whole.averageSpectrum.size(); ++band)
        EXPECT_NEAR (pieces.averageSpectrum[band], whole.averageSpectrum[band], 1.0e-4f) << "band " << band;
}

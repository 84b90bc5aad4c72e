/*
 * Checks a streaming sample rate converter by sending whole signals through it and measuring what
 * comes out. Each test takes a pair of rates, builds noise, a faded sine or an impulse at the
 * input rate, and hands it to convert(), which feeds the converter piece by piece and then flushes
 * it. The result is judged in the frequency domain by spectrumDb() and bandPowers(), by its RMS
 * level, or sample by sample. The helpers share no state, so each conversion starts with a new
 * converter.
 */
#include "references/RateConverter.h"

#include <juce_dsp/juce_dsp.h>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
struct RatePair
{
    double from;
    double to;
};

// Test names may hold only letters, digits and underscores and must differ within the suite, so
// the rates are cut to whole numbers: 44100.0 and 48000.0 give From44100To48000.
std::string nameOf (const ::testing::TestParamInfo<RatePair>& info)
{
    return "From" + std::to_string ((int) info.param.from) + "To" + std::to_string ((int) info.param.to);
}

// Rounds up, so a fraction of an output sample still gets a place: 100000 samples from 44100 to
// 48000 Hz make 108843.5, hence 108844.
int convertedLength (int inputLength, const RatePair& rates)
{
    return (int) std::ceil (inputLength / (rates.from / rates.to));
}

/** The whole signal converted, fed in uneven pieces as a song's chunks arrive, then the
    tail flushed; the output is exactly convertedLength samples. */
std::vector<float> convert (const std::vector<float>& input, const RatePair& rates)
{
    // The -1 marks samples not yet written. The impulse test looks for it afterwards, to catch a
    // place that the converter counted as written but did not fill.
    std::vector<float> output ((size_t) convertedLength ((int) input.size(), rates), -1.0f);
    RateConverter converter (rates.from, rates.to, 1);
    // Does not divide the test lengths evenly: 100000 samples become nine full pieces and a last
    // one of 9937.
    constexpr int pieceSize = 10007;
    int written = 0;

    for (int start = 0; start < (int) input.size(); start += pieceSize)
    {
        const float* const piece[] { input.data() + start };
        float* const destination[] { output.data() + written };
        // The output count varies from piece to piece, so the write position advances by what
        // process() returns, and the room passed in shrinks by the same amount to keep writes
        // inside the buffer.
        written += converter.process (piece, juce::jmin (pieceSize, (int) input.size() - start), destination,
                                      (int) output.size() - written);
    }

    float* const tail[] { output.data() + written };
    written += converter.flush (tail, (int) output.size() - written);
    // If the converter delivers less than the computed length, the rest becomes silence. This also
    // removes the -1 marks there, so a short result shows up as zeros.
    std::fill (output.begin() + written, output.end(), 0.0f);
    return output;
}

/** A sine of the given frequency that fades in and out over 20 ms, so that its ends add no
    broadband clicks. */
std::vector<float> fadedSine (double frequency, double sampleRate, int numSamples)
{
    std::vector<float> signal ((size_t) numSamples);
    const auto fadeLength = 0.02 * sampleRate;

    for (int k = 0; k < numSamples; ++k)
    {
        // Distance to the nearer end, in fade lengths. At 48000 Hz a fade is 960 samples, so
        // sample 480 gives edge 0.5 and a fade of 0.5, and from sample 960 on the sine has its
        // full level.
        const auto edge = juce::jmin ((double) k, (double) (numSamples - 1 - k)) / fadeLength;
        const auto fade = edge >= 1.0 ? 1.0 : 0.5 - 0.5 * std::cos (juce::MathConstants<double>::pi * edge);
        signal[(size_t) k] =
            (float) (0.5 * fade * std::sin (juce::MathConstants<double>::twoPi * frequency * k / sampleRate));
    }

    return signal;
}

constexpr int spectrumOrder = 16;
// 65536 samples, so at 48000 Hz a bin is about 0.73 Hz wide.
constexpr int spectrumSize = 1 << spectrumOrder;

/** Magnitude spectrum in dB of spectrumSize samples from the middle of a signal, through a
    Kaiser window whose side lobes lie far below the levels checked. */
std::vector<double> spectrumDb (const std::vector<float>& signal)
{
    // The transform works in place and needs room for twice its size, although only the first half
    // holds signal.
    std::vector<float> data ((size_t) spectrumSize * 2, 0.0f);
    // The signal must have at least spectrumSize samples, or this unsigned subtraction wraps.
    // Three seconds at 44100 Hz are 132300 samples, so the start is 33382, well past the 882
    // samples of fade.
    const auto start = (signal.size() - (size_t) spectrumSize) / 2;
    std::copy (signal.begin() + (long) start, signal.begin() + (long) start + spectrumSize, data.begin());

    // The window is left unnormalised because the caller compares levels within one spectrum,
    // where a common factor cancels.
    juce::dsp::WindowingFunction<float> window ((size_t) spectrumSize, juce::dsp::WindowingFunction<float>::kaiser,
                                                false, 20.0f);
    window.multiplyWithWindowingTable (data.data(), (size_t) spectrumSize);
    juce::dsp::FFT (spectrumOrder).performFrequencyOnlyForwardTransform (data.data(), true);

    std::vector<double> levels ((size_t) spectrumSize / 2);

    for (size_t bin = 0; bin < levels.size(); ++bin)
        levels[bin] = 20.0 * std::log10 (juce::jmax (1.0e-30, (double) data[bin]));

    return levels;
}

/** The strongest component more than a main lobe away from the tone, relative to the tone. */
double strongestSpuriousDb (const std::vector<float>& signal, double toneFrequency, double sampleRate)
{
    const auto levels = spectrumDb (signal);
    // Nearest bin to the tone: 1000 Hz at 48000 Hz is 1365.3, so bin 1365. The 16 bins skipped on
    // either side are about 12 Hz there.
    const auto toneBin = (int) std::lround (toneFrequency * spectrumSize / sampleRate);
    constexpr int mainLobeBins = 16;
    auto spurious = -1000.0;

    for (int bin = 0; bin < (int) levels.size(); ++bin)
        if (std::abs (bin - toneBin) > mainLobeBins)
            spurious = juce::jmax (spurious, levels[(size_t) bin]);

    return spurious - levels[(size_t) toneBin];
}

// Mean power over [start, end), which must not be empty. The floor of 1e-30 turns pure silence
// into -300 dB instead of the logarithm of zero.
double rmsDb (const std::vector<float>& signal, size_t start, size_t end)
{
    double sum = 0.0;

    for (auto k = start; k < end; ++k)
        sum += (double) signal[k] * signal[k];

    return 10.0 * std::log10 (juce::jmax (1.0e-30, sum / (double) (end - start)));
}

/** Power of a signal in frequency bands of a given width, averaged over Hann-windowed frames
    of 8192 samples; band b covers [b, b + 1) times the width. */
std::vector<double> bandPowers (const std::vector<float>& signal, double sampleRate, double bandWidth, int numBands)
{
    constexpr int order = 13;
    constexpr int size = 1 << order;
    juce::dsp::FFT fft (order);
    juce::dsp::WindowingFunction<float> window ((size_t) size, juce::dsp::WindowingFunction<float>::hann, false);
    std::vector<double> powers ((size_t) numBands, 0.0);
    std::vector<float> data ((size_t) size * 2);

    // Frames overlap by half, and a last incomplete frame is left out. Powers add up over the
    // frames without division by their number, so a longer signal gives larger sums.
    for (size_t start = 0; start + (size_t) size <= signal.size(); start += size / 2)
    {
        // The previous transform left its result in the buffer, so it is cleared before the next
        // frame goes in.
        std::fill (data.begin(), data.end(), 0.0f);
        std::copy (signal.begin() + (long) start, signal.begin() + (long) start + size, data.begin());
        window.multiplyWithWindowingTable (data.data(), (size_t) size);
        fft.performFrequencyOnlyForwardTransform (data.data(), true);

        // Bin 0, the constant offset, is skipped, and bins above the last band are dropped. At
        // 48000 Hz a bin is 5.86 Hz, so bin 170 (996 Hz) falls in band 0 and bin 171 (1002 Hz) in
        // band 1.
        for (int bin = 1; bin < size / 2; ++bin)
            if (const auto band = (int) (bin * sampleRate / size / bandWidth); band < numBands)
                powers[(size_t) band] += (double) data[(size_t) bin] * data[(size_t) bin] / size;
    }

    return powers;
}

class RateConverterTable : public ::testing::TestWithParam<RatePair>
{
};
} // namespace

TEST_P (RateConverterTable, WhiteNoiseKeepsAFlatSpectrumUpToTwentyKilohertz)
{
    const auto rates = GetParam();
    const auto lowerRate = juce::jmin (rates.from, rates.to);
    // Stays below the lower rate's Nyquist frequency, where the filter may already fall off. With
    // 22050 Hz the end is 9922.5 Hz, giving 9 bands; with 44100 Hz it is 19845 Hz, giving 19.
    const auto passbandEnd = juce::jmin (20000.0, 0.45 * lowerRate);
    constexpr double bandWidth = 1000.0;
    const auto numBands = (int) (passbandEnd / bandWidth);

    // A fixed seed gives the same noise on each run, so the 0.1 dB tolerance does not pass or fail
    // by chance.
    juce::Random random (3);
    std::vector<float> noise ((size_t) (20.0 * rates.from));

    for (auto& sample : noise)
        sample = 0.5f * (random.nextFloat() * 2.0f - 1.0f);

    const auto input = bandPowers (noise, rates.from, bandWidth, numBands);
    const auto output = bandPowers (convert (noise, rates), rates.to, bandWidth, numBands);

    // The band below 1 kHz holds the frames' edges as well; the rest are compared per Hz.
    for (int band = 1; band < numBands; ++band)
    {
        // The same 20 seconds hold more frames at a higher rate, and bandPowers() sums over
        // frames. Dividing by the rate cancels that, so an unchanged level reads as 0 dB.
        const auto gainDb =
            10.0 * std::log10 ((output[(size_t) band] / rates.to) / (input[(size_t) band] / rates.from));
        EXPECT_NEAR (gainDb, 0.0, 0.1) << "band from " << band * bandWidth << " Hz";
    }
}

TEST_P (RateConverterTable, AToneAboveTheNewNyquistFrequencyIsGoneAndAHighToneGetsNoImages)
{
    const auto rates = GetParam();
    const auto seconds = 3.0;

    if (rates.to < rates.from)
    {
        // Halfway between the two Nyquist frequencies, so the input can carry the tone and the
        // output cannot: 36000 Hz for 96000 to 48000, 23025 Hz for 48000 to 44100.
        const auto frequency = 0.5 * (0.5 * rates.to + 0.5 * rates.from);
        const auto output = convert (fadedSine (frequency, rates.from, (int) (seconds * rates.from)), rates);

        // Against the input sine's level of 0.5 peak (-9 dB RMS).
        const auto third = output.size() / 3;
        // The middle third keeps the faded ends out of the measurement.
        EXPECT_LT (rmsDb (output, third, 2 * third) - 20.0 * std::log10 (0.5 / std::sqrt (2.0)), -100.0)
            << frequency << " Hz";
    }
    else
    {
        // High enough to put its first image close above the old Nyquist frequency: from 22050 Hz
        // the tone is 8820 Hz and the image 13230 Hz, which a 48000 Hz output could carry.
        const auto frequency = 0.4 * rates.from;
        const auto output = convert (fadedSine (frequency, rates.from, (int) (seconds * rates.from)), rates);
        EXPECT_LT (strongestSpuriousDb (output, frequency, rates.to), -100.0) << frequency << " Hz";
    }
}

TEST_P (RateConverterTable, AOneKilohertzToneHasNoSpuriousComponentAboveMinus110Decibels)
{
    const auto rates = GetParam();
    const auto output = convert (fadedSine (1000.0, rates.from, (int) (3.0 * rates.from)), rates);
    EXPECT_LT (strongestSpuriousDb (output, 1000.0, rates.to), -110.0);
}

TEST_P (RateConverterTable, AnImpulseLandsAtTheSameTimeAndTheOutputHasTheConvertedLength)
{
    const auto rates = GetParam();
    constexpr int inputLength = 100000;

    // One early and one in the last moments of the input, where only the filter's flushed
    // tail can deliver it.
    for (const auto position : { 30011, inputLength - 7 })
    {
        std::vector<float> impulse ((size_t) inputLength, 0.0f);
        impulse[(size_t) position] = 1.0f;

        const auto output = convert (impulse, rates);
        ASSERT_EQ ((int) output.size(), convertedLength (inputLength, rates));

        const auto peak = std::max_element (output.begin(), output.end(),
                                            [] (float a, float b) { return std::abs (a) < std::abs (b); });
        // Usually not a whole sample: 30011 from 96000 to 48000 Hz is 15005.5, so a peak at 15005
        // or 15006 passes. A filter delay left uncompensated would move the peak by more than the
        // one sample allowed.
        const auto expected = position * rates.to / rates.from;
        EXPECT_LE (std::abs ((double) (peak - output.begin()) - expected), 1.0) << "impulse at " << position;

        for (const auto sample : output)
            ASSERT_TRUE (std::isfinite (sample) && sample != -1.0f) << "every output sample is written";
    }
}

// Two pairs go up and two go down, so both branches of the tone test run. They include an exact
// halving and a ratio above two.
INSTANTIATE_TEST_SUITE_P (RatePairs, RateConverterTable,
                          ::testing::Values (RatePair { 44100.0, 48000.0 }, RatePair { 48000.0, 44100.0 },
                                             RatePair { 96000.0, 48000.0 }, RatePair { 22050.0, 48000.0 }),
                          nameOf);

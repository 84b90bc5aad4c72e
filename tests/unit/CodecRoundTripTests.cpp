/*
 * Sends a synthetic stereo signal through a codec's encoder and decoder in small pieces and checks
 * that it comes back whole, in step and no later than promised. Each case pairs a codec with a
 * sample rate. The test pushes a piece, pulls whatever is ready, and after the last piece calls
 * finish to get the rest. Correlation over the steady middle then shows whether the output lines
 * up with the input to the sample.
 */
#include "engine/CodecRoundTrip.h"

#include <gtest/gtest.h>

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <vector>

namespace
{
/** Tones that come and go, with a little noise: something for a codec's model to work on. */
juce::AudioBuffer<float> musicLike (double sampleRate, double seconds)
{
    juce::AudioBuffer<float> buffer (2, (int) (sampleRate * seconds));
    // The fixed seed gives the same noise on every run, so a failure can be repeated.
    juce::Random random (7);
    const double tones[] { 110.0, 330.0, 587.0, 1244.0, 3100.0, 7400.0 };

    for (int i = 0; i < buffer.getNumSamples(); ++i)
    {
        const auto t = i / sampleRate;
        double left = 0.0, right = 0.0;

        for (size_t k = 0; k < std::size (tones); ++k)
        {
            const auto swell = 0.5 + 0.5 * std::sin (juce::MathConstants<double>::twoPi * (0.3 + 0.2 * (double) k) * t);
            const auto tone = swell * std::sin (juce::MathConstants<double>::twoPi * tones[k] * t) / (1.0 + (double) k);
            left += tone;
            right += (k % 2 == 0 ? 0.8 : 1.1) * tone;
        }

        // At most 0.01 either way, added on the left and subtracted on the right, so the channels
        // differ by more than the balance of the tones.
        const auto noise = 0.02 * (random.nextFloat() - 0.5f);
        buffer.setSample (0, i, (float) (0.3 * left + noise));
        buffer.setSample (1, i, (float) (0.3 * right - noise));
    }

    return buffer;
}

// Holds sample i of the first buffer against i + lag of the second, so a best match at a positive
// lag means the second is late. The shifted range must stay inside the buffer and must not be
// silent, or the division has no meaning.
double correlationAt (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, int lag, int from, int to)
{
    double ab = 0.0, aa = 0.0, bb = 0.0;

    for (int channel = 0; channel < 2; ++channel)
        for (int i = from; i < to; ++i)
        {
            const double x = a.getSample (channel, i), y = b.getSample (channel, i + lag);
            ab += x * y;
            aa += x * x;
            bb += y * y;
        }

    return ab / std::sqrt (aa * bb);
}

struct RoundTripCase
{
    const char* name;
    LossyCodec codec;
    double sampleRate;
};

class CodecRoundTripCases : public testing::TestWithParam<RoundTripCase>
{
};
} // namespace

TEST_P (CodecRoundTripCases, DecodesInStepWithItsInputAndNeverHoldsASampleBackLongerThanItSays)
{
    const auto& c = GetParam();
    const auto input = musicLike (c.sampleRate, 3.0);
    CodecRoundTrip roundTrip (c.codec, c.sampleRate);

    juce::AudioBuffer<float> output (2, input.getNumSamples());
    int pushed = 0, pulled = 0, longestWait = 0;
    // An odd size, so pieces do not line up with even-sized codec frames: 3 s at 44.1 kHz make 558
    // pieces and a last one of 54 samples.
    constexpr int piece = 237;

    while (pushed < input.getNumSamples())
    {
        const auto count = std::min (piece, input.getNumSamples() - pushed);
        const float* in[] { input.getReadPointer (0, pushed), input.getReadPointer (1, pushed) };
        roundTrip.push (in, count);
        pushed += count;

        float* out[] { output.getWritePointer (0, pulled), output.getWritePointer (1, pulled) };
        pulled += roundTrip.pull (out, input.getNumSamples() - pulled);
        // What has gone in and not yet come out is the delay a caller has to cover, so its maximum
        // is kept.
        longestWait = std::max (longestWait, pushed - pulled);
    }

    roundTrip.finish();
    // After finish, exactly the missing samples must be ready: no padding added and no tail lost.
    EXPECT_EQ (roundTrip.getNumReady(), input.getNumSamples() - pulled);
    float* out[] { output.getWritePointer (0, pulled), output.getWritePointer (1, pulled) };
    pulled += roundTrip.pull (out, input.getNumSamples() - pulled);

    EXPECT_EQ (pulled, input.getNumSamples());
    EXPECT_LE (longestWait, roundTrip.getLookaheadSamples());

    const auto from = (int) c.sampleRate / 4, to = input.getNumSamples() - (int) c.sampleRate / 4;
    const auto inStep = correlationAt (input, output, 0, from, to);
    EXPECT_GT (inStep, 0.99);

    // At 96 kHz neighbouring samples are so alike that a slip of one could still pass 0.99, so the
    // match in step must also beat its neighbours.
    for (const auto lag : { -2, -1, 1, 2 })
        EXPECT_GT (inStep, correlationAt (input, output, lag, from, to)) << "lag " << lag;
}

// Opus has no 44.1 kHz mode and MP3 no 96 kHz one, so those cases also cover the rate conversion.
// The names end up in the test names and must be unique, made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P (EveryServiceCodec, CodecRoundTripCases,
                          testing::Values (RoundTripCase { "Aac256At44k", { LossyCodec::Kind::aac, 256 }, 44100.0 },
                                           RoundTripCase { "Aac256At96k", { LossyCodec::Kind::aac, 256 }, 96000.0 },
                                           RoundTripCase { "Opus128At48k", { LossyCodec::Kind::opus, 128 }, 48000.0 },
                                           RoundTripCase { "Opus128At44k", { LossyCodec::Kind::opus, 128 }, 44100.0 },
                                           RoundTripCase { "Vorbis160At44k", { LossyCodec::Kind::vorbis, 160 }, 44100.0 },
                                           RoundTripCase { "Mp3320At44k", { LossyCodec::Kind::mp3, 320 }, 44100.0 },
                                           RoundTripCase { "Mp3320At96k", { LossyCodec::Kind::mp3, 320 }, 96000.0 }),
                          [] (const testing::TestParamInfo<RoundTripCase>& each) { return std::string (each.param.name); });

#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

/** Pink noise (-3 dB per octave from 10 Hz to 20 kHz within 0.1 dB) from a seeded source:
    white noise through Paul Kellet's sum of first-order filters. */
class PinkNoise
{
public:
    explicit PinkNoise (juce::int64 seed) : random (seed) {}

    float next() noexcept
    {
        const auto white = random.nextFloat() * 2.0f - 1.0f;
        b0 = 0.99886f * b0 + white * 0.0555179f;
        b1 = 0.99332f * b1 + white * 0.0750759f;
        b2 = 0.96900f * b2 + white * 0.1538520f;
        b3 = 0.86650f * b3 + white * 0.3104856f;
        b4 = 0.55000f * b4 + white * 0.5329522f;
        b5 = -0.7616f * b5 - white * 0.0168980f;
        const auto pink = b0 + b1 + b2 + b3 + b4 + b5 + b6 + white * 0.5362f;
        b6 = white * 0.115926f;
        return pink * 0.11f;
    }

    /** Two channels of independent pink noise. */
    static juce::AudioBuffer<float> stereo (int numSamples, juce::int64 seed)
    {
        juce::AudioBuffer<float> buffer (2, numSamples);

        for (int channel = 0; channel < 2; ++channel)
        {
            PinkNoise noise (seed + channel);
            for (int i = 0; i < numSamples; ++i)
                buffer.setSample (channel, i, noise.next());
        }

        return buffer;
    }

private:
    juce::Random random;
    float b0 = 0, b1 = 0, b2 = 0, b3 = 0, b4 = 0, b5 = 0, b6 = 0;
};

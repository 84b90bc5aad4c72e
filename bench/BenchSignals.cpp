/*
 * Synthesises stereo test audio one sample at a time; the gain and both channels' noise draw from
 * one seeded generator, so reordering the draws changes the signal.
 */
#include "BenchSignals.h"

juce::AudioBuffer<float> makeNoiseAndTone (double sampleRate, double seconds, juce::int64 seed)
{
    const auto numSamples = (int) (sampleRate * seconds);
    juce::AudioBuffer<float> audio (2, numSamples);
    juce::Random random (seed);

    const double tones[] = { 110.0, 440.0, 2500.0 };
    float lowpassL = 0.0f, lowpassR = 0.0f;
    auto gain = 0.3f;

    for (int i = 0; i < numSamples; ++i)
    {
        // At 48 kHz a new gain between 0.05 and 0.45 is drawn at samples 0, 144000, 288000 and so
        // on, so the initial 0.3 is never heard.
        if (i % (int) (sampleRate * 3.0) == 0)
            gain = 0.05f + 0.4f * random.nextFloat();

        lowpassL += 0.2f * (random.nextFloat() * 2.0f - 1.0f - lowpassL);
        lowpassR += 0.2f * (random.nextFloat() * 2.0f - 1.0f - lowpassR);

        auto tone = 0.0;
        for (const auto frequency : tones)
            tone += std::sin (juce::MathConstants<double>::twoPi * frequency * i / sampleRate);

        audio.setSample (0, i, gain * (lowpassL + 0.2f * (float) tone));
        audio.setSample (1, i, gain * (0.8f * lowpassR + 0.2f * lowpassL + 0.15f * (float) tone));
    }

    return audio;
}

#pragma once

#include "engine/LinkwitzRileyPass.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>

/** The listening aids after the A/B blend: a mono or side fold, then a band solo through
    complementary fourth-order Linkwitz-Riley crossovers at 150 Hz and 2.5 kHz. */
class MonitorSection
{
public:
    enum Monitor
    {
        stereo = 0,
        mono = 1,
        side = 2
    };

    enum Band
    {
        full = 0,
        low = 1,
        mid = 2,
        high = 3
    };

    /** Prepares the four filters for two channels; their state starts at zero. */
    void prepare (double sampleRate);

    /** Folds and filters channels 0 and 1 of buffer in place. monitor and band are the
        parameters' choice indices. */
    void process (juce::AudioBuffer<float>& buffer, int numSamples, int monitor, int band) noexcept;

    static constexpr float lowCrossoverHz = 150.0f;
    static constexpr float highCrossoverHz = 2500.0f;

private:
    static void fold (float* left, float* right, int numSamples, int monitor) noexcept;
    void filterEqualChannels (float* samples, int numSamples, int band) noexcept;
    void resetFilters() noexcept;

    // Low-pass and high-pass at 150 Hz, low-pass and high-pass at 2.5 kHz.
    std::array<LinkwitzRileyPass, 4> bandFilters;
    int lastBand = full;
};

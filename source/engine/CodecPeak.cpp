/*
 * Sends a song through a codec piece by piece, measuring what each push makes ready before the
 * next, so the decoded song is never held whole, and works out the trim its peak needs.
 */
#include "engine/CodecPeak.h"

#include "analysis/TruePeakMeter.h"
#include "engine/CodecRoundTrip.h"

#include <algorithm>

namespace CodecPeak
{
float measureDb (const juce::AudioBuffer<float>& song, double sampleRate, const LossyCodec& codec)
{
    constexpr int piece = 8192;

    if (song.getNumChannels() == 0 || song.getNumSamples() == 0)
        return -200.0f;

    CodecRoundTrip roundTrip (codec, sampleRate);
    TruePeakMeter meter;
    juce::AudioBuffer<float> decoded (CodecRoundTrip::numChannels, piece);
    auto peak = 0.0f;

    const auto measureReady = [&]
    {
        while (roundTrip.getNumReady() > 0)
        {
            const auto count = roundTrip.pull (decoded.getArrayOfWritePointers(), piece);
            peak = std::max (peak, meter.measure (decoded.getReadPointer (0), decoded.getReadPointer (1), count));
        }
    };

    const auto right = song.getNumChannels() > 1 ? 1 : 0;

    for (int start = 0; start < song.getNumSamples(); start += piece)
    {
        const float* channels[] { song.getReadPointer (0, start), song.getReadPointer (right, start) };
        roundTrip.push (channels, std::min (piece, song.getNumSamples() - start));
        measureReady();
    }

    // Samples that come out only after the input has ended count too, or a peak in the last
    // moments would be missed.
    roundTrip.finish();
    measureReady();
    return juce::Decibels::gainToDecibels (peak, -200.0f);
}

float trimToCeilingDb (float peakDb, float ceilingDb) noexcept
{
    // A peak of 0.5 under a ceiling of -1 gives -1.5; a peak of -3 would give 2, which is cut to
    // 0.
    return std::min (0.0f, ceilingDb - peakDb);
}
} // namespace CodecPeak

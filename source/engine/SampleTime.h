#pragma once

#include <juce_core/juce_core.h>

#include <cmath>

/** Times that come from outside (a saved state, the editor, the command line) are checked
    here before they become sample counts or floats: converting a number beyond the range of
    the target type is undefined behaviour, and a damaged state can hold any number.
*/
namespace SampleTime
{
/** Far longer than any song, and small enough that a count of samples at any rate stays far
    inside 64 bits. */
constexpr double maxSeconds = 1.0e9;

/** seconds limited to -maxSeconds … maxSeconds; NaN gives 0. */
inline double limitSeconds (double seconds) noexcept
{
    return std::isnan (seconds) ? 0.0 : juce::jlimit (-maxSeconds, maxSeconds, seconds);
}

/** The sample at a time of a song played at sampleRate, truncated toward zero. */
inline juce::int64 toSamples (double seconds, double sampleRate) noexcept
{
    constexpr auto maxSamples = (double) (1LL << 62);
    const auto samples = limitSeconds (seconds) * sampleRate;
    return std::isnan (samples) ? 0 : (juce::int64) juce::jlimit (-maxSamples, maxSamples, samples);
}
} // namespace SampleTime

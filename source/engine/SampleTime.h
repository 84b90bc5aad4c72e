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
/** A place between two samples: the sample before it and how far past it, 0 to 1. */
struct Place
{
    juce::int64 whole = 0;
    double fraction = 0.0;
};

/** The place of an offset in seconds at sampleRate. A count of samples that went through
    seconds comes back whole (15 samples at 44.1 kHz are 14.999999999999998 after it), so
    places within a millionth of a sample of a whole one count as that sample. */
inline Place toPlace (double seconds, double sampleRate) noexcept
{
    constexpr auto maxSamples = (double) (1LL << 62);
    const auto samples = juce::jlimit (-maxSamples, maxSamples, limitSeconds (seconds) * sampleRate);

    if (std::isnan (samples))
        return {};

    constexpr auto tolerance = 1.0e-6;
    const auto whole = std::floor (samples + tolerance);
    const auto fraction = samples - whole;
    return { (juce::int64) whole, fraction > tolerance ? fraction : 0.0 };
}
} // namespace SampleTime

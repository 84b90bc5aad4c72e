#pragma once

#include <cmath>

/** Replaces every sample that is not a finite number with silence. A NaN or an infinity from
    a file or a host would otherwise stay in every filter, meter and sum it reaches. */
inline void silenceNonFiniteSamples (float* samples, int count) noexcept
{
    for (int i = 0; i < count; ++i)
        if (! std::isfinite (samples[i]))
            samples[i] = 0.0f;
}

/** The largest sample magnitude a floating-point file brings in: +120 dBFS, far above anything
    a recording holds, and low enough that no rate conversion, filter or sum of squares over a
    whole song can leave the range of a float. */
constexpr float maxFileSampleMagnitude = 1.0e6f;

/** Samples of a floating-point file made safe to measure and play: anything that is not a
    finite number becomes silence, and absurd magnitudes are limited. */
inline void limitFloatFileSamples (float* samples, int count) noexcept
{
    silenceNonFiniteSamples (samples, count);

    for (int i = 0; i < count; ++i)
        samples[i] = samples[i] > maxFileSampleMagnitude    ? maxFileSampleMagnitude
                     : samples[i] < -maxFileSampleMagnitude ? -maxFileSampleMagnitude
                                                            : samples[i];
}

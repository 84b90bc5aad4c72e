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

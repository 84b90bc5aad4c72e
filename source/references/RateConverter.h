#pragma once

#include <functional>

/** Band-limited sample-rate conversion of a whole channel through libsoxr at its high
    quality setting: passband flat to about 0.91 of the lower Nyquist frequency, images and
    aliases more than 100 dB down.

    The filter's delay is compensated, so an event at time t of the input lands at time t of
    the output, within one sample.
*/
namespace RateConverter
{
/** Converts inputLength samples at inputRate into exactly outputLength samples at
    outputRate; output beyond the converted input is silence.

    The input is fed in pieces of chunkSize samples, with shouldCancel asked before each;
    returns false as soon as it answers true. Throws std::bad_alloc when the converter
    cannot be had, which for rates within the opener's range only a lack of memory causes. */
bool convert (const float* input, int inputLength, double inputRate, float* output, int outputLength, double outputRate,
              const std::function<bool()>& shouldCancel);

/** Input samples converted between two cancellation checks. */
constexpr int chunkSize = 262144;
} // namespace RateConverter

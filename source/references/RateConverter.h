#pragma once

#include <memory>

struct soxr;

/** Band-limited sample-rate conversion through libsoxr at its high quality setting: passband
    flat to about 0.91 of the lower Nyquist frequency, images and aliases more than 100 dB
    down.

    The input arrives in pieces and the output is taken as it comes, so a song can be
    converted a stretch at a time while the stretch is still in the cache. The filter's delay
    is compensated: an event at time t of the input lands at time t of the output, within
    one sample.
*/
class RateConverter
{
public:
    /** Throws std::bad_alloc when the converter cannot be had, which for rates within the
        opener's range only a lack of memory causes. */
    RateConverter (double inputRate, double outputRate, int numChannels);
    ~RateConverter();

    /** Converts numInput samples of every channel and writes what the filter has ready,
        at most maxOutput samples per channel; returns how many it wrote. Output that does
        not fit waits inside the converter for the next call. Throws std::bad_alloc when
        libsoxr reports an error. */
    int process (const float* const* input, int numInput, float* const* output, int maxOutput);

    /** Once the input has ended: writes the filter's tail, at most maxOutput samples per
        channel, and returns how many it wrote. */
    int flush (float* const* output, int maxOutput);

    /** As many as a file may have: a stream that changes its shape is converted in all of them. */
    static constexpr int maxChannels = 64;

private:
    struct SoxrDeleter
    {
        void operator() (soxr* converter) const noexcept;
    };

    int numChannels;
    std::unique_ptr<soxr, SoxrDeleter> converter;
};

#include "references/RateConverter.h"

#include <soxr.h>

#include <algorithm>
#include <memory>
#include <new>

namespace RateConverter
{
namespace
{
struct SoxrDeleter
{
    void operator() (soxr_t converter) const noexcept { soxr_delete (converter); }
};

using SoxrHandle = std::unique_ptr<soxr, SoxrDeleter>;

SoxrHandle createConverter (double inputRate, double outputRate)
{
    const auto io = soxr_io_spec (SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const auto quality = soxr_quality_spec (SOXR_HQ, 0);
    soxr_error_t error = nullptr;
    SoxrHandle converter (soxr_create (inputRate, outputRate, 1, &error, &io, &quality, nullptr));

    if (error != nullptr || converter == nullptr)
        throw std::bad_alloc();

    return converter;
}

/** Feeds input to the converter until it is used up or the output is full; returns the
    number of output samples written, or -1 when soxr reports an error. */
long long process (soxr_t converter, const float* input, size_t inputLength, float* output, size_t outputLength)
{
    size_t consumed = 0;
    size_t written = 0;

    while (consumed < inputLength && written < outputLength)
    {
        size_t used = 0;
        size_t produced = 0;

        if (soxr_process (converter, input + consumed, inputLength - consumed, &used, output + written,
                          outputLength - written, &produced) != nullptr)
            return -1;

        if (used == 0 && produced == 0)
            break;

        consumed += used;
        written += produced;
    }

    return (long long) written;
}
} // namespace

bool convert (const float* input, int inputLength, double inputRate, float* output, int outputLength, double outputRate,
              const std::function<bool()>& shouldCancel)
{
    const auto converter = createConverter (inputRate, outputRate);
    size_t written = 0;

    for (int start = 0; start < inputLength; start += chunkSize)
    {
        if (shouldCancel())
            return false;

        const auto count = (size_t) std::min (chunkSize, inputLength - start);
        const auto produced =
            process (converter.get(), input + start, count, output + written, (size_t) outputLength - written);

        if (produced < 0)
            throw std::bad_alloc();

        written += (size_t) produced;
    }

    // The end of the input flushes the filter's tail.
    while (written < (size_t) outputLength)
    {
        size_t flushed = 0;

        if (soxr_process (converter.get(), nullptr, 0, nullptr, output + written, (size_t) outputLength - written,
                          &flushed) != nullptr ||
            flushed == 0)
            break;

        written += flushed;
    }

    std::fill (output + written, output + outputLength, 0.0f);
    return true;
}
} // namespace RateConverter

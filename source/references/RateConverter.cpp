/*
 * Feeds float audio through one libsoxr stream that keeps its filter state between calls. A song
 * goes through process piece by piece and then through flush, which ends the input and draws out
 * what the filter still holds. Both move their channel pointers on by what libsoxr reports done
 * and return the samples written per channel.
 */
#include "references/RateConverter.h"

#include <soxr.h>

#include <array>
#include <cassert>
#include <new>

namespace
{
/** The channel pointers moved on by offset samples, in the form libsoxr takes split channels. */
template <typename Sample>
std::array<Sample*, RateConverter::maxChannels> offsetBy (Sample* const* channels, int numChannels, int offset) noexcept
{
    // Entries past numChannels stay null; libsoxr was created for numChannels and reads no
    // further.
    std::array<Sample*, RateConverter::maxChannels> moved {};

    for (int channel = 0; channel < numChannels; ++channel)
        moved[(size_t) channel] = channels[channel] + offset;

    return moved;
}
} // namespace

void RateConverter::SoxrDeleter::operator() (soxr* handle) const noexcept
{
    soxr_delete (handle);
}

RateConverter::RateConverter (double inputRate, double outputRate, int channels)
    : numChannels (channels)
{
    assert (numChannels >= 1 && numChannels <= maxChannels);

    // Split channels: each channel stays in its own array, as the audio buffers keep them.
    const auto io = soxr_io_spec (SOXR_FLOAT32_S, SOXR_FLOAT32_S);
    const auto quality = soxr_quality_spec (SOXR_HQ, 0);
    soxr_error_t error = nullptr;
    converter.reset (soxr_create (inputRate, outputRate, (unsigned) numChannels, &error, &io, &quality, nullptr));

    if (error != nullptr || converter == nullptr)
        throw std::bad_alloc();
}

RateConverter::~RateConverter() = default;

int RateConverter::process (const float* const* input, int numInput, float* const* output, int maxOutput)
{
    int consumed = 0;
    int written = 0;

    // One call may take part of the input or fill part of the output, so the rest is offered again
    // from where it stopped.
    while (consumed < numInput && written < maxOutput)
    {
        size_t used = 0;
        size_t produced = 0;
        const auto in = offsetBy (input, numChannels, consumed);
        auto out = offsetBy (output, numChannels, written);

        if (soxr_process (converter.get(), in.data(), (size_t) (numInput - consumed), &used, out.data(),
                          (size_t) (maxOutput - written), &produced) != nullptr)
            throw std::bad_alloc();

        // Nothing moved, so the same call again would loop for ever.
        if (used == 0 && produced == 0)
            break;

        consumed += (int) used;
        written += (int) produced;
    }

    return written;
}

int RateConverter::flush (float* const* output, int maxOutput)
{
    int written = 0;

    while (written < maxOutput)
    {
        size_t flushed = 0;
        auto out = offsetBy (output, numChannels, written);

        // A null input tells libsoxr that the input has ended. The loop ends when no more samples
        // come, and an error ends it too, without the throw that process makes.
        if (soxr_process (converter.get(), nullptr, 0, nullptr, out.data(), (size_t) (maxOutput - written), &flushed)
                != nullptr
            || flushed == 0)
            break;

        written += (int) flushed;
    }

    return written;
}

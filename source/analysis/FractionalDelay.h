#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <vector>

/** Reads a sampled signal between its samples: the value at position + fraction, by a
    Kaiser-windowed sinc of 96 taps, for playing a version of the mix a fraction of a sample
    later than its own samples fall.

    Its error stays below -90 dB of the signal up to 20 kHz at 44.1 kHz and above, so a
    version at another rate, placed to a fraction of a sample, nulls against the mix as deep
    as its own samples allow. A fraction of 0 reads the samples themselves, bit for bit.

    The kernels of 2048 fractions are computed once per process, by the first construction,
    and shared by every instance; reading allocates nothing and may run on the audio thread.
*/
class FractionalDelay
{
public:
    /** Taps on each side of the position. */
    static constexpr int halfLength = 48;
    static constexpr int taps = 2 * halfLength;

    /** The weights of the samples from position - halfLength + 1 to position + halfLength. */
    using Kernel = std::array<float, taps>;

    FractionalDelay();

    /** The weights that read the value fraction (0 to 1) of the way past a sample. */
    void kernelFor (double fraction, Kernel& weights) const noexcept;

    /** The value of each channel between position and position + 1, fraction (0 to 1) of the
        way; samples before 0 and from length on count as silence. */
    void read (const float* const* channels, int numChannels, juce::int64 length, juce::int64 position,
               double fraction, float* out) const noexcept;

    /** The same with the weights of kernelFor, for a fraction that stays while many samples
        are read. */
    static void read (const float* const* channels, int numChannels, juce::int64 length, juce::int64 position,
                      const Kernel& weights, float* out) noexcept;

private:
    static constexpr int numPhases = 2048;

    /** Kernel p (the fraction p / numPhases) holds the weights of samples position - halfLength + 1
        to position + halfLength; one kernel more closes the range at a fraction of 1. */
    static const std::vector<float>& sharedKernels();
    const std::vector<float>& kernels;
};

#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>

/** A forward transform of real samples, in place, by FFTW.

    The framework's FFTW engine plans for buffers of any alignment, which keeps FFTW from its
    vector kernels; this one owns a buffer aligned as FFTW wants and plans for it, which makes
    a transform of 8192 samples about a third faster. The results are the framework's to the
    rounding of a float.

    FFTW's planner is made safe to call from several threads (the framework's transforms
    included) once per process, before the first plan. Constructing plans, so it belongs where
    allocating is allowed; perform() never allocates.
*/
class RealFft
{
public:
    /** A transform of 2^order samples, with its buffer cleared. */
    explicit RealFft (int order);
    ~RealFft();

    /** The buffer: 2^order + 2 floats. Put the samples in its first 2^order floats; after
        perform(), bin k's real and imaginary parts are at 2k and 2k + 1, for k from 0 to 2^(order - 1). */
    float* data() noexcept { return buffer; }
    const float* data() const noexcept { return buffer; }

    /** Transforms the samples in the buffer into their spectrum. */
    void perform() noexcept;

private:
    int size;
    float* buffer = nullptr;
    void* plan = nullptr;

    JUCE_DECLARE_NON_COPYABLE (RealFft)
};

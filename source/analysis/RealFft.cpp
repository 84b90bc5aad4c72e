/*
 * Owns one FFTW plan and the aligned buffer it was made for: the constructor does all the planning
 * and allocating, and perform() only executes.
 */
#include "analysis/RealFft.h"

#include <fftw3.h>

#include <algorithm>
#include <mutex>
#include <new>

namespace
{
void makePlannerThreadSafe()
{
    static std::once_flag once;
    std::call_once (once, [] { fftwf_make_planner_thread_safe(); });
}

// Before any thread runs, so that no plan the framework makes can overlap the call.
[[maybe_unused]] const auto plannerMadeSafeAtLoad = (makePlannerThreadSafe(), true);
} // namespace

RealFft::RealFft (int order)
    : size (1 << order)
{
    makePlannerThreadSafe();
    // N real samples give N/2 + 1 complex bins, so the in-place result needs N + 2 floats: 8194
    // for order 13.
    buffer = fftwf_alloc_real ((size_t) size + 2);

    if (buffer == nullptr)
        throw std::bad_alloc();

    std::fill (buffer, buffer + size + 2, 0.0f);
    plan = fftwf_plan_dft_r2c_1d (size, buffer, reinterpret_cast<fftwf_complex*> (buffer), FFTW_ESTIMATE);

    if (plan == nullptr)
    {
        // The destructor does not run when a constructor throws, so the buffer must be freed here.
        fftwf_free (buffer);
        throw std::bad_alloc();
    }
}

RealFft::~RealFft()
{
    fftwf_destroy_plan (static_cast<fftwf_plan> (plan));
    fftwf_free (buffer);
}

void RealFft::perform() noexcept
{
    fftwf_execute (static_cast<fftwf_plan> (plan));
}

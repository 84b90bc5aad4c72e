#include "support/AllocationCounter.h"

#include <cstdlib>
#include <new>

namespace
{
thread_local long allocationsOnThisThread = 0;
thread_local int openCounters = 0;
} // namespace

#ifndef PARLEX_UNDER_THREAD_SANITIZER
namespace
{
void* allocate (std::size_t size)
{
    if (openCounters > 0)
        ++allocationsOnThisThread;

    // malloc may return null for size 0, but operator new must not, so one byte is requested.
    if (auto* memory = std::malloc (size == 0 ? 1 : size))
        return memory;

    throw std::bad_alloc();
}

void* allocateAligned (std::size_t size, std::align_val_t alignment)
{
    if (openCounters > 0)
        ++allocationsOnThisThread;

    const auto align = static_cast<std::size_t> (alignment);
    // aligned_alloc expects a multiple of the alignment: 40 bytes at 32 become 64.
    const auto rounded = (size + align - 1) / align * align;

    if (auto* memory = std::aligned_alloc (align, rounded == 0 ? align : rounded))
        return memory;

    throw std::bad_alloc();
}
} // namespace

void* operator new (std::size_t size)
{
    return allocate (size);
}
void* operator new[] (std::size_t size)
{
    return allocate (size);
}
void* operator new (std::size_t size, std::align_val_t alignment)
{
    return allocateAligned (size, alignment);
}
void* operator new[] (std::size_t size, std::align_val_t alignment)
{
    return allocateAligned (size, alignment);
}
void operator delete (void* memory) noexcept
{
    std::free (memory);
}
void operator delete[] (void* memory) noexcept
{
    std::free (memory);
}
void operator delete (void* memory, std::size_t) noexcept
{
    std::free (memory);
}
void operator delete[] (void* memory, std::size_t) noexcept
{
    std::free (memory);
}
void operator delete (void* memory, std::align_val_t) noexcept
{
    std::free (memory);
}
void operator delete[] (void* memory, std::align_val_t) noexcept
{
    std::free (memory);
}
void operator delete (void* memory, std::size_t, std::align_val_t) noexcept
{
    std::free (memory);
}
void operator delete[] (void* memory, std::size_t, std::align_val_t) noexcept
{
    std::free (memory);
}
#endif

ScopedAllocationCounter::ScopedAllocationCounter()
    : startCount (allocationsOnThisThread)
{
    ++openCounters;
}

ScopedAllocationCounter::~ScopedAllocationCounter()
{
    --openCounters;
}

long ScopedAllocationCounter::getCount() const
{
    // Subtracting the starting count lets scopes nest; an outer one includes the inner one's
    // allocations.
    return allocationsOnThisThread - startCount;
}

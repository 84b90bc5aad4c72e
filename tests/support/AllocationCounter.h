#pragma once

#if defined(__has_feature)
 #if __has_feature(thread_sanitizer)
  #define PARLEX_UNDER_THREAD_SANITIZER 1
 #endif
#endif

/** Counts heap allocations made on the calling thread while a scope is open. The test
    binary replaces the global operator new to make this possible, except under
    ThreadSanitizer, whose runtime defines operator new itself: there nothing is counted,
    and the tests that count say they are skipped. */
class ScopedAllocationCounter
{
public:
#ifdef PARLEX_UNDER_THREAD_SANITIZER
    static constexpr bool countsAllocations = false;
#else
    static constexpr bool countsAllocations = true;
#endif

    ScopedAllocationCounter();
    ~ScopedAllocationCounter();

    /** Allocations on this thread since the scope opened. */
    long getCount() const;

private:
    long startCount;
};

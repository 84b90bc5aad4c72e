#pragma once

/** Counts heap allocations made on the calling thread while a scope is open. The test
    binary replaces the global operator new to make this possible. */
class ScopedAllocationCounter
{
public:
    ScopedAllocationCounter();
    ~ScopedAllocationCounter();

    /** Allocations on this thread since the scope opened. */
    long getCount() const;

private:
    long startCount;
};

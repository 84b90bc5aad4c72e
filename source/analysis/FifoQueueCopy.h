#pragma once

#include <juce_core/juce_core.h>

#include <algorithm>
#include <vector>

/** Copies samples into a FIFO's queue at the places its write scope gives. */
inline void copyIntoQueue (const float* from, std::vector<float>& queue,
                           const juce::AbstractFifo::ScopedWrite& scope) noexcept
{
    std::copy_n (from, scope.blockSize1, queue.begin() + scope.startIndex1);
    std::copy_n (from + scope.blockSize1, scope.blockSize2, queue.begin() + scope.startIndex2);
}

/** Copies what a FIFO's read scope gives out of its queue, in order. */
inline void copyOutOfQueue (const std::vector<float>& queue, const juce::AbstractFifo::ScopedRead& scope,
                            float* to) noexcept
{
    std::copy_n (queue.begin() + scope.startIndex1, scope.blockSize1, to);
    std::copy_n (queue.begin() + scope.startIndex2, scope.blockSize2, to + scope.blockSize1);
}

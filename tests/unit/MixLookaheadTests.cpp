#include "engine/MixLookahead.h"

#include <gtest/gtest.h>

#include <vector>

TEST (MixLookahead, DelaysByItsLatencyThroughBlocksOfAnySizeAndPlaysOnWhenTurnedOn)
{
    // A ramp, so that every sample says where it came from; blocks shorter and longer than
    // the delay, and the delay turned off for a while and on again.
    constexpr int latency = MixLookahead::latencySamples;
    const std::vector<std::pair<int, bool>> blocks { { 7, true }, { 48, true }, { 100, true }, { 1, true },
                                                     { 30, false }, { 64, false }, { 5, true }, { 512, true } };
    MixLookahead lookahead;
    int position = 0;

    for (const auto& [size, delaying] : blocks)
    {
        std::vector<float> left (size), right (size);
        for (int i = 0; i < size; ++i)
        {
            left[(size_t) i] = (float) (position + i + 1);
            right[(size_t) i] = -(float) (position + i + 1);
        }

        lookahead.process (left.data(), right.data(), size, delaying);

        for (int i = 0; i < size; ++i)
        {
            // Late by the latency while delaying, silence before the first sample; as it came otherwise.
            const auto source = delaying ? position + i - latency : position + i;
            const auto expected = source >= 0 ? (float) (source + 1) : 0.0f;
            ASSERT_EQ (left[(size_t) i], expected) << "block of " << size << ", sample " << i;
            ASSERT_EQ (right[(size_t) i], -expected) << "block of " << size << ", sample " << i;
        }

        position += size;
    }
}

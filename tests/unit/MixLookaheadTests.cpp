#include "engine/MixLookahead.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

TEST (MixLookahead, DelaysByItsLatencyThroughBlocksOfAnySizeAndCrossfadesEveryChangeWithoutAJump)
{
    // A ramp, so that every sample says where it came from: blocks shorter and longer than
    // the delay and than its crossfade, the delay turned on, off while still fading, and on.
    constexpr int latency = MixLookahead::latencySamples;
    constexpr int fade = MixLookahead::fadeLength;
    const std::vector<std::pair<int, bool>> blocks { { 300, false }, { 7, true },   { 48, true }, { 100, true },
                                                     { 1, true },    { 400, true }, { 30, false }, { 64, false },
                                                     { 5, true },    { 512, true }, { 600, false } };
    MixLookahead lookahead;
    int position = 0, lastChange = -fade;
    auto wasDelaying = false;
    float previous = 0.0f;

    for (const auto& [size, delaying] : blocks)
    {
        if (delaying != wasDelaying)
            lastChange = position;

        wasDelaying = delaying;
        std::vector<float> left (size), right (size);
        for (int i = 0; i < size; ++i)
        {
            left[(size_t) i] = (float) (position + i + 1);
            right[(size_t) i] = -(float) (position + i + 1);
        }

        lookahead.process (left.data(), right.data(), size, delaying);

        for (int i = 0; i < size; ++i, ++position)
        {
            ASSERT_EQ (right[(size_t) i], -left[(size_t) i]);

            // Once a change has faded, exactly late by the latency, or exactly as it came.
            if (position - lastChange >= fade)
                ASSERT_EQ (left[(size_t) i], (float) (delaying ? position - latency + 1 : position + 1)) << position;

            // Through a change the music moves on by a sample, give or take the latency
            // spread over the fade: never the latency's jump.
            if (position > 0)
                ASSERT_NEAR (left[(size_t) i] - previous, 1.0f, (float) latency / (float) fade + 1.0e-3f) << position;

            previous = left[(size_t) i];
        }
    }
}

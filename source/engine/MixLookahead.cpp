#include "engine/MixLookahead.h"

#include <algorithm>

void MixLookahead::reset() noexcept
{
    for (auto& channel : history)
        channel.fill (0.0f);
}

void MixLookahead::process (float* left, float* right, int numSamples, bool delaying) noexcept
{
    processChannel (left, numSamples, delaying, history[0]);
    processChannel (right, numSamples, delaying, history[1]);
}

void MixLookahead::processChannel (float* samples, int numSamples, bool delaying,
                                   std::array<float, latencySamples>& kept) noexcept
{
    // The newest latencySamples of history followed by the block, read latencySamples back.
    std::array<float, latencySamples> newest;
    const auto fromBlock = std::min (numSamples, latencySamples);
    const auto fromHistory = latencySamples - fromBlock;
    std::copy (kept.begin() + fromBlock, kept.end(), newest.begin());
    std::copy (samples + numSamples - fromBlock, samples + numSamples, newest.begin() + fromHistory);

    if (delaying)
    {
        if (numSamples > latencySamples)
            std::copy_backward (samples, samples + numSamples - latencySamples, samples + numSamples);

        std::copy (kept.begin(), kept.begin() + fromBlock, samples);
    }

    kept = newest;
}

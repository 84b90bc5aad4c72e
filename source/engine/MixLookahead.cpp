#include "engine/MixLookahead.h"

#include <algorithm>

void MixLookahead::reset() noexcept
{
    for (auto& channel : history)
        channel.fill (0.0f);

    wasDelaying = false;
    fadeDone = fadeLength;
}

void MixLookahead::process (float* left, float* right, int numSamples, bool delaying) noexcept
{
    if (delaying != wasDelaying)
    {
        wasDelaying = delaying;
        fadeDone = fadeLength - std::min (fadeDone, fadeLength);
    }

    processChannel (left, numSamples, delaying, history[0]);
    processChannel (right, numSamples, delaying, history[1]);
    fadeDone = std::min (fadeLength, fadeDone + numSamples);
}

void MixLookahead::processChannel (float* samples, int numSamples, bool delaying,
                                   std::array<float, latencySamples>& kept) const noexcept
{
    // The samples as they came and as late as the delay makes them, over the part of the
    // block where a change of delay still fades from one to the other.
    const auto fading = std::min (numSamples, fadeLength - fadeDone);
    std::array<float, fadeLength> direct, late;

    for (int i = 0; i < fading; ++i)
    {
        direct[(size_t) i] = samples[i];
        late[(size_t) i] = i < latencySamples ? kept[(size_t) i] : samples[i - latencySamples];
    }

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

    // Turning the delay on or off jumps a millisecond of the music: the two are crossfaded
    // instead, so that the change never clicks.
    for (int i = 0; i < fading; ++i)
    {
        const auto toNew = (float) (fadeDone + i + 1) / (float) fadeLength;
        const auto fromOld = delaying ? direct[(size_t) i] : late[(size_t) i];
        samples[i] = toNew * samples[i] + (1.0f - toNew) * fromOld;
    }
}

#pragma once

#include <array>

/** The host's mix a few samples late while a streaming preview may raise it, so that every
    sample heard has had its true peak measured before its gain is set. The mix's true-peak
    meter resolves a sample some 40 samples after it arrives (the delay of its oversampling
    filters, whatever the rate); without this, a new peak in a block's last samples would play
    at a gain chosen from its sample value alone, up to half a decibel past the ceiling.

    The history is kept while the delay is off, so that turning it on plays on from the mix
    just heard; turning it on or off crossfades from the one to the other over fadeLength
    samples. Audio thread only; no allocation.
*/
class MixLookahead
{
public:
    /** The delay, in samples at any rate; reported to the host as latency while it is on. */
    static constexpr int latencySamples = 48;

    /** The crossfade of a change, in samples: a few milliseconds at any rate. */
    static constexpr int fadeLength = 256;

    /** Forgets the history. */
    void reset() noexcept;

    /** Delays channels left and right by latencySamples in place when delaying is true;
        keeps their last samples either way. */
    void process (float* left, float* right, int numSamples, bool delaying) noexcept;

private:
    void processChannel (float* samples, int numSamples, bool delaying,
                         std::array<float, latencySamples>& kept) const noexcept;

    std::array<std::array<float, latencySamples>, 2> history {};
    bool wasDelaying = false;
    int fadeDone = fadeLength;
};

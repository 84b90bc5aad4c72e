#pragma once

#include "analysis/LoudnessMeter.h"

#include <juce_core/juce_core.h>

/** The integrated loudness of the mix and of the version locked as B over the same stretches
    of the host's timeline, for matching a version like for like.

    The mix meter has heard only what the host played, and a version's own figure covers its
    whole song, so in a song's quiet intro the two differ by the song, not by the versions.
    These two meters hear the mix and the version only in the blocks where the version
    follows the timeline, sample for sample, through every stop, locate and loop of one lock;
    a new B slot or a new lock starts them again, but not the drift's follower refining the
    lock's offset, which moves the version by a fraction of a sample. Audio thread only; no
    allocation.
*/
class LockedLoudness
{
public:
    void prepare (double sampleRate);

    /** Forgets both figures. */
    void reset() noexcept;

    /** Called in each block where B follows the timeline, before process: starts again when
        B's slot or lock (its generation) is not the one measured. */
    void follow (int slot, juce::uint32 lockGeneration) noexcept;

    /** Adds the block of the mix and of the version at unity gain. */
    void process (const float* const* mix, const float* const* version, int numSamples) noexcept;

    /** The two figures, LUFS; -100 until 400 ms have been compared. */
    float getMixLufs() const noexcept { return mixMeter.getIntegrated(); }
    float getVersionLufs() const noexcept { return versionMeter.getIntegrated(); }

private:
    LoudnessMeter mixMeter, versionMeter;
    int measuredSlot = -1;
    juce::uint32 measuredGeneration = 0;
};

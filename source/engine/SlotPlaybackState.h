#pragma once

#include "references/SlotPlaybackResets.h"

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <cmath>
#include <limits>

/** Per-slot playback values shared between the message thread and the audio thread.

    The audio thread owns the running play position and stores each slot's position here
    when it leaves the slot; the message thread asks for a slot's position to return to 0
    through that slot's pendingPositionReset flag, which the audio thread exchanges back once
    per block. A flag per slot keeps two requests handled in one block from losing either.
*/
struct SlotPlaybackState final : public SlotPlaybackResets
{
    static constexpr int numSlots = 8;

    SlotPlaybackState()
    {
        for (int slot = 0; slot < numSlots; ++slot)
        {
            clear (slot);
            pendingPositionReset[(size_t) slot] = false;
        }
    }

    /** Zeroes a slot's stored position and loop region and frees it from the timeline. */
    void clear (int slot) override
    {
        slotPositions[(size_t) slot] = 0;
        loopStartSeconds[(size_t) slot] = 0.0f;
        loopEndSeconds[(size_t) slot] = 0.0f;
        timelineOffsetSeconds[(size_t) slot] = unlocked;
        timelineInverted[(size_t) slot] = false;
    }

    static bool isLocked (double offsetSeconds) noexcept { return ! std::isnan (offsetSeconds); }

    /** The offset of a slot that runs on its own clock. */
    static constexpr double unlocked = std::numeric_limits<double>::quiet_NaN();

    /** Zeroes a slot's stored position and asks the audio thread to do the same with its
        running position when the slot is the one it plays. */
    void requestPositionReset (int slot) override
    {
        slotPositions[(size_t) slot] = 0;
        pendingPositionReset[(size_t) slot] = true;
    }

    std::array<std::atomic<juce::int64>, numSlots> slotPositions;
    std::array<std::atomic<bool>, numSlots> pendingPositionReset;
    std::array<std::atomic<float>, numSlots> loopStartSeconds;
    std::array<std::atomic<float>, numSlots> loopEndSeconds;

    /** A slot locked to the host's timeline plays, as B, at the timeline position plus this
        many seconds; unlocked (NaN) when it runs on its own clock. */
    std::array<std::atomic<double>, numSlots> timelineOffsetSeconds;

    /** A slot locked to the timeline whose song is the mix upside down plays inverted, so
        that it sounds, and nulls, as the mix does. */
    std::array<std::atomic<bool>, numSlots> timelineInverted;
};

#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>

/** Per-slot playback values shared between the message thread and the audio thread.

    The audio thread owns the running play position and stores each slot's position here
    when it leaves the slot; the message thread asks for a position reset through
    pendingPositionReset (-1 = none), which the audio thread exchanges back once per block.
*/
struct SlotPlaybackState
{
    static constexpr int numSlots = 8;

    SlotPlaybackState()
    {
        for (int slot = 0; slot < numSlots; ++slot)
            clear (slot);
    }

    /** Zeroes a slot's stored position and loop region. */
    void clear (int slot)
    {
        slotPositions[(size_t) slot] = 0;
        loopStartSeconds[(size_t) slot] = 0.0f;
        loopEndSeconds[(size_t) slot] = 0.0f;
    }

    std::array<std::atomic<juce::int64>, numSlots> slotPositions;
    std::atomic<int> pendingPositionReset { -1 };
    std::array<std::atomic<float>, numSlots> loopStartSeconds;
    std::array<std::atomic<float>, numSlots> loopEndSeconds;
};

#pragma once

#include "analysis/LockFreeSnapshot.h"
#include "references/SlotPlaybackResets.h"

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <cmath>
#include <limits>
#include <mutex>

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
        TimelineLock free;
        free.generation = getTimelineLock (slot).generation + 1;
        setTimelineLock (slot, free);
    }

    /** The offset of a slot that runs on its own clock. */
    static constexpr double unlocked = std::numeric_limits<double>::quiet_NaN();

    static bool isLocked (double offsetSeconds) noexcept { return ! std::isnan (offsetSeconds); }

    /** Where a slot locked to the host's timeline plays, as B: at timeline second t, its
        song's second t + offsetSeconds + drift * t. */
    struct TimelineLock
    {
        /** unlocked (NaN) while the slot runs on its own clock. */
        double offsetSeconds = unlocked;

        /** How much faster the song's clock runs than the mix's: 1e-4 is 100 ppm. */
        double drift = 0.0;

        /** The song is the mix upside down, so it plays inverted to sound, and null, as the mix does. */
        bool inverted = false;

        /** What the search measured along the stretch it compared: the least-squares gain
            that cancels the song against the mix (negative for a song upside down), and the
            decibels that bring the song's loudness to the mix's over that stretch. Both NaN
            for a lock given by hand or restored, which measures them as it plays. */
        double nullGain = std::numeric_limits<double>::quiet_NaN();
        double matchDb = std::numeric_limits<double>::quiet_NaN();

        /** Moves on with every lock, nudge and unlock, but not as the drift is followed: a
            null fitted against one lock starts again for the next. */
        juce::uint32 generation = 0;

        bool isLocked() const noexcept { return SlotPlaybackState::isLocked (offsetSeconds); }
    };

    TimelineLock getTimelineLock (int slot) const noexcept { return timelineLocks[(size_t) slot].read(); }

    /** Any thread but the audio thread, which reads the locks with tryRead. */
    void setTimelineLock (int slot, const TimelineLock& lock)
    {
        const std::scoped_lock writing (timelineLockWriting);
        timelineLocks[(size_t) slot].publish (lock);
    }

    /** Moves a lock along the line its drift's follower fitted, unless another lock,
        nudge or unlock took its place since the follower read it. */
    void refineTimelineLock (int slot, juce::uint32 generation, double offsetSeconds, double drift)
    {
        const std::scoped_lock writing (timelineLockWriting);
        auto lock = timelineLocks[(size_t) slot].read();

        if (lock.generation != generation || ! lock.isLocked())
            return;

        lock.offsetSeconds = offsetSeconds;
        lock.drift = drift;
        timelineLocks[(size_t) slot].publish (lock);
    }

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

    /** Published whole, so that the audio thread never plays one lock's offset with another's drift. */
    std::array<LockFreeSnapshot<TimelineLock>, numSlots> timelineLocks;

private:
    /** A snapshot takes one writer at a time: the message thread and the drift's follower. */
    std::mutex timelineLockWriting;
};

#pragma once

/** What the slot bank asks of whoever keeps the slots' play positions, loops and timeline
    locks (the engine): a slot that is cleared forgets them all, and a slot that gets a new
    song starts it from the top. Message thread.
*/
class SlotPlaybackResets
{
public:
    virtual ~SlotPlaybackResets() = default;

    /** Zeroes a slot's stored position and loop region and frees it from the timeline. */
    virtual void clear (int slot) = 0;

    /** Zeroes a slot's stored position, and its running position when it is playing. */
    virtual void requestPositionReset (int slot) = 0;
};

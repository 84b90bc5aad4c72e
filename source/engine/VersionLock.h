#pragma once

#include "analysis/VersionOffset.h"
#include "engine/MixHistory.h"
#include "engine/SlotPlaybackState.h"
#include "references/ReferenceTrack.h"

#include <array>
#include <atomic>
#include <memory>
#include <optional>

/** Locks versions of the mix to the host's timeline: it keeps what the host played
    (MixHistory), finds where a slot's song lines up with it (VersionOffset) and holds each
    slot's offset and polarity in the playback state the player reads.

    A search runs in three steps, so that no thread but the message thread touches the slots:
    request() takes, on the message thread, the slot's track (or its file, when its audio was
    set aside to save memory), the last stretch of the mix and a ticket; search() finds the
    offset on any thread; apply() locks the slot, back on the message thread, only when
    nothing changed the slot's lock or its file since the request.
*/
class VersionLock
{
public:
    static constexpr int numSlots = SlotPlaybackState::numSlots;

    explicit VersionLock (SlotPlaybackState& playback);

    /** Sizes the history for the rate. Not while the audio runs. */
    void prepare (double sampleRate);

    /** Adds a block the host played, at its timeline position (negative for none). Audio thread. */
    void appendPlayed (const float* left, const float* right, int numSamples, juce::int64 timeline) noexcept
    {
        history.append (left, right, numSamples, timeline);
    }

    /** What one search compares. */
    struct Request
    {
        int slot = 0;
        std::shared_ptr<const ReferenceTrack> track;
        juce::File file;
        double sampleRate = 44100.0;
        MixHistory::Stretch mix;
        juce::uint32 ticket = 0;
    };

    /** What came of a search. */
    struct Outcome
    {
        VersionOffset::Result result;

        /** The slot's song position minus the host's timeline position, in seconds. */
        double offsetSeconds = 0.0;

        /** The slot was locked at the offset; false for a result not found, or one that came
            after the slot's file or lock changed. */
        bool applied = false;
    };

    /** Message thread: a search of a slot's song, installed or set aside, against the last
        stretch the host played. */
    Request request (int slot, std::shared_ptr<const ReferenceTrack> track, const juce::File& file, double sampleRate);

    /** Any thread but the audio thread; may take a second, and longer when the song must be
        decoded again. */
    static Outcome search (const Request& request);

    /** Message thread: locks the slot at a found offset, unless its lock or its file (given
        as the slot's file now) changed since the request. */
    void apply (const Request& request, Outcome& outcome, const juce::File& fileNow);

    /** Locks a slot at an offset in seconds, its song inverted or not. Any thread. */
    void lock (int slot, double offsetSeconds, bool inverted);

    /** Moves a locked slot's offset by a number of seconds (a nudge by ear); an unlocked slot
        stays as it is. Any thread. */
    void nudge (int slot, double seconds);

    /** Lets a slot run on its own clock again; a search under way for it is dropped. Any thread. */
    void unlock (int slot);

    std::optional<double> getOffset (int slot) const;
    bool isInverted (int slot) const;

private:
    static size_t indexOf (int slot) noexcept;

    SlotPlaybackState& playback;
    MixHistory history;

    /** Every lock, unlock and request moves a slot's ticket on, so that a late result is known. */
    std::array<std::atomic<juce::uint32>, numSlots> tickets {};
};

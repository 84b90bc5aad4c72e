#pragma once

#include "analysis/VersionDrift.h"
#include "analysis/VersionOffset.h"
#include "engine/MixHistory.h"
#include "engine/SlotPlaybackState.h"
#include "references/ReferenceTrack.h"

#include <array>
#include <atomic>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

/** Locks versions of the mix to the host's timeline: it keeps what the host played
    (MixHistory), finds where a slot's song lines up with it (VersionOffset) and holds each
    slot's offset and polarity in the playback state the player reads.

    A search runs in three steps, so that no thread but the message thread touches the slots:
    request() takes, on the message thread, the slot's track and file, the last stretch of the
    mix and a ticket; search() finds the offset on any thread; apply() locks the slot, back on
    the message thread, only when nothing changed the slot's lock or its file since the
    request. A slot whose audio was set aside to save memory is brought back through the slot
    bank before its request is made; search() finds nothing in a song without audio.

    A version made through another clock drifts: the search follows it along the stretch it
    compared (VersionDrift), and while the host plays a locked slot as B a thread of the
    lock's own places it again in every second the host plays and refits the line through
    all it measured, so a drift known to a fraction of a ppm after ten seconds keeps the
    version nulled through the song. With no slot locked that thread sleeps until a lock is
    made.
*/
class VersionLock
{
public:
    static constexpr int numSlots = SlotPlaybackState::numSlots;

    /** trackOf gives a slot's track from any thread (the bank's thread-safe accessor). */
    VersionLock (SlotPlaybackState& playback, std::function<std::shared_ptr<const ReferenceTrack> (int)> trackOf);
    ~VersionLock();

    /** Sizes the history for the rate and starts following drift. Not while the audio runs. */
    void prepare (double sampleRate);

    /** The slot whose lock the host's timeline drove in the last block, or -1. Audio thread. */
    void noteFollowed (int slot) noexcept { followedSlot.store (slot, std::memory_order_relaxed); }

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

        /** The slot's song position minus the host's timeline position at its timeline
            position 0, in seconds. */
        double offsetSeconds = 0.0;

        /** How much faster the song's clock runs than the mix's (1e-4 is 100 ppm). */
        double drift = 0.0;

        /** Along the stretch compared: the gain that cancels the song against the mix, and
            the decibels that match its loudness to the mix's (see TimelineLock). */
        double nullGain = std::numeric_limits<double>::quiet_NaN();
        double matchDb = std::numeric_limits<double>::quiet_NaN();

        /** Where the song was found in each second of the stretch, for following its drift,
            and the timeline sample the stretch ended at. */
        std::vector<VersionDrift::Point> points;
        juce::int64 measuredUpTo = -1;

        /** The slot was locked at the offset; false for a result not found, or one that came
            after the slot's file or lock changed. */
        bool applied = false;
    };

    /** Message thread: a search of a slot's song, installed or set aside, against the last
        stretch the host played. */
    Request request (int slot, std::shared_ptr<const ReferenceTrack> track, const juce::File& file, double sampleRate);

    /** Any thread but the audio thread; may take a second. */
    static Outcome search (const Request& request);

    /** Message thread: locks the slot at a found offset, unless its lock or its file (given
        as the slot's file now) changed since the request. */
    void apply (const Request& request, Outcome& outcome, const juce::File& fileNow);

    /** Locks a slot at an offset in seconds, its song inverted or not, drifting or not, with
        what an earlier search measured of it (a restored lock; NaN for none). Any thread but
        the audio thread. */
    void lock (int slot, double offsetSeconds, bool inverted, double drift = 0.0,
               double nullGain = std::numeric_limits<double>::quiet_NaN(),
               double matchDb = std::numeric_limits<double>::quiet_NaN());

    /** Moves a locked slot's offset by a number of seconds (a nudge by ear); an unlocked slot
        stays as it is. Any thread but the audio thread. */
    void nudge (int slot, double seconds);

    /** Lets a slot run on its own clock again; a search under way for it is dropped. Any
        thread but the audio thread. */
    void unlock (int slot);

    /** These three: any thread but the audio thread. */
    std::optional<double> getOffset (int slot) const;
    bool isInverted (int slot) const;
    double getDrift (int slot) const;

    /** Places the followed slot's song in the seconds the host played since the last time
        and refits its line; returns whether it measured any. The lock's thread calls it
        ten times a second. */
    bool followDrift();

    /** Some slot is locked to the timeline. Any thread but the audio thread. */
    bool isAnySlotLocked() const;

    /** The host's timeline sample up to which the drift of a slot has been measured, or -1. */
    juce::int64 getFollowedUpTo (int slot) const;

private:
    static size_t indexOf (int slot) noexcept;

    /** What the drift's follower has measured of one slot's lock. */
    struct Followed
    {
        juce::uint32 generation = 0;
        std::vector<VersionDrift::Point> points;
        juce::int64 measuredUpTo = -1;

        /** Samples the engineer moved the lock by ear, on top of every line fitted. */
        double nudge = 0.0;
    };

    static SlotPlaybackState::TimelineLock lockAt (double offsetSeconds, bool inverted, double drift, double nullGain,
                                                   double matchDb) noexcept;

    /** The gain and the loudness match of the song read along the line against the stretch. */
    static void measureAlong (const MixHistory::Stretch& mix, const ReferenceTrack& track, const VersionDrift::Line& line,
                              Outcome& outcome);

    /** A new lock, with what was measured along it; the lock's generation moves on. */
    void publish (int slot, SlotPlaybackState::TimelineLock lock, Followed measured);

    class FollowerThread;

    SlotPlaybackState& playback;
    const std::function<std::shared_ptr<const ReferenceTrack> (int)> trackOf;
    MixHistory history;
    std::atomic<double> sampleRate { 44100.0 };
    std::atomic<int> followedSlot { -1 };

    mutable std::mutex followedLock;
    std::array<Followed, numSlots> followed;
    std::unique_ptr<FollowerThread> follower;

    /** Every lock, unlock and request moves a slot's ticket on, so that a late result is known. */
    std::array<std::atomic<juce::uint32>, numSlots> tickets {};
};

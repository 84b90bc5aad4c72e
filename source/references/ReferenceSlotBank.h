#pragma once

#include "references/ReferenceSlot.h"
#include "references/ReferenceTrack.h"
#include "references/SlotPlaybackResets.h"

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

/** The eight reference slots: background loading on one loader thread, installation on
    the message thread, wait-free access to the installed tracks for the audio thread, and
    a residency limit that keeps at most four tracks' audio in memory.

    Every operation except the loader job, the audio-thread access and getSavedPath runs on
    the message thread, which is the only writer of the tracks: it keeps the shared pointers
    and reads them without a lock, and publishes a raw pointer per slot for the audio thread.
    A replaced track is released only once no block that may still read it is running, so the
    audio thread always has its tracks, even in the block where one is installed or cleared.
*/
class ReferenceSlotBank
{
public:
    static constexpr int numSlots = 8;
    static constexpr int maxResidentTracks = 4;

    /** A finished load, handed from the loader thread to the message thread. */
    struct LoadResult
    {
        int slot = 0;
        int generation = 0;
        bool keepPosition = false;
        std::shared_ptr<ReferenceTrack> track;
        LoadError error = LoadError::none;
    };

    /** What a restored state asks of a slot, done later on the message thread: load file,
        or, when file is empty (juce::File()), empty the slot but keep its loop region. */
    struct LoadRequest
    {
        int slot = 0;
        juce::File file;
    };

    /** @param playback            positions and loop regions that installing and clearing reset
        @param currentSampleRate   the processor's rate, read when a load starts
        @param requestUpdate       wakes the message thread to call handlePendingWork() (any thread)
    */
    ReferenceSlotBank (SlotPlaybackResets& playback, std::function<double()> currentSampleRate,
                       std::function<void()> requestUpdate);

    /** Stops the loader thread first, so that the last reference to every track goes after it. */
    ~ReferenceSlotBank();

    /** Asks running loads to stop and waits up to 20 s for the loader thread; results that
        arrive afterwards are dropped. */
    void shutDown();

    //==============================================================================
    /** Starts loading file into slot (clamped to 0..7); the slot's position returns to 0
        when the track is installed. */
    void loadReferenceFile (int slot, const juce::File& file);

    /** Empties slot (clamped to 0..7), discards a running load for it and zeroes its
        position and loop region. */
    void clearSlot (int slot);

    ReferenceSlot getSlot (int slot) const;

    /** A shared copy of the installed track, which stays valid however the slot changes.
        Any thread but the audio thread: the copy is taken under the lock the message thread
        holds while it swaps a slot's track, so the last owner can never free it mid-copy. */
    std::shared_ptr<ReferenceTrack> getTrack (int slot) const;

    /** Message thread: a slot about to be used (a version search) counts as just heard, and
        if its audio was set aside it is decoded again, its position kept, as when it is heard.
        Returns whether its audio is on the way back (now or from an earlier call). */
    bool bringBack (int slot);

    /** The path the saved state stores for slot (clamped to 0..7). Any thread. */
    juce::String getSavedPath (int slot) const;

    //==============================================================================
    /** Any thread: the sample rate changed; every slot whose track was decoded for a rate
        more than 0.5 Hz away from the new one is to be decoded again. */
    void requestReloadAll();

    /** True from requestReloadAll() until the message thread has started the reloads. */
    bool isReloadAllPending() const noexcept { return reloadAllPending.load(); }

    /** Any thread: what a restored state asks of the slots. A file that is not there still
        becomes the slot's path, so that it is saved again and loads once it is back. */
    void queueRestoredLoads (const std::vector<LoadRequest>& requests);

    /** Message thread, after requestUpdate: starts queued reloads and restored loads, then
        installs finished loads whose generation is still current. */
    void handlePendingWork();

    /** Message thread, every 300 ms: stamps the slots in use, re-decodes them when they were
        evicted, and evicts the least recently used other tracks down to four resident. */
    void keepSlotsInUseResident (int slotB, int slotA);

    //==============================================================================
    /** The audio thread's view of the installed tracks for one block: no lock, no wait, no
        reference counting. The tracks it hands out stay alive until it is destroyed. Used by
        one thread at a time (the audio thread). */
    class ScopedTrackAccess
    {
    public:
        explicit ScopedTrackAccess (ReferenceSlotBank& bank) noexcept;
        ~ScopedTrackAccess();

        /** The track of slot, or nullptr when the slot is empty. */
        const ReferenceTrack* get (int slot) const noexcept;

    private:
        ReferenceSlotBank& bank;

        JUCE_DECLARE_NON_COPYABLE (ScopedTrackAccess)
    };

private:
    /** A replaced track that a running block may still read, and the number of accesses
        that had started when it was replaced. */
    struct RetiredTrack
    {
        std::shared_ptr<ReferenceTrack> track;
        juce::uint64 accessesBefore = 0;
    };

    void startLoading (int slot, const juce::File& file, bool keepPosition);
    void setPath (int slot, const juce::String& path);
    void emptySlot (int slot);
    void runLoad (int slot, int generation, const juce::String& path, double sampleRate, bool keepPosition);
    void install (LoadResult& result);
    bool isFailedReplacement (const LoadResult& result) const;
    void keepSongAfterFailedReplacement (int slot, LoadError error);
    void reloadSlotsAtAnotherRate();
    void stampUse (int slot);
    void redecodeIfEvicted (int slot);
    bool evictOneLeastRecentlyUsed (int slotB, int slotA);
    void exchangeTrack (int slot, std::shared_ptr<ReferenceTrack> replacement);
    void retire (std::shared_ptr<ReferenceTrack> track);
    void releaseRetiredTracks();
    static bool isResident (const std::shared_ptr<ReferenceTrack>& track);
    static bool namesRegularFile (const juce::String& path);

    SlotPlaybackResets& playback;
    const std::function<double()> currentSampleRate;
    const std::function<void()> requestUpdate;

    // Declared first so they are destroyed last, after the loader thread has stopped.
    // tracks and retiredTracks belong to the message thread, the only writer of tracks; it
    // swaps an entry only under tracksLock, which any other thread holds to copy one (the
    // drift's follower, a version search). The message thread's own reads need no lock.
    // The audio thread sees only audioTracks and counts its accesses, so that a replaced
    // track outlives every block that may read it; it never takes tracksLock. The track a
    // swap takes out is released after the lock is left.
    mutable std::mutex tracksLock;
    std::array<std::shared_ptr<ReferenceTrack>, numSlots> tracks;
    std::vector<RetiredTrack> retiredTracks;
    std::array<std::atomic<const ReferenceTrack*>, numSlots> audioTracks {};
    std::atomic<juce::uint64> accessesStarted { 0 };
    std::atomic<juce::uint64> accessesFinished { 0 };

    // A copy of the slots' paths for the saved state, which hosts may ask for on any thread.
    std::array<juce::String, numSlots> savedPaths;
    juce::CriticalSection savedPathsLock;

    std::array<ReferenceSlot, numSlots> slots;
    std::array<std::atomic<int>, numSlots> loadGeneration {};
    std::array<double, numSlots> loadRates {};
    std::array<juce::int64, numSlots> lastUsed {};
    juce::int64 useCounter = 0;

    juce::CriticalSection queueLock;
    std::vector<LoadResult> finishedLoads;
    std::vector<LoadRequest> pendingLoads;

    std::atomic<bool> reloadAllPending { false };
    std::atomic<bool> shuttingDown { false };

    juce::ThreadPool loaderPool { 1 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ReferenceSlotBank)
};

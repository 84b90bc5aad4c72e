#include "references/ReferenceSlotBank.h"

#include "references/AudioFileOpener.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr int loaderShutdownTimeoutMs = 20000;

int clampSlot (int slot)
{
    return juce::jlimit (0, ReferenceSlotBank::numSlots - 1, slot);
}

/** The text after the last backslash or slash up to the last dot that follows it. */
juce::String nameWithoutExtension (const juce::String& path)
{
    // Both separators are cut whatever the platform: C:\songs\take.1.wav gives take.1, and a dot
    // in a folder name does not count.
    const auto fileName = path.fromLastOccurrenceOf ("\\", false, false).fromLastOccurrenceOf ("/", false, false);
    return fileName.containsChar ('.') ? fileName.upToLastOccurrenceOf (".", false, false) : fileName;
}
} // namespace

ReferenceSlotBank::ReferenceSlotBank (SlotPlaybackResets& playbackToUse, std::function<double()> sampleRateSource,
                                      std::function<void()> updateRequester)
    : playback (playbackToUse)
    , currentSampleRate (std::move (sampleRateSource))
    , requestUpdate (std::move (updateRequester))
{
}

ReferenceSlotBank::~ReferenceSlotBank()
{
    shutDown();
}

void ReferenceSlotBank::shutDown()
{
    // Set before the jobs are removed: running loads poll it through shouldCancel and stop early,
    // and a load that still finishes neither queues its result nor requests an update.
    shuttingDown = true;
    loaderPool.removeAllJobs (true, loaderShutdownTimeoutMs);
}

//==============================================================================
void ReferenceSlotBank::loadReferenceFile (int slot, const juce::File& file)
{
    startLoading (clampSlot (slot), file, false);
}

void ReferenceSlotBank::clearSlot (int slot)
{
    slot = clampSlot (slot);
    emptySlot (slot);
    playback.clear (slot);
}

// Shared by clearSlot and by restored requests that name no file; the latter do not call
// playback.clear.
void ReferenceSlotBank::emptySlot (int slot)
{
    // Makes a running load of this slot cancel, and a finished one still in the queue fail the
    // generation check.
    ++loadGeneration[(size_t) slot];
    exchangeTrack (slot, nullptr);
    slots[(size_t) slot] = {};
    setPath (slot, {});
    playback.requestPositionReset (slot);
}

ReferenceSlot ReferenceSlotBank::getSlot (int slot) const
{
    return slots[(size_t) clampSlot (slot)];
}

std::shared_ptr<ReferenceTrack> ReferenceSlotBank::getTrack (int slot) const
{
    const std::scoped_lock copying (tracksLock);
    return tracks[(size_t) clampSlot (slot)];
}

// Reads the locked copy, not the slot record, because a save may come while the message thread is
// changing the records.
juce::String ReferenceSlotBank::getSavedPath (int slot) const
{
    const juce::ScopedLock lock (savedPathsLock);
    return savedPaths[(size_t) clampSlot (slot)];
}

void ReferenceSlotBank::setPath (int slot, const juce::String& path)
{
    slots[(size_t) slot].path = path;

    const juce::ScopedLock lock (savedPathsLock);
    savedPaths[(size_t) slot] = path;
}

//==============================================================================
void ReferenceSlotBank::startLoading (int slot, const juce::File& file, bool keepPosition)
{
    // The job keeps this number. If it is 5 and another load starts, the slot's count becomes 6,
    // and the load holding 5 is stale.
    const auto generation = ++loadGeneration[(size_t) slot];
    const auto path = file.getFullPathName();

    setPath (slot, path);
    auto& record = slots[(size_t) slot];
    record.name = nameWithoutExtension (path);
    record.isLoading = true;
    record.error = LoadError::none;
    record.failedReplacementName = {};
    record.failedReplacementError = LoadError::none;

    const auto rate = currentSampleRate();
    // Remembered so that reloadSlotsAtAnotherRate can tell which slots were decoded for a
    // different rate.
    loadRates[(size_t) slot] = rate;

    loaderPool.addJob ([this, slot, generation, path, rate, keepPosition]
                       { runLoad (slot, generation, path, rate, keepPosition); });
}

// Runs on the loader pool and touches no slot record: the track or the error travels in the
// result, and handlePendingWork applies it.
void ReferenceSlotBank::runLoad (int slot, int generation, const juce::String& path, double sampleRate,
                                 bool keepPosition)
{
    LoadResult result { slot, generation, keepPosition, nullptr, {} };

    const auto shouldCancel = [this, slot, generation]
    { return shuttingDown.load() || loadGeneration[(size_t) slot].load() != generation; };

    result.track = ReferenceTrack::load (juce::File (path), sampleRate, result.error, shouldCancel);

    if (shuttingDown)
        return;

    {
        const juce::ScopedLock lock (queueLock);
        finishedLoads.push_back (std::move (result));
    }

    requestUpdate();
}

//==============================================================================
void ReferenceSlotBank::requestReloadAll()
{
    reloadAllPending = true;
    requestUpdate();
}

void ReferenceSlotBank::queueRestoredLoads (const std::vector<LoadRequest>& requests)
{
    if (requests.empty())
        return;

    {
        // A host may save before the message thread has taken the requests (a project
        // load followed at once by an autosave): the saved state must already name them.
        const juce::ScopedLock lock (savedPathsLock);

        // A request with an empty file stores an empty path. The slot indexes the array directly,
        // so it must be in range.
        for (const auto& request : requests)
            savedPaths[(size_t) request.slot] = request.file.getFullPathName();
    }

    {
        const juce::ScopedLock lock (queueLock);
        pendingLoads.insert (pendingLoads.end(), requests.begin(), requests.end());
    }

    requestUpdate();
}

void ReferenceSlotBank::handlePendingWork()
{
    releaseRetiredTracks();

    // The exchange folds several reload requests into one pass. It runs before the queued
    // requests, so a restored file for the same slot supersedes the reload.
    if (reloadAllPending.exchange (false))
        reloadSlotsAtAnotherRate();

    std::vector<LoadRequest> requests;
    std::vector<LoadResult> results;

    {
        // Both queues are emptied by swapping, so loads start and tracks are installed without
        // holding the lock that loader jobs need.
        const juce::ScopedLock lock (queueLock);
        requests.swap (pendingLoads);
        results.swap (finishedLoads);
    }

    // Requests go before results: starting or emptying a slot raises its generation, so a result
    // taken in the same pass for that slot is already stale below.
    for (const auto& request : requests)
    {
        if (request.file == juce::File())
            emptySlot (request.slot);
        else
            startLoading (request.slot, request.file, false);
    }

    for (auto& result : results)
        if (result.generation == loadGeneration[(size_t) result.slot].load())
            install (result);
}

void ReferenceSlotBank::reloadSlotsAtAnotherRate()
{
    constexpr double sameRateTolerance = 0.5;
    const auto rate = currentSampleRate();

    // Going from 44100 to 48000 reloads, a difference of 0.2 does not. A slot with no path, or
    // whose file is gone, keeps what it has.
    for (int slot = 0; slot < numSlots; ++slot)
        if (std::abs (loadRates[(size_t) slot] - rate) > sameRateTolerance &&
            namesRegularFile (slots[(size_t) slot].path))
            startLoading (slot, juce::File (slots[(size_t) slot].path), false);
}

void ReferenceSlotBank::install (LoadResult& result)
{
    const auto slot = result.slot;
    auto& record = slots[(size_t) slot];
    record.isLoading = false;

    // Decided before exchangeTrack, which would take the old song out of the slot.
    if (isFailedReplacement (result))
    {
        keepSongAfterFailedReplacement (slot, result.error);
        return;
    }

    const auto loaded = result.track != nullptr;
    exchangeTrack (slot, result.track);

    if (loaded)
    {
        record.hasTrack = true;
        record.error = LoadError::none;
        record.name = result.track->name;
        record.incomplete = result.track->incomplete;
        record.facts = result.track->facts;
        stampUse (slot);

        // Only a song decoded again after eviction keeps its position; other loads start afresh.
        if (! result.keepPosition)
            playback.requestPositionReset (slot);
    }
    else
    {
        // Reached when the slot had no song, or when its own file failed to load again. Name and
        // path stay, so the slot still tells which file failed.
        record.hasTrack = false;
        record.incomplete = false;
        record.facts = {};
        record.error = result.error;
    }
}

// The slot's path is already that of the new file. With a.wav installed, a failed b.wav is a
// failed replacement; a failed reload of a.wav is not.
bool ReferenceSlotBank::isFailedReplacement (const LoadResult& result) const
{
    const auto& previous = tracks[(size_t) result.slot];
    return result.track == nullptr && previous != nullptr && previous->path != slots[(size_t) result.slot].path;
}

void ReferenceSlotBank::keepSongAfterFailedReplacement (int slot, LoadError error)
{
    // A damaged or missing file must never cost the user a good reference: the song that was
    // there stays, with its name and path, and the failure is told apart.
    auto& record = slots[(size_t) slot];
    const auto& kept = *tracks[(size_t) slot];
    // The record still holds the failed file's name from startLoading, so it must be copied before
    // the kept name overwrites it. The error field stays none, so hasFailed remains false.
    record.failedReplacementName = record.name;
    record.failedReplacementError = error;
    record.name = kept.name;
    setPath (slot, kept.path);
}

//==============================================================================
void ReferenceSlotBank::keepSlotsInUseResident (int slotB, int slotA)
{
    releaseRetiredTracks();
    stampUse (slotB);

    if (slotA >= 0)
        stampUse (slotA);

    redecodeIfEvicted (slotB);

    if (slotA >= 0)
        redecodeIfEvicted (slotA);

    while (evictOneLeastRecentlyUsed (slotB, slotA))
    {
    }
}

bool ReferenceSlotBank::bringBack (int slot)
{
    slot = clampSlot (slot);
    stampUse (slot);
    redecodeIfEvicted (slot);
    const auto track = getTrack (slot);
    return track != nullptr && ! isResident (track) && slots[(size_t) slot].isLoading;
}

void ReferenceSlotBank::stampUse (int slot)
{
    lastUsed[(size_t) slot] = ++useCounter;
}

void ReferenceSlotBank::redecodeIfEvicted (int slot)
{
    const auto track = getTrack (slot);
    const auto& record = slots[(size_t) slot];

    // The isLoading test keeps repeated calls from restarting a decode under way. If that decode
    // fails, install removes the track, so it is not tried again from here.
    if (track != nullptr && ! isResident (track) && ! record.isLoading && namesRegularFile (record.path))
        startLoading (slot, juce::File (record.path), true);
}

bool ReferenceSlotBank::evictOneLeastRecentlyUsed (int slotB, int slotA)
{
    int residentCount = 0;
    int victim = -1;

    for (int slot = 0; slot < numSlots; ++slot)
    {
        if (! isResident (getTrack (slot)))
            continue;

        ++residentCount;

        // The lowest stamp is the longest unused. With stamps 7, 3 and 9, and the slot stamped 3
        // in use, the one stamped 7 is chosen.
        if (slot != slotA && slot != slotB && (victim < 0 || lastUsed[(size_t) slot] < lastUsed[(size_t) victim]))
            victim = slot;
    }

    // Slots in use count towards the limit but are never chosen, so the count may stay above it
    // when no other slot is resident.
    if (residentCount <= maxResidentTracks || victim < 0)
        return false;

    // The record is left alone, so the slot still shows its track.
    exchangeTrack (victim, tracks[(size_t) victim]->withoutAudio());
    return true;
}

//==============================================================================
void ReferenceSlotBank::exchangeTrack (int slot, std::shared_ptr<ReferenceTrack> replacement)
{
    {
        const std::scoped_lock swapping (tracksLock);
        std::swap (tracks[(size_t) slot], replacement);
    }

    audioTracks[(size_t) slot] = tracks[(size_t) slot].get();
    retire (std::move (replacement));
}

void ReferenceSlotBank::retire (std::shared_ptr<ReferenceTrack> track)
{
    if (track == nullptr)
        return;

    // Read after the new pointer was published: a block that starts later cannot see the
    // old track, and once the blocks counted here have finished nothing reads it.
    const auto started = accessesStarted.load();

    // With 10 accesses started and 9 finished, one may still read the track, so it is kept until
    // 10 have finished. With equal counts this reference is dropped on return.
    if (accessesFinished.load() < started)
        retiredTracks.push_back ({ std::move (track), started });
}

void ReferenceSlotBank::releaseRetiredTracks()
{
    const auto finished = accessesFinished.load();
    const auto isUnread = [finished] (const RetiredTrack& retired) { return retired.accessesBefore <= finished; };
    retiredTracks.erase (std::remove_if (retiredTracks.begin(), retiredTracks.end(), isUnread), retiredTracks.end());
}

bool ReferenceSlotBank::isResident (const std::shared_ptr<ReferenceTrack>& track)
{
    return track != nullptr && track->audio.getNumSamples() > 0;
}

bool ReferenceSlotBank::namesRegularFile (const juce::String& path)
{
    // The absolute test comes first because juce::File expects a full path; an empty or relative
    // one is turned down here.
    return juce::File::isAbsolutePath (path) && AudioFileOpener::existsAsRegularFile (juce::File (path));
}

//==============================================================================
ReferenceSlotBank::ScopedTrackAccess::ScopedTrackAccess (ReferenceSlotBank& bankToRead) noexcept
    : bank (bankToRead)
{
    // Retiring counts on one access at a time: a second one open at once would let a
    // replaced track go while the first may still read it.
    jassert (bank.accessesStarted.load() == bank.accessesFinished.load());
    // Counted before get can load a pointer, so that retire sees this access.
    ++bank.accessesStarted;
}

ReferenceSlotBank::ScopedTrackAccess::~ScopedTrackAccess()
{
    ++bank.accessesFinished;
}

// Null for an empty slot or one out of range. The pointer is good only while this access object
// lives.
const ReferenceTrack* ReferenceSlotBank::ScopedTrackAccess::get (int slot) const noexcept
{
    return slot >= 0 && slot < numSlots ? bank.audioTracks[(size_t) slot].load() : nullptr;
}

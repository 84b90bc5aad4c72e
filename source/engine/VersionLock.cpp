#include "engine/VersionLock.h"

#include "analysis/FractionalDelay.h"
#include "analysis/LoudnessMeter.h"
#include "engine/ReferenceGains.h"
#include "engine/SampleTime.h"

#include <cmath>

namespace
{
// Hands out pointers into the track's channels 0 and 1, so the caller must keep the track alive
// while the song is in use.
VersionOffset::Song songOf (const ReferenceTrack& track)
{
    return { track.audio.getReadPointer (0), track.audio.getReadPointer (1), track.audio.getNumSamples() };
}
} // namespace

class VersionLock::FollowerThread final : public juce::Thread
{
public:
    explicit FollowerThread (VersionLock& lockToFollow)
        : juce::Thread ("Parlex version drift"), owner (lockToFollow)
    {
    }

    /** Ten times a second while the host plays a locked slot as B, twice a second while a
        slot is locked but not played; with nothing locked it sleeps until a lock is made. */
    void run() override
    {
        while (! threadShouldExit())
        {
            const auto followed = owner.followDrift() || owner.followedSlot.load (std::memory_order_relaxed) >= 0;
            wait (followed ? 100 : owner.isAnySlotLocked() ? 500 : -1);
        }
    }

private:
    VersionLock& owner;
};

VersionLock::VersionLock (SlotPlaybackState& playbackToUse,
                          std::function<std::shared_ptr<const ReferenceTrack> (int)> trackOfSlot)
    : playback (playbackToUse), trackOf (std::move (trackOfSlot))
{
}

VersionLock::~VersionLock()
{
    // The thread uses the history, the measurements and the playback state, so it has to end
    // before they go; a round in progress gets up to 10 s. It is null if prepare never ran.
    if (follower != nullptr)
        follower->stopThread (10000);
}

void VersionLock::prepare (double newSampleRate)
{
    history.prepare (newSampleRate);

    // What was measured stays true at another rate, counted in its samples.
    if (const auto ratio = newSampleRate / sampleRate.exchange (newSampleRate); ratio != 1.0)
    {
        const std::scoped_lock guard (followedLock);

        for (auto& state : followed)
        {
            // Going from 44100 to 48000 Hz, a point at sample 44100 moves to 48000, the same
            // second.
            for (auto& point : state.points)
                point = { point.at * ratio, point.offset * ratio };

            state.nudge *= ratio;
            // -1 makes followDrift start at the beginning of the history it next copies, as the
            // old count belongs to the old rate.
            state.measuredUpTo = -1;
        }
    }

    // Later calls keep the running thread.
    if (follower == nullptr)
    {
        follower = std::make_unique<FollowerThread> (*this);
        follower->startThread (juce::Thread::Priority::low);
    }
}

size_t VersionLock::indexOf (int slot) noexcept
{
    // Clamps instead of failing: -1 gives slot 0 and 9 gives slot 7.
    return (size_t) juce::jlimit (0, numSlots - 1, slot);
}

VersionLock::Request VersionLock::request (int slot, std::shared_ptr<const ReferenceTrack> track, const juce::File& file,
                                           double sampleRateNow)
{
    Request request;
    request.slot = (int) indexOf (slot);
    request.track = std::move (track);
    request.file = file;
    request.sampleRate = sampleRateNow;
    request.mix = history.copyLatest();
    // Drawing a new ticket also outdates any earlier search of the same slot.
    request.ticket = ++tickets[(size_t) request.slot];
    return request;
}

VersionLock::Outcome VersionLock::search (const Request& request)
{
    Outcome outcome;
    const auto& track = request.track;

    // A song set aside to save memory is brought back through the slot bank first
    // (OrvimolParlexProcessor::bringSlotBack), never decoded a second time here.
    if (track == nullptr || track->audio.getNumSamples() == 0)
        return outcome;

    const auto song = songOf (*track);
    const auto& mix = request.mix;
    outcome.result = VersionOffset::find (mix.samples, song, track->sampleRate);
    VersionDrift::Line line { (double) (outcome.result.lag - mix.timelineOfFirst) + outcome.result.fraction, 0.0 };

    if (outcome.result.kind == VersionOffset::Result::Kind::found)
    {
        auto followed = VersionDrift::follow (mix.samples, mix.timelineOfFirst, song, track->sampleRate, line);
        line = followed.line;
        outcome.points = std::move (followed.points);
        outcome.measuredUpTo = mix.timelineOfFirst + (juce::int64) mix.samples.size();
        measureAlong (mix, *track, line, outcome);
    }

    outcome.offsetSeconds = line.offset / track->sampleRate;
    outcome.drift = line.drift;
    return outcome;
}

void VersionLock::measureAlong (const MixHistory::Stretch& mix, const ReferenceTrack& track, const VersionDrift::Line& line,
                                Outcome& outcome)
{
    // The history holds the mean of the mix's channels, so the song is compared the same way.
    const FractionalDelay delay;
    const auto* const* channels = track.audio.getArrayOfReadPointers();
    const auto length = (juce::int64) track.audio.getNumSamples();
    std::vector<float> song (mix.samples.size());

    for (size_t i = 0; i < song.size(); ++i)
    {
        const auto place = line.placeAt ((double) (mix.timelineOfFirst + (juce::int64) i));
        const auto whole = std::floor (place);
        float frame[2];
        delay.read (channels, 2, length, (juce::int64) whole, place - whole, frame);
        song[i] = 0.5f * (frame[0] + frame[1]);
    }

    auto product = 0.0, songEnergy = 0.0;
    for (size_t i = 0; i < song.size(); ++i)
    {
        product += (double) mix.samples[i] * (double) song[i];
        songEnergy += (double) song[i] * (double) song[i];
    }

    if (songEnergy > 1.0e-12)
        outcome.nullGain = product / songEnergy;

    LoudnessMeter mixMeter, songMeter;
    mixMeter.prepare (track.sampleRate);
    songMeter.prepare (track.sampleRate);
    mixMeter.process (mix.samples.data(), mix.samples.data(), (int) mix.samples.size());
    songMeter.process (song.data(), song.data(), (int) song.size());
    const auto mixLufs = mixMeter.getIntegrated();
    const auto songLufs = songMeter.getIntegrated();

    if (ReferenceGains::isValidLoudness (mixLufs) && ReferenceGains::isValidLoudness (songLufs))
        outcome.matchDb = (double) (mixLufs - songLufs);
}

void VersionLock::apply (const Request& request, Outcome& outcome, const juce::File& fileNow)
{
    outcome.applied = outcome.result.kind == VersionOffset::Result::Kind::found &&
                      tickets[(size_t) request.slot].load() == request.ticket && fileNow == request.file;

    if (! outcome.applied)
        return;

    ++tickets[(size_t) request.slot];
    Followed measured;
    measured.points = outcome.points;
    // From the outcome: the window hands the request back without the mix it compared.
    measured.measuredUpTo = outcome.measuredUpTo;
    publish (request.slot,
             lockAt (outcome.offsetSeconds, outcome.result.inverted, outcome.drift, outcome.nullGain, outcome.matchDb),
             std::move (measured));
}

SlotPlaybackState::TimelineLock VersionLock::lockAt (double offsetSeconds, bool inverted, double drift, double nullGain,
                                                     double matchDb) noexcept
{
    SlotPlaybackState::TimelineLock lock;
    lock.offsetSeconds = SampleTime::limitSeconds (offsetSeconds);
    lock.drift = std::isfinite (drift) ? juce::jlimit (-VersionDrift::largestDrift, VersionDrift::largestDrift, drift) : 0.0;
    lock.inverted = inverted;
    lock.nullGain = nullGain;
    lock.matchDb = matchDb;
    return lock;
}

void VersionLock::lock (int slot, double offsetSeconds, bool inverted, double drift, double nullGain, double matchDb)
{
    const auto index = indexOf (slot);
    ++tickets[index];
    publish ((int) index, lockAt (offsetSeconds, inverted, drift, nullGain, matchDb), {});
}

void VersionLock::nudge (int slot, double seconds)
{
    const auto index = indexOf (slot);
    // Held from reading the lock to writing it, so that publish cannot put a new lock in between.
    const std::scoped_lock guard (followedLock);
    auto next = playback.getTimelineLock ((int) index);

    if (! next.isLocked())
        return;

    ++tickets[index];
    next.offsetSeconds = SampleTime::limitSeconds (next.offsetSeconds + seconds);
    next.generation = next.generation + 1;

    // What was measured stays true; the nudge rides on every line fitted through it.
    auto& state = followed[index];
    // Kept in samples: 0.01 s at 48000 Hz adds 480.
    state.nudge += seconds * sampleRate.load();
    state.generation = next.generation;
    playback.setTimelineLock ((int) index, next);
}

void VersionLock::unlock (int slot)
{
    const auto index = indexOf (slot);
    ++tickets[index];
    // A default lock has a NaN offset, which means unlocked; its new generation also turns away a
    // refinement still being computed.
    publish ((int) index, {}, {});
}

void VersionLock::publish (int slot, SlotPlaybackState::TimelineLock lock, Followed measured)
{
    const std::scoped_lock guard (followedLock);
    lock.generation = playback.getTimelineLock (slot).generation + 1;
    measured.generation = lock.generation;
    followed[(size_t) slot] = std::move (measured);
    playback.setTimelineLock (slot, lock);

    if (follower != nullptr)
        follower->notify();
}

bool VersionLock::isAnySlotLocked() const
{
    for (int slot = 0; slot < numSlots; ++slot)
        if (playback.getTimelineLock (slot).isLocked())
            return true;

    return false;
}

bool VersionLock::followDrift()
{
    const auto slot = followedSlot.load (std::memory_order_relaxed);

    if (slot < 0 || slot >= numSlots)
        return false;

    // The lock and its measurements are read one after the other; a publish in between shows up as
    // differing generations, and the round is skipped.
    const auto lock = playback.getTimelineLock (slot);
    Followed state;
    {
        const std::scoped_lock guard (followedLock);
        state = followed[(size_t) slot];
    }

    const auto track = trackOf (slot);

    if (! lock.isLocked() || state.generation != lock.generation || track == nullptr || track->audio.getNumSamples() == 0)
        return false;

    const auto rate = track->sampleRate;
    const auto stretch = history.copyLatest();
    const auto first = stretch.timelineOfFirst;
    const auto end = first + (juce::int64) stretch.samples.size();

    // Only what was not measured yet, in whole windows; the rest waits for the next round.
    const auto from = state.measuredUpTo > first && state.measuredUpTo <= end ? state.measuredUpTo : first;
    const auto window = (juce::int64) std::lround (VersionDrift::windowSeconds * rate);
    // Integer division drops the partial window: with 48000-sample windows, 110000 new samples
    // give 96000 now and leave 14000.
    const auto length = (end - from) / window * window;

    if (length <= 0)
        return false;

    const std::vector<float> heard (stretch.samples.begin() + (std::ptrdiff_t) (from - first),
                                    stretch.samples.begin() + (std::ptrdiff_t) (from - first + length));
    // The points know nothing of the nudge, so it is taken off before the fit and added back
    // after: a lock at 1480 samples with a nudge of 480 is fitted from 1000, and a refit to 1002
    // is stored as 1482.
    const VersionDrift::Line line { lock.offsetSeconds * rate - state.nudge, lock.drift };
    auto further = VersionDrift::extend ({ line, std::move (state.points) }, heard, from, songOf (*track), rate);
    {
        const std::scoped_lock guard (followedLock);
        auto& now = followed[(size_t) slot];

        // The measuring ran without the mutex, so the lock may have been replaced meanwhile; its
        // successor's measurements must not be overwritten.
        if (now.generation != lock.generation)
            return false;

        now.points = further.points;
        now.measuredUpTo = from + length;
    }

    // Without points there is no line to trust and the lock stays. The generation is checked once
    // more inside, for a change made since the mutex was released.
    if (! further.points.empty())
        playback.refineTimelineLock (slot, lock.generation, (further.line.offset + state.nudge) / rate, further.line.drift);

    return true;
}

juce::int64 VersionLock::getFollowedUpTo (int slot) const
{
    // The follower thread writes this value, so even a single read takes the mutex.
    const std::scoped_lock guard (followedLock);
    return followed[indexOf (slot)].measuredUpTo;
}

std::optional<double> VersionLock::getOffset (int slot) const
{
    const auto lock = playback.getTimelineLock ((int) indexOf (slot));
    // For a drifting lock this is the offset at timeline 0, not at the current position.
    return lock.isLocked() ? std::optional<double> (lock.offsetSeconds) : std::nullopt;
}

bool VersionLock::isInverted (int slot) const
{
    return playback.getTimelineLock ((int) indexOf (slot)).inverted;
}

double VersionLock::getDrift (int slot) const
{
    return playback.getTimelineLock ((int) indexOf (slot)).drift;
}

#include "engine/VersionLock.h"

#include "engine/SampleTime.h"

VersionLock::VersionLock (SlotPlaybackState& playbackToUse)
    : playback (playbackToUse)
{
}

void VersionLock::prepare (double sampleRate)
{
    history.prepare (sampleRate);
}

size_t VersionLock::indexOf (int slot) noexcept
{
    return (size_t) juce::jlimit (0, numSlots - 1, slot);
}

VersionLock::Request VersionLock::request (int slot, std::shared_ptr<const ReferenceTrack> track, const juce::File& file,
                                           double sampleRate)
{
    Request request;
    request.slot = (int) indexOf (slot);
    request.track = std::move (track);
    request.file = file;
    request.sampleRate = sampleRate;
    request.mix = history.copyLatest();
    request.ticket = ++tickets[(size_t) request.slot];
    return request;
}

VersionLock::Outcome VersionLock::search (const Request& request)
{
    Outcome outcome;
    auto track = request.track;

    // A song set aside to save memory is decoded again for the search alone.
    if (track != nullptr && track->audio.getNumSamples() == 0 && request.file.existsAsFile())
    {
        auto error = LoadError::none;
        track = ReferenceTrack::load (request.file, request.sampleRate, error, [] { return false; });
    }

    if (track == nullptr || track->audio.getNumSamples() == 0)
        return outcome;

    const VersionOffset::Song song { track->audio.getReadPointer (0), track->audio.getReadPointer (1),
                                     track->audio.getNumSamples() };
    outcome.result = VersionOffset::find (request.mix.samples, song, track->sampleRate);
    outcome.offsetSeconds = ((double) (outcome.result.lag - request.mix.timelineOfFirst) + outcome.result.fraction) /
                            track->sampleRate;
    return outcome;
}

void VersionLock::apply (const Request& request, Outcome& outcome, const juce::File& fileNow)
{
    outcome.applied = outcome.result.kind == VersionOffset::Result::Kind::found &&
                      tickets[(size_t) request.slot].load() == request.ticket && fileNow == request.file;

    if (outcome.applied)
        lock (request.slot, outcome.offsetSeconds, outcome.result.inverted);
}

void VersionLock::lock (int slot, double offsetSeconds, bool inverted)
{
    const auto index = indexOf (slot);
    ++tickets[index];
    // The polarity first: the audio thread plays a slot as locked from the offset's store on.
    playback.timelineInverted[index] = inverted;
    playback.timelineOffsetSeconds[index] = SampleTime::limitSeconds (offsetSeconds);
}

void VersionLock::nudge (int slot, double seconds)
{
    if (const auto offset = getOffset (slot))
        lock (slot, *offset + seconds, isInverted (slot));
}

void VersionLock::unlock (int slot)
{
    const auto index = indexOf (slot);
    ++tickets[index];
    playback.timelineOffsetSeconds[index] = SlotPlaybackState::unlocked;
}

std::optional<double> VersionLock::getOffset (int slot) const
{
    const auto offset = playback.timelineOffsetSeconds[indexOf (slot)].load();
    return SlotPlaybackState::isLocked (offset) ? std::optional<double> (offset) : std::nullopt;
}

bool VersionLock::isInverted (int slot) const
{
    return playback.timelineInverted[indexOf (slot)].load();
}

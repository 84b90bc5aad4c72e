#pragma once

#include "analysis/LockFreeSnapshot.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <memory>
#include <vector>

/** The last ten seconds of the host's mix (the mean of its two channels) with the host's
    timeline position of every sample, for finding where a version of the song lines up.

    Only a stretch the host played without a jump counts: a seek, a loop or a block without
    a timeline position starts the stretch again, so the copy always maps its samples onto
    the timeline one to one. The owner appends only what the host plays: a stop keeps the
    stretch, and playing on from where it stopped continues it. The audio thread appends without locks or allocation; any other
    thread copies the newest stretch, even while the host prepares the plug-in again.
*/
class MixHistory
{
public:
    static constexpr double seconds = 10.0;

    /** Sizes the ring for the rate and forgets what it held. Not while the audio runs; a
        copy under way keeps the old ring alive and comes back empty. */
    void prepare (double sampleRate);

    /** Appends a block the host played, whose first sample sits at timeline on its timeline;
        a negative timeline (the host gave no position) ends the stretch. Audio thread. */
    void append (const float* left, const float* right, int numSamples, juce::int64 timeline) noexcept;

    struct Stretch
    {
        std::vector<float> samples;
        juce::int64 timelineOfFirst = 0;
    };

    /** The newest stretch, up to ten seconds. Any thread but the audio thread. */
    Stretch copyLatest() const;

private:
    struct Ring
    {
        std::unique_ptr<std::atomic<float>[]> samples;
        juce::int64 capacity = 0;
        juce::int64 margin = 0; ///< samples beyond the ten seconds a copy may take
        juce::uint32 generation = 0;
    };

    struct Span
    {
        juce::uint32 generation = 0;  ///< the ring the counts belong to
        juce::int64 written = 0;      ///< samples appended since prepare
        juce::int64 writingUpTo = 0;  ///< the end of the block being written, or written
        juce::int64 stretchStart = 0; ///< the count at which the current stretch began
        juce::int64 timelineOfStretchStart = 0;
    };

    /** Swapped whole by prepare; a copy holds the one it started with. */
    std::shared_ptr<Ring> sharedRing;

    /** The current ring as the audio thread uses it, without touching the shared count. */
    Ring* ring = nullptr;

    Span span;
    juce::int64 expectedTimeline = -1;
    LockFreeSnapshot<Span> published;
};

#include "engine/MixHistory.h"

void MixHistory::prepare (double sampleRate)
{
    auto fresh = std::make_shared<Ring>();

    // A second more than is ever copied, so that a copy made while a block arrives still
    // gets its whole ten seconds.
    fresh->margin = juce::jmax ((juce::int64) 1, (juce::int64) sampleRate);
    fresh->capacity = juce::jmax ((juce::int64) 1, (juce::int64) (seconds * sampleRate)) + fresh->margin;
    fresh->samples = std::make_unique<std::atomic<float>[]> ((size_t) fresh->capacity);
    fresh->generation = span.generation + 1;

    span = {};
    span.generation = fresh->generation;
    expectedTimeline = -1;
    published.publish (span);

    ring = fresh.get();
    std::atomic_store (&sharedRing, std::move (fresh));
}

void MixHistory::append (const float* left, const float* right, int numSamples, juce::int64 timeline) noexcept
{
    if (ring == nullptr || numSamples <= 0)
        return;

    if (timeline < 0)
    {
        span.stretchStart = span.written;
        expectedTimeline = -1;
        published.publish (span);
        return;
    }

    if (timeline != expectedTimeline)
    {
        span.stretchStart = span.written;
        span.timelineOfStretchStart = timeline;
    }

    // The samples a block is about to replace are announced before it writes them: a copy
    // that read any of them then also sees the announcement, and drops them.
    span.writingUpTo = span.written + numSamples;
    published.publish (span);
    std::atomic_thread_fence (std::memory_order_release);

    for (int i = 0; i < numSamples; ++i)
        ring->samples[(size_t) ((span.written + i) % ring->capacity)].store (0.5f * (left[i] + right[i]),
                                                                             std::memory_order_relaxed);

    span.written += numSamples;
    expectedTimeline = timeline + numSamples;
    published.publish (span);
}

MixHistory::Stretch MixHistory::copyLatest() const
{
    Stretch stretch;
    const auto held = std::atomic_load (&sharedRing);

    if (held == nullptr)
        return stretch;

    // Counts of another ring (the host prepared the plug-in meanwhile) say nothing of this one.
    const auto before = published.read();

    if (before.generation != held->generation)
        return stretch;

    const auto copiable = held->capacity - held->margin;
    auto first = before.written - juce::jmin (copiable, before.written - before.stretchStart);
    std::vector<float> samples;
    samples.reserve ((size_t) (before.written - first));

    for (auto i = first; i < before.written; ++i)
        samples.push_back (held->samples[(size_t) (i % held->capacity)].load (std::memory_order_relaxed));

    // Samples the audio thread wrote over, or was writing over, while they were copied are
    // dropped from the front.
    std::atomic_thread_fence (std::memory_order_acquire);
    const auto after = published.read();

    if (after.generation != held->generation)
        return stretch;

    const auto overwritten =
        juce::jlimit ((juce::int64) 0, (juce::int64) samples.size(), after.writingUpTo - held->capacity - first);
    samples.erase (samples.begin(), samples.begin() + (std::ptrdiff_t) overwritten);
    first += overwritten;

    stretch.samples = std::move (samples);
    stretch.timelineOfFirst = before.timelineOfStretchStart + (first - before.stretchStart);
    return stretch;
}

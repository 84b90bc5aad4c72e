#include "engine/MixHistory.h"

void MixHistory::prepare (double sampleRate)
{
    // A second more than is ever copied, so that a copy made while a block arrives still
    // gets its whole ten seconds.
    margin = juce::jmax ((juce::int64) 1, (juce::int64) sampleRate);
    capacity = juce::jmax ((juce::int64) 1, (juce::int64) (seconds * sampleRate)) + margin;
    ring = std::make_unique<std::atomic<float>[]> ((size_t) capacity);
    span = {};
    expectedTimeline = -1;
    published.publish (span);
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
        ring[(size_t) ((span.written + i) % capacity)].store (0.5f * (left[i] + right[i]), std::memory_order_relaxed);

    span.written += numSamples;
    expectedTimeline = timeline + numSamples;
    published.publish (span);
}

MixHistory::Stretch MixHistory::copyLatest() const
{
    Stretch stretch;

    if (ring == nullptr)
        return stretch;

    const auto before = published.read();
    const auto copiable = capacity - margin;
    auto first = before.written - juce::jmin (copiable, before.written - before.stretchStart);
    std::vector<float> samples;
    samples.reserve ((size_t) (before.written - first));

    for (auto i = first; i < before.written; ++i)
        samples.push_back (ring[(size_t) (i % capacity)].load (std::memory_order_relaxed));

    // Samples the audio thread wrote over, or was writing over, while they were copied are
    // dropped from the front.
    std::atomic_thread_fence (std::memory_order_acquire);
    const auto after = published.read();
    const auto overwritten =
        juce::jlimit ((juce::int64) 0, (juce::int64) samples.size(), after.writingUpTo - capacity - first);
    samples.erase (samples.begin(), samples.begin() + (std::ptrdiff_t) overwritten);
    first += overwritten;

    stretch.samples = std::move (samples);
    stretch.timelineOfFirst = before.timelineOfStretchStart + (first - before.stretchStart);
    return stretch;
}

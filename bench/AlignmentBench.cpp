// The section search on a 15-minute 44.1 kHz reference (one spectrum frame per 4096 samples)
// against a full 96-frame mix history: milliseconds per search. It runs on the message
// thread when the user presses the button, so it must not freeze the window.

#include "BenchSignals.h"
#include "analysis/SectionAlignment.h"

#include <juce_core/juce_core.h>

#include <cstdio>

namespace
{
std::vector<float> randomFrames (int count, juce::int64 seed)
{
    juce::Random random (seed);
    std::vector<float> frames ((size_t) (count * numSpectrumBands));

    for (auto& level : frames)
        level = -100.0f + 80.0f * random.nextFloat();

    return frames;
}
} // namespace

int main()
{
    const auto frameCount = (int) (15.0 * 60.0 * 44100.0 / 4096.0);
    constexpr int mixFrames = 96;
    constexpr int searches = 20;

    const auto reference = randomFrames (frameCount, 1);
    const auto mix = randomFrames (mixFrames, 2);

    SectionAlignment::Match match;
    const auto seconds = secondsToRun (
        [&]
        {
            for (int i = 0; i < searches; ++i)
                match = SectionAlignment::findBestStretch (reference.data(), frameCount, mix.data(), mixFrames);
        });

    std::printf ("section search: %d reference frames x %d mix frames: %.1f ms per search (best offset %d)\n",
                 frameCount, mixFrames, seconds * 1000.0 / searches, match.offset);
    return 0;
}

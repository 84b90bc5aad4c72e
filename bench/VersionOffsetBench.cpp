// The search for where the last 10 s of the mix lie in another version of the song, on
// songs of 4 and 15 minutes at 48 kHz: seconds per search and the memory it takes, and the
// following of its drift along those 10 s that completes a lock. It runs off the message
// thread, but the user waits for its answer. Then what following the drift costs while the
// host plays: the time to place the version in one second of mix, on the lock's own thread.

#include "BenchSignals.h"
#include "MemoryUsage.h"
#include "analysis/VersionDrift.h"
#include "analysis/VersionOffset.h"

#include <juce_core/juce_core.h>

#include <cstdio>

namespace
{
std::vector<float> noiseSong (double seconds, double rate)
{
    juce::Random random (3);
    std::vector<float> song ((size_t) (seconds * rate));
    auto smoothed = 0.0f;

    for (auto& sample : song)
    {
        smoothed += 0.3f * (random.nextFloat() - 0.5f - smoothed);
        sample = smoothed;
    }

    return song;
}
} // namespace

int main()
{
    constexpr double rate = 48000.0;

    for (const auto minutes : { 4.0, 15.0 })
    {
        const auto song = noiseSong (minutes * 60.0, rate);
        const auto from = song.size() / 3;
        const std::vector<float> mix (song.begin() + (std::ptrdiff_t) from,
                                      song.begin() + (std::ptrdiff_t) (from + (size_t) (10.0 * rate)));

        const auto residentBefore = MemoryUsage::peakResidentMb();
        VersionOffset::Result result;
        const VersionOffset::Song reference { song.data(), song.data(), (long long) song.size() };
        const auto seconds = secondsToRun ([&] { result = VersionOffset::find (mix, reference, rate); });
        const auto grown = MemoryUsage::peakResidentMb() - residentBefore;

        VersionDrift::Followed followed;
        const VersionDrift::Line found { (double) result.lag + result.fraction, 0.0 };
        const auto followSeconds = secondsToRun ([&] { followed = VersionDrift::follow (mix, 0, reference, rate, found); });

        std::printf ("version offset: %.0f-minute song, 10 s of mix: %.2f s per search, then %.2f s to follow its "
                     "drift, peak memory +%.0f MB (lag %s, correlation %.3f, drift %.3f ppm)\n",
                     minutes, seconds, followSeconds, grown, result.lag == (long long) from ? "right" : "WRONG",
                     result.correlation, followed.line.drift * 1.0e6);

        const std::vector<float> second (mix.begin(), mix.begin() + (std::ptrdiff_t) rate);
        const auto roundSeconds = secondsToRun ([&] { VersionDrift::extend (followed, second, 0, reference, rate); });
        std::printf ("drift follower: one second of mix placed in %.1f ms (%.1f %% of a core while the host plays)\n",
                     1000.0 * roundSeconds, 100.0 * roundSeconds);
    }

    return 0;
}

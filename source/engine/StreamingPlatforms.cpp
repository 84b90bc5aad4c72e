#include "engine/StreamingPlatforms.h"

#include <algorithm>

namespace StreamingPlatforms
{
const std::array<StreamingPlatform, 6>& all() noexcept
{
    static const std::array<StreamingPlatform, 6> platforms { {
        { "Spotify", "spotify", "spotify", -14.0f, true },
        { "Apple Music", "appleMusic", "apple-music", -16.0f, true },
        { "YouTube", "youTube", "youtube", -14.0f, false },
        { "Tidal", "tidal", "tidal", -14.0f, false },
        { "Amazon Music", "amazonMusic", "amazon-music", -14.0f, false },
        { "Deezer", "deezer", "deezer", -15.0f, false },
    } };

    return platforms;
}

const StreamingPlatform* findByKey (const juce::String& key) noexcept
{
    for (const auto& platform : all())
        if (key.equalsIgnoreCase (platform.option) || key.equalsIgnoreCase (platform.key))
            return &platform;

    return nullptr;
}

float gainDb (const StreamingPlatform& platform, float integratedLufs, float truePeakDb) noexcept
{
    constexpr float lowestValidLufs = -69.0f;
    constexpr float lowestPeakDb = -99.0f;

    if (! (integratedLufs > lowestValidLufs))
        return 0.0f;

    const auto toTarget = platform.targetLufs - integratedLufs;

    if (toTarget <= 0.0f)
        return toTarget;

    if (! platform.raisesQuietSongs)
        return 0.0f;

    // A song without a measured peak has nothing to hold the raise back.
    if (! (truePeakDb > lowestPeakDb))
        return toTarget;

    return std::clamp (raisePeakCeilingDb - truePeakDb, 0.0f, toTarget);
}
} // namespace StreamingPlatforms

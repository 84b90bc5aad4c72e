#include "engine/StreamingPlatforms.h"

#include <algorithm>

namespace StreamingPlatforms
{
const std::array<StreamingPlatform, 6>& all() noexcept
{
    using Kind = LossyCodec::Kind;

    // The codecs, as each service documents its usual listening tier:
    // - Spotify: Ogg Vorbis, "High" quality, about 160 kbit/s, the setting free and Premium
    //   listeners share (support.spotify.com, "Audio quality").
    // - Apple Music: AAC at 256 kbit/s, its "High Quality" streaming setting
    //   (support.apple.com, "About lossless audio in Apple Music").
    // - YouTube: Opus in WebM, format 251, about 128 kbit/s for music in the player's
    //   "Stats for nerds".
    // - Tidal: FLAC at 16-bit/44.1 kHz on every plan (tidal.com, "What are the audio
    //   qualities available", since April 2024).
    // - Amazon Music: Unlimited streams HD, FLAC at 16-bit/44.1 kHz, at no extra cost
    //   (amazon.com, "Amazon Music Unlimited HD", since 2019).
    // - Deezer: MP3 at 320 kbit/s, "High Quality" for Premium listeners (support.deezer.com,
    //   "Audio quality").
    static const std::array<StreamingPlatform, 6> platforms { {
        { "Spotify", "spotify", "spotify", -14.0f, true, { Kind::vorbis, 160 } },
        { "Apple Music", "appleMusic", "apple-music", -16.0f, true, { Kind::aac, 256 } },
        { "YouTube", "youTube", "youtube", -14.0f, false, { Kind::opus, 128 } },
        { "Tidal", "tidal", "tidal", -14.0f, false, {} },
        { "Amazon Music", "amazonMusic", "amazon-music", -14.0f, false, {} },
        { "Deezer", "deezer", "deezer", -15.0f, false, { Kind::mp3, 320 } },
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

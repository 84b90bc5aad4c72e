#pragma once

#include "engine/LossyCodec.h"

#include <juce_core/juce_core.h>

#include <array>

/** How a streaming service plays a song: the integrated loudness it turns every song to,
    whether it also raises songs that are quieter than that, and the codec its usual tier
    delivers the song in (none for a lossless tier). */
struct StreamingPlatform
{
    const char* name;   ///< as a user reads it, e.g. "Apple Music"
    const char* key;    ///< for the fields of reports, e.g. "appleMusic"
    const char* option; ///< as the command line spells it, e.g. "apple-music"
    float targetLufs;
    bool raisesQuietSongs;
    LossyCodec codec;
};

namespace StreamingPlatforms
{
/** Every service, in the order they are offered. The one table of their figures: when a
    service changes its rules, this is the place to follow it. */
const std::array<StreamingPlatform, 6>& all() noexcept;

/** A service by its command-line name or its report key, in any letter case
    ("apple-music", "appleMusic", ...); null for any other text. */
const StreamingPlatform* findByKey (const juce::String& key) noexcept;

/** A service that raises a quiet song does so only as far as its true peak stays at or
    below this, in dBTP. */
constexpr float raisePeakCeilingDb = -1.0f;

/** The gain in dB a service plays a song of this integrated loudness and true peak at:
    the target minus the loudness, never above 0 for a service that does not raise, and a
    raise stops where the true peak would pass the ceiling. 0 while the loudness is not a
    valid figure (above -69 LUFS). */
float gainDb (const StreamingPlatform& platform, float integratedLufs, float truePeakDb) noexcept;
} // namespace StreamingPlatforms

/*
 * Checks the gain each streaming service would apply to a song, the target and codec listed for
 * it, and the parsing of a codec written as text. The gain depends on the platform, the integrated
 * loudness and the true peak. A table pins exact results, and a sweep over loudness and peak then
 * checks the limits that have to hold between those rows.
 */
#include "engine/StreamingPlatforms.h"

#include <gtest/gtest.h>

#include <juce_core/juce_core.h>

namespace
{
const StreamingPlatform& platformNamed (const char* name)
{
    for (const auto& platform : StreamingPlatforms::all())
        if (juce::String (platform.name) == name)
            return platform;

    // An unknown name throws, which fails the test with that name in the message instead of
    // comparing against some other platform.
    throw std::runtime_error (std::string ("no platform ") + name);
}
} // namespace

TEST (StreamingPlatforms, EachServiceTurnsASongToItsTargetAndRaisesOnlyWithinTheTruePeakCeiling)
{
    struct Case
    {
        const char* platform;
        float integratedLufs, truePeakDb, expectedGainDb;
    };

    // A song above the target gets target minus loudness: -14 - (-8) = -6 dB. A raise is the
    // smaller of that difference and the room under the -1 dBTP ceiling: Spotify at -20 LUFS and
    // -4 dBTP wants 6 dB but gets 3. With a peak already above the ceiling, as at -0.5 dBTP, the
    // raise is 0 and does not turn into a cut.
    const Case cases[] {
        // A loud master is turned down by every service, whatever its peak.
        { "Spotify", -8.0f, 0.5f, -6.0f },
        { "Apple Music", -8.0f, 0.5f, -8.0f },
        { "YouTube", -8.0f, 0.5f, -6.0f },
        { "Tidal", -8.0f, 0.5f, -6.0f },
        { "Amazon Music", -8.0f, 0.5f, -6.0f },
        { "Deezer", -8.0f, 0.5f, -7.0f },
        // At a target nothing moves.
        { "Spotify", -14.0f, -1.0f, 0.0f },
        { "Apple Music", -16.0f, -3.0f, 0.0f },
        // A quiet song: raised by those that raise, as far as its true peak allows.
        { "Spotify", -20.0f, -10.0f, 6.0f },
        { "Spotify", -20.0f, -4.0f, 3.0f },
        { "Apple Music", -20.0f, -8.0f, 4.0f },
        { "Apple Music", -23.0f, -1.5f, 0.5f },
        { "Spotify", -23.0f, -0.5f, 0.0f },
        { "YouTube", -20.0f, -10.0f, 0.0f },
        { "Tidal", -23.0f, -12.0f, 0.0f },
        { "Amazon Music", -20.0f, -10.0f, 0.0f },
        { "Deezer", -23.0f, -12.0f, 0.0f },
        // Before a loudness exists there is nothing to turn.
        { "Spotify", -100.0f, -100.0f, 0.0f },
        { "Deezer", -70.0f, -40.0f, 0.0f },
    };

    for (const auto& c : cases)
        EXPECT_FLOAT_EQ (StreamingPlatforms::gainDb (platformNamed (c.platform), c.integratedLufs, c.truePeakDb),
                         c.expectedGainDb)
            << c.platform << " at " << c.integratedLufs << " LUFS, " << c.truePeakDb << " dBTP";
}

TEST (StreamingPlatforms, NoServiceEverRaisesASongPastTheCeilingOrAboveItsTarget)
{
    // Steps of 0.5 are exact in binary, so both loops reach their end values: 71 loudnesses by 67
    // peaks for each platform.
    for (const auto& platform : StreamingPlatforms::all())
        for (auto lufs = -40.0f; lufs <= -5.0f; lufs += 0.5f)
            for (auto peak = -30.0f; peak <= 3.0f; peak += 0.5f)
            {
                const auto gain = StreamingPlatforms::gainDb (platform, lufs, peak);
                EXPECT_LE (lufs + gain, platform.targetLufs + 1.0e-4f) << platform.name;

                if (gain > 0.0f)
                {
                    EXPECT_TRUE (platform.raisesQuietSongs) << platform.name;
                    EXPECT_LE (peak + gain, StreamingPlatforms::raisePeakCeilingDb + 1.0e-4f) << platform.name;
                }
            }
}

TEST (StreamingPlatforms, EachServiceDeliversInTheCodecAndAtTheTargetItDocuments)
{
    struct Documented
    {
        const char* platform;
        float targetLufs;
        LossyCodec codec;
    };

    const Documented table[] {
        { "Spotify", -14.0f, { LossyCodec::Kind::vorbis, 160 } },  { "Apple Music", -16.0f, { LossyCodec::Kind::aac, 256 } },
        { "YouTube", -14.0f, { LossyCodec::Kind::opus, 128 } },    { "Tidal", -14.0f, {} },
        { "Amazon Music", -14.0f, {} },                            { "Deezer", -15.0f, { LossyCodec::Kind::mp3, 320 } },
    };

    // Equal sizes make a platform added without a row here fail, since the loop below visits only
    // the names in the table.
    ASSERT_EQ (StreamingPlatforms::all().size(), std::size (table));

    for (const auto& documented : table)
    {
        const auto& platform = platformNamed (documented.platform);
        EXPECT_EQ (platform.targetLufs, documented.targetLufs) << documented.platform;
        EXPECT_EQ (platform.codec.getLabel(), documented.codec.getLabel()) << documented.platform;
    }
}

TEST (LossyCodec, TheCommandLineNamesACodecAndItsBitRateAndNothingElse)
{
    struct Case
    {
        const char* text;
        std::optional<LossyCodec> expected;
    };

    // Names match in either case. Refused are a missing number, an unknown name, trailing
    // characters, a sign, and bit rates out of range such as 16 and 1000.
    const Case cases[] {
        { "aac:256", LossyCodec { LossyCodec::Kind::aac, 256 } },   { "OPUS:96", LossyCodec { LossyCodec::Kind::opus, 96 } },
        { "vorbis:160", LossyCodec { LossyCodec::Kind::vorbis, 160 } }, { "mp3:320", LossyCodec { LossyCodec::Kind::mp3, 320 } },
        { "aac", std::nullopt },      { "aac:", std::nullopt },     { "aac:16", std::nullopt },
        { "aac:1000", std::nullopt }, { "flac:256", std::nullopt }, { "aac:25x", std::nullopt },
        { "aac:-256", std::nullopt },
    };

    for (const auto& c : cases)
    {
        const auto parsed = LossyCodec::parse (c.text);
        // Stops the test on a mismatch, so that c.expected holds a value whenever parsed does in
        // the comparison below.
        ASSERT_EQ (parsed.has_value(), c.expected.has_value()) << c.text;

        if (parsed.has_value())
        {
            EXPECT_EQ (parsed->getOption(), c.expected->getOption()) << c.text;
        }
    }
}

#include "analysis/VersionDrift.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
constexpr double rate = 48000.0;

/** Music-like and band-limited, so that it can be read anywhere between samples exactly:
    partials from 60 Hz to 15 kHz, each swelling and fading at its own pace. */
double musicAt (double t)
{
    auto sum = 0.0;

    for (int k = 0; k < 24; ++k)
    {
        const auto frequency = 60.0 * std::pow (1.26, (double) k);
        const auto swell = 0.6 + 0.4 * std::sin (0.7 * t * (1.0 + 0.13 * k) + k);
        sum += 0.04 * swell * std::sin (juce::MathConstants<double>::twoPi * frequency * t + 1.7 * k);
    }

    return sum;
}

/** A version that at timeline sample t plays its own sample t + offset + drift * t, made
    from the music itself rather than by reading the mix between samples. */
struct Version
{
    double offset = 0.0, drift = 0.0;
    bool inverted = false;

    std::vector<float> make (juce::int64 length) const
    {
        std::vector<float> song ((size_t) length);

        for (juce::int64 k = 0; k < length; ++k)
            song[(size_t) k] = (float) ((inverted ? -1.0 : 1.0) * musicAt (((double) k - offset) / (1.0 + drift) / rate));

        return song;
    }
};

std::vector<float> mixFrom (juce::int64 first, juce::int64 length)
{
    std::vector<float> mix ((size_t) length);

    for (juce::int64 i = 0; i < length; ++i)
        mix[(size_t) i] = (float) musicAt ((double) (first + i) / rate);

    return mix;
}

struct DriftCase
{
    const char* name;
    Version version;
};

class VersionDriftCases : public ::testing::TestWithParam<DriftCase>
{
};
} // namespace

TEST_P (VersionDriftCases, FollowsAVersionAlongTheMixToAHundredthOfASample)
{
    const auto& truth = GetParam().version;
    const auto song = truth.make ((juce::int64) (25.0 * rate));
    const VersionOffset::Song version { song.data(), song.data(), (long long) song.size() };

    // Ten seconds heard from 12 s on, placed as a whole by the offset search: its middle
    // is right to a few samples, its ends are not.
    const auto first = (juce::int64) (12.0 * rate);
    const auto mix = mixFrom (first, (juce::int64) (10.0 * rate));
    const auto middle = (double) first + 5.0 * rate;
    const VersionDrift::Line found { truth.offset + truth.drift * middle + 3.0, 0.0 };

    const auto line = VersionDrift::follow (mix, first, version, rate, found).line;

    EXPECT_NEAR (line.drift * 1.0e6, truth.drift * 1.0e6, 0.01);

    // Right through the stretch, and still right two minutes on.
    for (const auto t : { (double) first, middle, (double) first + 10.0 * rate, (double) first + 120.0 * rate })
        EXPECT_NEAR (line.placeAt (t), t + truth.offset + truth.drift * t, 0.01) << "at " << t / rate << " s";
}

INSTANTIATE_TEST_SUITE_P (
    Versions, VersionDriftCases,
    ::testing::Values (DriftCase { "NoDrift", { 1234.37, 0.0, false } }, DriftCase { "Fast50ppm", { -2000.6, 5.0e-5, false } },
                       DriftCase { "Slow100ppm", { 48000.25, -1.0e-4, false } },
                       DriftCase { "Slow100ppmUpsideDown", { 777.5, -1.0e-4, true } }),
    [] (const auto& info) { return std::string (info.param.name); });

TEST (VersionDrift, SilenceInTheMixGivesNoPointAndNoLine)
{
    const auto song = Version { 500.5, 0.0, false }.make ((juce::int64) (4.0 * rate));
    const VersionOffset::Song version { song.data(), song.data(), (long long) song.size() };
    const std::vector<float> silence ((size_t) (3.0 * rate), 0.0f);

    EXPECT_TRUE (VersionDrift::measure (silence, 0, version, rate, { 500.5, 0.0 }, 4).empty());
    EXPECT_FALSE (VersionDrift::fit ({}).has_value());
}

#include "engine/SampleTime.h"
#include "engine/VersionLock.h"
#include "support/TestAudioFiles.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// The file, the loaded track and the lock share this rate, so nothing is resampled and the
// expected offsets are whole samples.
constexpr double rate = 48000.0;

/** Noise under a tone whose level moves every half second: a song the search can place. */
float songAt (int channel, juce::int64 index)
{
    // A hash of index and channel, so a sample can be made without those before it: the file and
    // the history get identical values for the same song position.
    auto z = (juce::uint64) index * 0x9E3779B97F4A7C15ull + (juce::uint64) channel * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    // The shift by 40 leaves 24 bits, which a float holds exactly, so the noise runs from -0.5 to
    // just under 0.5.
    const auto noise = (float) ((z ^ (z >> 31)) >> 40) / (float) (1ull << 24) - 0.5f;
    // The level steps from 0.2 up to 0.6 and starts over every 2.5 s; the noise does not repeat
    // with it, which keeps those stretches apart.
    const auto level = 0.2f + 0.1f * (float) ((index / 24000) % 5);
    return level * noise + 0.1f * (float) std::sin (0.05 * (double) index);
}

/** A lock whose history holds 4 s of the song played from the timeline's 2 s, where the
    song starts 1 s into the timeline. */
class VersionLockTest : public ::testing::Test
{
protected:
    VersionLockTest()
    {
        file = files.writeWav ("version.wav", rate, 2, (juce::int64) (10.0 * rate), songAt);
        auto error = LoadError::none;
        // Should this give null, the tests that need the track stop at their own ASSERT_NE, as
        // googletest's ASSERT macros cannot be used in a constructor.
        track = ReferenceTrack::load (file, rate, error, [] { return false; });
        lock.prepare (rate);

        std::vector<float> left (512), right (512);
        // From sample 96000 to 288000 is exactly 375 blocks of 512, so the history ends at 6 s
        // sharp, which the last test relies on.
        for (auto timeline = (juce::int64) (2.0 * rate); timeline < (juce::int64) (6.0 * rate); timeline += 512)
        {
            for (int i = 0; i < 512; ++i)
            {
                left[(size_t) i] = songAt (0, timeline + i - (juce::int64) rate);
                right[(size_t) i] = songAt (1, timeline + i - (juce::int64) rate);
            }
            lock.appendPlayed (left.data(), right.data(), 512, timeline);
        }
    }

    TestAudioFiles files;
    juce::File file;
    std::shared_ptr<ReferenceTrack> track;
    SlotPlaybackState playback;
    // Declared after playback and track, so it is destroyed before them. The lambda reads track
    // when called, not when made: the lock exists before the constructor's body loads the file.
    VersionLock lock { playback, [this] (int) { return std::shared_ptr<const ReferenceTrack> (track); } };
};
} // namespace

TEST_F (VersionLockTest, AResultAppliesOnlyWhileTheSlotsFileAndLockAreAsTheSearchFoundThem)
{
    ASSERT_NE (track, nullptr);

    // Nothing happened meanwhile: the slot locks, 1 s before the timeline.
    auto request = lock.request (2, track, file, rate);
    auto outcome = VersionLock::search (request);
    ASSERT_EQ (outcome.result.kind, VersionOffset::Result::Kind::found);
    lock.apply (request, outcome, file);
    EXPECT_TRUE (outcome.applied);
    EXPECT_EQ (lock.getOffset (2), std::optional<double> (-1.0));

    // What happens between a search and its apply; fileReplaced instead makes apply receive a
    // different path.
    struct Case
    {
        const char* name;
        std::function<void (VersionLock::Request&)> meanwhile;
        bool fileReplaced;
    };
    const Case cases[] {
        { "the slot was unlocked", [this] (auto&) { lock.unlock (2); }, false },
        { "a newer search was asked for", [this] (auto&) { lock.request (2, track, file, rate); }, false },
        { "the slot was locked by hand", [this] (auto&) { lock.lock (2, 0.5, false); }, false },
        { "the slot's file was replaced", [] (auto&) {}, true },
    };

    for (const auto& c : cases)
    {
        // Clears what the previous case left, such as the lock by hand, so each starts from an
        // unlocked slot.
        lock.unlock (2);
        auto late = lock.request (2, track, file, rate);
        auto result = VersionLock::search (late);
        c.meanwhile (late);
        // Read after the interruption, so the comparison is with what that left behind: 0.5 s for
        // the lock by hand.
        const auto offsetBefore = lock.getOffset (2);
        lock.apply (late, result, c.fileReplaced ? files.getFolder().getChildFile ("other.wav") : file);
        EXPECT_FALSE (result.applied) << c.name;
        EXPECT_EQ (lock.getOffset (2), offsetBefore) << c.name << ": the late result changed nothing";
    }
}

TEST_F (VersionLockTest, ANudgeMovesOnlyALockedSlotAndKeepsItsPolarity)
{
    lock.lock (1, 1.5, true);
    lock.nudge (1, 1.0 / rate);
    // 1.5 s is 72000 samples, and the nudge adds one. 1.0 / rate has no exact double, yet the
    // fraction must be exactly zero: a nudge by a sample has to land on a sample.
    const auto place = SampleTime::toPlace (*lock.getOffset (1), rate);
    EXPECT_EQ (place.whole, 72001);
    EXPECT_EQ (place.fraction, 0.0);
    EXPECT_TRUE (lock.isInverted (1));

    // Takes back that one sample and 1 ms more, which is 48 samples.
    lock.nudge (1, -0.001 - 1.0 / rate);
    EXPECT_EQ (SampleTime::toPlace (*lock.getOffset (1), rate).whole, 72000 - 48);

    lock.nudge (3, 0.001);
    EXPECT_FALSE (lock.getOffset (3).has_value()) << "an unlocked slot stays unlocked";
}

TEST_F (VersionLockTest, ASongSetAsideToSaveMemoryIsNotDecodedASecondTimeForTheSearch)
{
    // Its slot brings it back through the bank first; a search of a song without audio
    // finds nothing, even with its file at hand.
    ASSERT_NE (track, nullptr);
    const auto request = lock.request (5, track->withoutAudio(), file, rate);
    EXPECT_EQ (VersionLock::search (request).result.kind, VersionOffset::Result::Kind::tooShort);
    EXPECT_EQ (VersionLock::search (lock.request (5, track, file, rate)).result.kind, VersionOffset::Result::Kind::found);
}

TEST_F (VersionLockTest, ALockAppliedAsTheWindowHandsItBackKnowsHowFarItsDriftWasMeasured)
{
    ASSERT_NE (track, nullptr);
    auto request = lock.request (1, track, file, rate);
    auto outcome = VersionLock::search (request);

    // The window drops the mix before the result travels back to the message thread.
    request.mix = {};
    // With the request's mix emptied, its length can no longer tell where the measured stretch
    // ended, so apply must get that from what is left.
    lock.apply (request, outcome, file);
    ASSERT_TRUE (outcome.applied);
    EXPECT_EQ (lock.getFollowedUpTo (1), (juce::int64) (6.0 * rate)) << "the history's end, so it is not measured twice";
}

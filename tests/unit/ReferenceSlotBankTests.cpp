#include "references/ReferenceSlotBank.h"

#include "engine/SlotPlaybackState.h"
#include "support/LoadErrorPrinting.h"
#include "support/TestAudioFiles.h"

#include <gtest/gtest.h>

namespace
{
/** A bank driven by hand: the test plays the message thread and calls handlePendingWork()
    whenever the bank asks for an update. */
class SlotBankTest : public ::testing::Test
{
protected:
    /** Runs the message-thread side until no slot is loading. */
    void settle()
    {
        // 6000 rounds with 5 ms of sleep allow at least 30 s before the test gives up.
        for (int attempt = 0; attempt < 6000; ++attempt)
        {
            // Runs before the check because queued work, such as restored loads, does not show as
            // loading until it has been started here. Checking first could return too early.
            bank.handlePendingWork();

            if (! anySlotLoading())
                return;

            juce::Thread::sleep (5);
        }

        // Ends settle() alone; the calling test goes on and its own expectations run against an
        // unfinished bank.
        FAIL() << "loads did not finish";
    }

    bool anySlotLoading() const
    {
        for (int slot = 0; slot < ReferenceSlotBank::numSlots; ++slot)
            if (bank.getSlot (slot).isLoading)
                return true;

        return false;
    }

    // An evicted slot still returns its track, with the analysis but without samples, so a null
    // check alone would not tell the two apart.
    bool isResident (int slot) const
    {
        const auto track = bank.getTrack (slot);
        return track != nullptr && track->audio.getNumSamples() > 0;
    }

    /** Five short songs, the fifth heard as B and the fourth as A: the limit sets slot 0 aside. */
    void setTheFirstOfFiveSongsAside()
    {
        for (int slot = 0; slot < 5; ++slot)
        {
            bank.loadReferenceFile (slot, shortFile ("song" + juce::String (slot)));
            settle();
        }

        bank.keepSlotsInUseResident (4, 3);
    }

    // Written at 48000 Hz, the fixture's starting rate, and short by default so that decoding is
    // quick. Longer files serve the tests that need a load still running.
    juce::File shortFile (const juce::String& name, double seconds = 0.5) const
    {
        return files.writeSine (name + ".wav", 48000.0, seconds);
    }

    TestAudioFiles files;
    SlotPlaybackState playback;
    // The bank reads this through its callback, so a test changes the playback rate by assigning
    // to it.
    double sampleRate = 48000.0;
    std::atomic<int> updateRequests { 0 };
    // Declared last so that it is destroyed first, while the playback state, the rate and the
    // counter that it refers to still exist.
    ReferenceSlotBank bank { playback, [this] { return sampleRate; }, [this] { ++updateRequests; } };
};
} // namespace

TEST_F (SlotBankTest, LoadInstallsTheTrackAndResetsThePosition)
{
    // A position left over from an earlier song; installing the new one must put it back to 0.
    playback.slotPositions[2] = 1234;
    // The dot in the name checks that only the last extension is dropped when the slot's name is
    // made from the file.
    bank.loadReferenceFile (2, shortFile ("Song.Final"));

    // Nothing has run handlePendingWork() yet, so the slot is certain to be still loading here,
    // however fast the file decodes.
    const auto loading = bank.getSlot (2);
    EXPECT_TRUE (loading.isLoading);
    EXPECT_FALSE (loading.hasTrack);
    EXPECT_EQ (loading.name, "Song.Final");

    settle();

    const auto loaded = bank.getSlot (2);
    EXPECT_TRUE (loaded.hasTrack);
    EXPECT_FALSE (loaded.isLoading);
    EXPECT_EQ (loaded.error, LoadError::none);
    EXPECT_TRUE (loaded.path.endsWith ("Song.Final.wav"));
    ASSERT_NE (bank.getTrack (2), nullptr);
    EXPECT_EQ (bank.getTrack (2)->sampleRate, 48000.0);
    EXPECT_EQ (playback.slotPositions[2].load(), 0);
    EXPECT_TRUE (playback.pendingPositionReset[2].load());
    EXPECT_GT (updateRequests.load(), 0);
}

// Indices outside 0 to 7 go to the nearest slot: -3 to 0, 12 and 99 to 7.
TEST_F (SlotBankTest, SlotIndicesAreClamped)
{
    bank.loadReferenceFile (-3, shortFile ("low"));
    bank.loadReferenceFile (12, shortFile ("high"));
    settle();

    EXPECT_EQ (bank.getSlot (0).name, "low");
    EXPECT_EQ (bank.getSlot (7).name, "high");

    bank.clearSlot (99);
    EXPECT_FALSE (bank.getSlot (7).hasTrack);
}

TEST_F (SlotBankTest, ReplacementKeepsTheOldTrackUntilTheNewOneArrivesAndAfterAFailure)
{
    bank.loadReferenceFile (0, shortFile ("first"));
    settle();
    // Holding the shared pointer keeps the track alive, so the comparison below is with the same
    // object and not with a new one at a reused address.
    const auto first = bank.getTrack (0);

    bank.loadReferenceFile (0, shortFile ("second"));
    EXPECT_EQ (bank.getTrack (0), first) << "the old song keeps playing while the new one loads";
    EXPECT_TRUE (bank.getSlot (0).hasTrack);
    EXPECT_TRUE (bank.getSlot (0).isLoading);
    settle();
    EXPECT_EQ (bank.getTrack (0)->name, "second");

    const auto second = bank.getTrack (0);
    // This file is never written, so the load fails. Until that is known the saved path already
    // names it, and after the failure it goes back to the song that stayed.
    bank.loadReferenceFile (0, files.getFolder().getChildFile ("gone.wav"));
    EXPECT_EQ (bank.getSavedPath (0), files.getFolder().getChildFile ("gone.wav").getFullPathName());
    settle();

    const auto kept = bank.getSlot (0);
    EXPECT_TRUE (kept.hasTrack);
    EXPECT_EQ (bank.getTrack (0), second) << "a failed replacement keeps the song";
    EXPECT_EQ (kept.error, LoadError::none);
    EXPECT_EQ (kept.name, "second");
    EXPECT_EQ (kept.path, second->path);
    EXPECT_EQ (bank.getSavedPath (0), second->path) << "and the path the state saves";
    EXPECT_EQ (kept.failedReplacementName, "gone");
    EXPECT_EQ (kept.failedReplacementError, LoadError::missingFile);

    bank.loadReferenceFile (0, shortFile ("third"));
    EXPECT_EQ (bank.getSlot (0).failedReplacementError, LoadError::none) << "a new load starts afresh";
    settle();

    // An empty slot has nothing to keep: its failure shows on the slot.
    bank.loadReferenceFile (3, files.getFolder().getChildFile ("gone.wav"));
    settle();
    const auto failed = bank.getSlot (3);
    EXPECT_FALSE (failed.hasTrack);
    EXPECT_EQ (failed.error, LoadError::missingFile);
    EXPECT_EQ (failed.name, "gone");
    EXPECT_EQ (failed.failedReplacementError, LoadError::none);
}

TEST_F (SlotBankTest, OnlyTheLatestOfTwoQuickLoadsIsInstalled)
{
    // At 20 s this file takes far longer to decode than the half-second one, so its result is
    // likely to be out of date by the time it could arrive. It must not replace the newer song.
    bank.loadReferenceFile (4, shortFile ("older", 20.0));
    bank.loadReferenceFile (4, shortFile ("newer"));
    settle();

    ASSERT_NE (bank.getTrack (4), nullptr);
    EXPECT_EQ (bank.getTrack (4)->name, "newer");
    EXPECT_EQ (bank.getSlot (4).name, "newer");
}

TEST_F (SlotBankTest, ClearingWhileLoadingLeavesTheSlotEmpty)
{
    // Values that differ from the cleared state, so the zeros checked at the end can come only
    // from the clear.
    playback.loopStartSeconds[3] = 1.0f;
    playback.loopEndSeconds[3] = 2.0f;
    playback.slotPositions[3] = 999;

    bank.loadReferenceFile (3, shortFile ("cleared", 10.0));
    // Clears before the load can be installed. A result that still arrives must be dropped, or the
    // slot would fill again.
    bank.clearSlot (3);
    settle();

    const auto slot = bank.getSlot (3);
    EXPECT_FALSE (slot.hasTrack);
    EXPECT_FALSE (slot.isLoading);
    EXPECT_TRUE (slot.path.isEmpty());
    EXPECT_TRUE (slot.name.isEmpty());
    EXPECT_EQ (bank.getTrack (3), nullptr);
    EXPECT_EQ (playback.slotPositions[3].load(), 0);
    EXPECT_EQ (playback.loopStartSeconds[3].load(), 0.0f);
    EXPECT_EQ (playback.loopEndSeconds[3].load(), 0.0f);
    EXPECT_TRUE (playback.pendingPositionReset[3].load());
}

TEST_F (SlotBankTest, EvictsTheLeastRecentlyUsedDownToFourResidentButKeepsThemLoaded)
{
    for (int slot = 0; slot < 6; ++slot)
    {
        bank.loadReferenceFile (slot, shortFile ("song" + juce::String (slot)));
        settle();
    }

    // Slot 0 was loaded first but is in use now, which makes it the most recent. Slots 1 and 2 are
    // then the oldest of the six and lose their audio, leaving 0, 3, 4 and 5. The -1 means that no
    // second slot is in use.
    bank.keepSlotsInUseResident (0, -1);

    // Checked without settling, so slot 0 must have kept its audio; a fresh decode would not be
    // finished yet.
    const bool expectedResident[] = { true, false, false, true, true, true };

    for (int slot = 0; slot < 6; ++slot)
    {
        EXPECT_EQ (isResident (slot), expectedResident[slot]) << slot;
        EXPECT_TRUE (bank.getSlot (slot).hasTrack) << slot;
        ASSERT_NE (bank.getTrack (slot), nullptr);
        EXPECT_EQ (bank.getTrack (slot)->overview.size(), (size_t) 2400) << "an evicted track keeps its analysis";
    }
}

TEST_F (SlotBankTest, SelectingAnEvictedSlotDecodesItAgainAndKeepsItsPosition)
{
    setTheFirstOfFiveSongsAside();
    ASSERT_FALSE (isResident (0));

    playback.slotPositions[0] = 777;
    playback.pendingPositionReset[0] = false;

    bank.keepSlotsInUseResident (0, -1);
    EXPECT_TRUE (bank.getSlot (0).isLoading) << "re-decode starts at the tick";
    EXPECT_TRUE (bank.getSlot (0).hasTrack);
    settle();

    EXPECT_TRUE (isResident (0));
    EXPECT_EQ (playback.slotPositions[0].load(), 777);
    EXPECT_FALSE (playback.pendingPositionReset[0].load());
}

TEST_F (SlotBankTest, ASlotSetAsideComesBackThroughTheBankWhenAboutToBeUsedAndStaysWithinTheLimit)
{
    setTheFirstOfFiveSongsAside();
    ASSERT_FALSE (isResident (0));
    playback.slotPositions[0] = 777;

    // A version search is about to read slot 0: it comes back as a slot heard does, and
    // counts as the one used last when the limit next sets a song aside.
    EXPECT_TRUE (bank.bringBack (0));
    EXPECT_TRUE (bank.bringBack (0)) << "still on its way";
    settle();
    EXPECT_TRUE (isResident (0));
    EXPECT_EQ (playback.slotPositions[0].load(), 777);
    EXPECT_FALSE (bank.bringBack (0)) << "a slot in memory needs nothing";

    bank.keepSlotsInUseResident (4, 3);
    auto resident = 0;
    for (int slot = 0; slot < ReferenceSlotBank::numSlots; ++slot)
        resident += isResident (slot) ? 1 : 0;

    EXPECT_TRUE (isResident (0));
    EXPECT_EQ (resident, 4);
}

TEST_F (SlotBankTest, ReloadAllDecodesEverySlotForTheNewRate)
{
    bank.loadReferenceFile (1, shortFile ("a"));
    bank.loadReferenceFile (6, shortFile ("b"));
    settle();

    sampleRate = 44100.0;
    // Records the wish and no more; the loads start in handlePendingWork(), which also clears the
    // pending state. Slot 0 is empty and must not start loading.
    bank.requestReloadAll();
    EXPECT_TRUE (bank.isReloadAllPending());
    bank.handlePendingWork();
    EXPECT_FALSE (bank.isReloadAllPending());
    EXPECT_TRUE (bank.getSlot (1).isLoading);
    EXPECT_TRUE (bank.getSlot (6).isLoading);
    EXPECT_FALSE (bank.getSlot (0).isLoading);
    settle();

    EXPECT_EQ (bank.getTrack (1)->sampleRate, 44100.0);
    EXPECT_EQ (bank.getTrack (6)->sampleRate, 44100.0);
}

// The distance is taken from the rate the track was decoded for, not from the last rate seen.
TEST_F (SlotBankTest, SmallRateDriftsReloadOnlyTracksMoreThanHalfAHertzAway)
{
    struct Case
    {
        std::vector<double> drifts;
        double trackRate;
    };

    // In the second row 48000.8 is 0.4 away from the previous rate but 0.8 from the track's, so it
    // reloads. In the third the rate moves by 0.6 between steps yet stays within 0.4 of 48000, so
    // the track is kept.
    const Case cases[] = { { { 48000.4 }, 48000.0 },
                           { { 48000.4, 48000.8 }, 48000.8 },
                           { { 47999.6, 48000.2, 47999.6 }, 48000.0 },
                           { { 44100.0 }, 44100.0 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.drifts.back());
        // Back to the base rate before loading, so each row starts from a track decoded for 48000
        // Hz.
        sampleRate = 48000.0;
        bank.loadReferenceFile (1, shortFile ("drifting"));
        settle();

        for (const auto drift : c.drifts)
        {
            sampleRate = drift;
            bank.requestReloadAll();
            settle();
        }

        EXPECT_EQ (bank.getTrack (1)->sampleRate, c.trackRate);
    }
}

TEST_F (SlotBankTest, RestoredLoadsStartOnTheMessageThreadInOrder)
{
    const auto first = shortFile ("first");
    const auto second = shortFile ("second");

    // Both entries name the same slot, so the order matters: the later one must win, as with two
    // loads made by hand.
    bank.queueRestoredLoads ({ { 5, first }, { 5, second } });
    EXPECT_FALSE (bank.getSlot (5).isLoading) << "nothing changes before the message thread runs";
    settle();

    EXPECT_EQ (bank.getTrack (5)->name, "second");
}

TEST_F (SlotBankTest, AReplacedTrackOutlivesTheAudioAccessThatMayStillReadIt)
{
    bank.loadReferenceFile (0, shortFile ("held"));
    settle();
    // Observes the track's life without extending it; a shared pointer here would keep the track
    // alive and hide when the bank lets go.
    std::weak_ptr<ReferenceTrack> held = bank.getTrack (0);

    {
        // Plays the part of an audio block that is reading the slots. While it exists the bank may
        // empty a slot but must not destroy a track, even when handlePendingWork() runs in
        // between.
        const ReferenceSlotBank::ScopedTrackAccess access (bank);
        const auto* playing = access.get (0);
        ASSERT_NE (playing, nullptr);
        EXPECT_EQ (access.get (1), nullptr);

        bank.clearSlot (0);
        bank.handlePendingWork();
        EXPECT_EQ (access.get (0), nullptr) << "the clear is seen at once";
        EXPECT_FALSE (held.expired()) << "but the track read in this block stays alive";
        EXPECT_EQ (playing->name, "held");
    }

    EXPECT_FALSE (held.expired()) << "released on the message thread, not by the audio thread";
    // With the access gone, this next run on the message thread frees the track, so its memory is
    // not released inside an audio block.
    bank.handlePendingWork();
    EXPECT_TRUE (held.expired());

    bank.loadReferenceFile (1, shortFile ("unread"));
    settle();
    std::weak_ptr<ReferenceTrack> unread = bank.getTrack (1);
    bank.clearSlot (1);
    EXPECT_TRUE (unread.expired()) << "with no block running, a cleared track goes at once";
}

TEST (SlotBankShutdown, DestroyingTheBankStopsALongLoadEarly)
{
    TestAudioFiles files;
    // 300 s at 8000 Hz, or 2.4 million samples that also have to be converted to 48000 Hz, so that
    // a full load takes long enough to be interrupted.
    const auto longFile =
        files.writeWav ("long.wav", 8000.0, 1, 8000 * 300,
                        [] (int, juce::int64 i) { return 0.3f * (float) std::sin (0.01 * (double) i); });

    auto error = LoadError::none;
    // Times a complete load first, with a cancel check that never asks to stop. The limit below is
    // half of this, so it adapts to the speed of the machine.
    const auto fullLoadSeconds = [&]
    {
        const auto start = juce::Time::getMillisecondCounterHiRes();
        ReferenceTrack::load (longFile, 48000.0, error, [] { return false; });
        return (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0;
    }();

    SlotPlaybackState playback;
    // Held by pointer so that its destruction happens at a chosen moment and can be timed.
    auto bank = std::make_unique<ReferenceSlotBank> (
        playback, [] { return 48000.0; }, [] {});
    bank->loadReferenceFile (0, longFile);
    // Gives the load time to get going, so that the shutdown has to interrupt work in progress.
    juce::Thread::sleep (100);

    const auto start = juce::Time::getMillisecondCounterHiRes();
    // The destructor has to end the running load before it returns, so this time includes the wait
    // for it.
    bank.reset();
    const auto shutdownSeconds = (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0;

    EXPECT_LT (shutdownSeconds, fullLoadSeconds * 0.5)
        << "shutdown " << shutdownSeconds << " s against a full load of " << fullLoadSeconds << " s";
}

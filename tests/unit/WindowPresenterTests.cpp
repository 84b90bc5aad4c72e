/*
 * Feeds hand-built inputs to WindowPresenter and checks the texts, indices and flags it shows for
 * them. The first test is a table: each case starts from the same loaded song, changes a few
 * inputs and checks the result of a single present call. The second test keeps one presenter
 * through a series of calls, since it checks which message survives from one call to the next. Its
 * steps build on one another and cannot be reordered.
 */
#include "ui/ParlexMessages.h"
#include "ui/WindowPresenter.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
// The inputs take this rate too, so a playhead made by samplesAt stands for the same number of
// seconds in the presenter.
constexpr double rate = 48000.0;

/** A window's inputs with a 62-second song loaded in slot 1, heard as B, and the host's mix
    on side A at -14 LUFS. */
WindowPresenter::Inputs songInSlotOne()
{
    WindowPresenter::Inputs in;
    in.sampleRate = rate;
    // Counts from zero, so this selects the slot filled in below and agrees with trackB.
    in.parameters.slotB = 0;
    in.mix.integratedLufs = -14.0f;

    auto track = std::make_shared<ReferenceTrack>();
    track->name = "master_plus3_aac";
    track->lengthSeconds = 62.0;
    track->integratedLufs = -9.0f;
    track->truePeakDb = 0.8f;
    in.trackB = track;

    auto& slot = in.slots[0];
    // The name has no extension while the path does. The case on slot names needs that difference
    // to show that the extension is added.
    slot.name = track->name;
    slot.path = "/songs/master_plus3_aac.opus";
    slot.hasTrack = true;
    return in;
}

juce::int64 samplesAt (double seconds)
{
    // The cast drops any fraction. The times used here give whole counts: 5.0 s is 240000 samples
    // and 69.5 s is 3336000.
    return (juce::int64) (seconds * rate);
}
} // namespace

TEST (WindowPresenter, ShowsWhatTheInputsCallFor)
{
    struct Case
    {
        const char* description;
        // Edits the shared starting inputs in place, so a case states just what differs from a
        // loaded song.
        std::function<void (WindowPresenter::Inputs&)> change;
        std::function<void (const WindowPresenter::Shown&)> check;
    };

    const Case cases[] {
        { "the counter of a locked version stops at the song's end",
          [] (auto& in)
          {
              // 7.5 seconds past the end of the 62-second song: the counter must hold at 1:02 and
              // not run on to 1:09.
              in.playback.playheadSamples = samplesAt (69.5);
              // Puts the "> " before the time. The next case leaves this alone and expects two
              // spaces there, which keeps the digits in the same place.
              in.playback.referencePlaying = true;
          },
          [] (const auto& shown) { EXPECT_EQ (shown.trackInfo, "> 1:02 / 1:02"); } },
        { "the counter inside the song",
          [] (auto& in) { in.playback.playheadSamples = samplesAt (5.0); },
          [] (const auto& shown) { EXPECT_EQ (shown.trackInfo, "  0:05 / 1:02"); } },
        { "a slot shows its file's extension, so versions in other formats tell apart", [] (auto&) {},
          [] (const auto& shown)
          {
              EXPECT_EQ (shown.slots[0].name, "master_plus3_aac.opus");
              EXPECT_TRUE (shown.slots[0].isSelected);
              // Slot 1 is left untouched by songInSlotOne, so this covers a slot without a file.
              EXPECT_EQ (shown.slots[1].name, "");
          } },
        { "the average spectrum shows the whole songs matched, whatever the match follows",
          [] (auto& in)
          {
              // The two gains differ so that the check can tell which one was used: -1.5 is
              // expected here, and 4.0 in the live case below.
              in.playback.gainDbB = 4.0f;
              in.playback.wholeSongGainDbB = -1.5f;
          },
          [] (const auto& shown) { EXPECT_EQ (shown.spectrum.refOffsetDb, -1.5f); } },
        { "the live spectrum shows B at the gain it is heard at",
          [] (auto& in)
          {
              in.spectrumMode = 1;
              in.playback.gainDbB = 4.0f;
              in.playback.wholeSongGainDbB = -1.5f;
          },
          [] (const auto& shown) { EXPECT_EQ (shown.spectrum.refOffsetDb, 4.0f); } },
        { "the peak limit is told once a mix gives the match a target",
          [] (auto& in) { in.playback.peakLimited = true; },
          [] (const auto& shown) { EXPECT_TRUE (shown.metrics.peakLimited); } },
        { "the peak limit is not told before any mix has played",
          [] (auto& in)
          {
              in.playback.peakLimited = true;
              // The flag is set as in the case before, so the mix loudness alone turns the
              // expected answer from true to false.
              in.mix.integratedLufs = -100.0f;
          },
          [] (const auto& shown) { EXPECT_FALSE (shown.metrics.peakLimited); } },
        { "the peak limit is told before any mix when the trim asks for a raise",
          [] (auto& in)
          {
              in.playback.peakLimited = true;
              in.mix.integratedLufs = -100.0f;
              // Still no mix loudness, but a raise of 2 dB by the trim is enough to bring the
              // limit back into view.
              in.parameters.trimDb = 2.0f;
          },
          [] (const auto& shown) { EXPECT_TRUE (shown.metrics.peakLimited); } },
        { "B in the Standalone app with HOST SYNC on says why nothing plays",
          [] (auto& in)
          {
              in.standalone = true;
              in.parameters.listenB = true;
          },
          [] (const auto& shown) { EXPECT_EQ (shown.messageLine, ParlexMessages::hostSyncInStandalone()); } },
        { "B in the Standalone app with PLAY on needs no word",
          [] (auto& in)
          {
              in.standalone = true;
              in.parameters.listenB = true;
              in.freePlay = true;
          },
          [] (const auto& shown)
          {
              EXPECT_EQ (shown.messageLine, "");
              EXPECT_TRUE (shown.playLit);
          } },
        { "B in a plug-in follows its host without a word",
          [] (auto& in) { in.parameters.listenB = true; },
          [] (const auto& shown) { EXPECT_EQ (shown.messageLine, ""); } },
        { "the Standalone app without an audio device says so and lights no PLAY",
          [] (auto& in)
          {
              in.standalone = true;
              in.audioDeviceOpen = false;
              // Set although no device is open, to show that the missing device wins: PLAY stays
              // unlit.
              in.freePlay = true;
          },
          [] (const auto& shown)
          {
              EXPECT_EQ (shown.messageLine, ParlexMessages::noAudioDevice());
              EXPECT_FALSE (shown.playLit);
          } },
        { "the parameters reach the selectors and the boxes",
          [] (auto& in)
          {
              in.parameters.matchOn = false;
              in.parameters.shortTermMatch = true;
              in.parameters.monitor = 2;
              in.parameters.band = 3;
              in.parameters.platform = 1;
              in.parameters.sourceA = 0;
          },
          [] (const auto& shown)
          {
              // The on entry comes first in this selector, so matchOn false is index 1.
              EXPECT_EQ (shown.matchIndex, 1);
              EXPECT_EQ (shown.basisIndex, 1);
              EXPECT_EQ (shown.monitorIndex, 2);
              EXPECT_EQ (shown.bandIndex, 3);
              EXPECT_EQ (shown.platformId, 2);
              // Platform 1 and source 0 both give id 2, so the two boxes cannot share one offset
              // from value to id.
              EXPECT_EQ (shown.sourceAId, 2);
          } },
    };

    for (const auto& c : cases)
    {
        // The expectations sit inside lambdas, so without this a failure would not say which case
        // it came from.
        SCOPED_TRACE (c.description);
        auto in = songInSlotOne();
        c.change (in);
        // A new presenter for each case, because it carries messages over from one present call to
        // the next.
        WindowPresenter presenter;
        c.check (presenter.present (in, {}));
    }
}

TEST (WindowPresenter, TheMessageLineKeepsAnEventUntilAnotherSlotBecomesBAndAConditionOnlyWhileItLasts)
{
    WindowPresenter presenter;
    auto in = songInSlotOne();
    presenter.present (in, {});

    // The number matches the slot that is B at this point: 0 here, and 3 in the last call after
    // slotB has changed.
    presenter.tell ("Salto", 0);
    EXPECT_EQ (presenter.present (in, {}).messageLine, "Salto");
    EXPECT_EQ (presenter.present (in, {}).messageLine, "Salto") << "an event stays";

    // The condition takes the line from the event and does not give it back: once it ends the line
    // is empty, not "Salto".
    in.playback.timelineMissing = true;
    EXPECT_EQ (presenter.present (in, {}).messageLine, ParlexMessages::timelineMissing());
    in.playback.timelineMissing = false;
    EXPECT_EQ (presenter.present (in, {}).messageLine, "") << "a condition goes when it ends";

    // Told again because the condition wiped the first message; the change of slot needs one to
    // clear.
    presenter.tell ("Salto", 0);
    in.parameters.slotB = 3;
    EXPECT_EQ (presenter.present (in, {}).messageLine, "") << "another B leaves the message behind";

    // Slot 5 is not B, which is slot 3 by now, and its failure still reaches the line.
    in.slots[5].failedReplacementName = "otro";
    in.slots[5].failedReplacementError = LoadError::unsupportedFormat;
    const auto failure = ParlexMessages::failedReplacement ("otro", LoadError::unsupportedFormat);
    EXPECT_EQ (presenter.present (in, {}).messageLine, failure);
    presenter.tell ("Salto", 3);
    // The failure is still set in slot 5 of the inputs, yet it does not take the line back from
    // the newer event.
    EXPECT_EQ (presenter.present (in, {}).messageLine, "Salto") << "a failure is told once";
}

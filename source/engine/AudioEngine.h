#pragma once

#include "analysis/LockFreeSnapshot.h"
#include "analysis/MixReadings.h"
#include "core/BlockParameters.h"
#include "engine/CodecPreview.h"
#include "engine/LockedLoudness.h"
#include "engine/MatchEqualiser.h"
#include "engine/MixLookahead.h"
#include "engine/MonitorSection.h"
#include "engine/PlaybackReadings.h"
#include "engine/ReferenceGains.h"
#include "engine/ReferencePlayer.h"
#include "engine/SlotPlaybackState.h"
#include "references/ReferenceSlotBank.h"

#include <juce_dsp/juce_dsp.h>

#include <atomic>

/** What is heard, one block at a time: the host's mix or the references, played with their
    own positions and loops, matched in loudness, blended without clicks, through a
    streaming service's codec when previewed, then the monitor fold, the band solo and the
    output trim.

    It owns the player, the gains, the codec preview, the monitor section, the output stage,
    the mix's lookahead and the loudness match of a version locked to the timeline. The
    block callback hands it the host's buffer with the mix already measured, the block's
    parameters and host position, and the installed tracks; it gives back every figure of
    the block as PlaybackReadings.

    process() is for the audio thread alone and never allocates, locks or waits. A seek is
    requested from any thread through an atomic the next block takes in; the readings, the
    output peak and the codec preview's own figures are read from any thread.
*/
class AudioEngine
{
public:
    /** The host's side of one block, read by the block callback at its start. */
    struct Block
    {
        BlockParameters parameters;

        /** The host's transport plays, and its timeline position of the block's first sample
            (-1 when it gives none). */
        bool hostPlaying = false;
        juce::int64 hostTimeline = -1;

        /** The PLAY button: the reference runs without the host. */
        bool freePlay = false;

        /** In the blind test, whether B is what is heard. */
        bool blindTestHearsB = false;

        /** The host renders offline: only the mix is heard, at its own level. */
        bool offline = false;
    };

    explicit AudioEngine (SlotPlaybackState& playback);

    /** With the audio stopped: sizes every buffer for the rate and the largest block, and
        starts the blend, the gains and the lookahead afresh. */
    void prepare (double sampleRate, int maximumBlockSize);

    /** Plays one block into buffer (two channels, holding the host's mix, already measured
        into mix) and publishes its readings. mixBlockPeak is the mix's sample peak in this
        block. Audio thread. */
    const PlaybackReadings& process (juce::AudioBuffer<float>& buffer, const Block& block, const MixReadings& mix,
                                     float mixBlockPeak, const ReferenceSlotBank::ScopedTrackAccess& tracks) noexcept;

    //==============================================================================
    /** Moves the B slot's play position to a sample (negative counts as 0); the readings
        show it at once and the next block takes it in. Any thread. */
    void requestSeek (juce::int64 position) noexcept;

    /** Every figure of the last block; the play line shows a seek asked for since at once.
        Any thread. */
    PlaybackReadings getPlaybackReadings() const noexcept;

    /** The largest output peak (dBFS, -100 for none) since the last call, which starts the
        hold afresh: meters read at their own pace still see every block's peak. Any thread. */
    float takeOutputPeakDb() noexcept;

    /** The reference ran past the end of its songs in the last block, with no loop to wrap:
        free play stops there. Audio thread. */
    bool hasReachedTheEnd() const noexcept { return player.hasReachedTheEnd(); }

    /** The slot whose version followed the host's timeline in the last block played, or -1.
        Audio thread. */
    int getFollowedSlot() const noexcept { return followedSlot; }

    /** The codec both sides are heard through; its selection and figures are for the message
        thread, its processing for process(). */
    CodecPreview& getCodecPreview() noexcept { return codecPreview; }
    const CodecPreview& getCodecPreview() const noexcept { return codecPreview; }

    /** The filter that gives side A's mix a reference's tonal balance; its design is handed
        over from the message thread, its processing is process()'s. */
    MatchEqualiser& getMatchEqualiser() noexcept { return matchEqualiser; }

    /** A streaming service is previewed live (a render hears the mix as it is). */
    static bool isPreviewingAService (const BlockParameters& parameters, bool offline) noexcept
    {
        return parameters.platform > 0 && ! offline;
    }

    /** A preview's raise may lift the mix toward its ceiling, so the mix is heard through the
        lookahead, unless a codec is heard: the codec's frames must fall on the song as they
        do on the file, for its decode to peak as the service's does, and past full scale the
        window shows the trim that decode needs. */
    bool hearsTheMixThroughTheLookahead (const BlockParameters& parameters, bool offline) const noexcept
    {
        return isPreviewingAService (parameters, offline) && codecPreview.getSelected().isLossless();
    }

private:
    ReferencePlayer::BlockSettings settingsFor (const Block& block, bool heardLate) const noexcept;
    ReferenceGains::BlockInputs gainInputsFor (const Block& block, const MixReadings& mix,
                                               const juce::AudioBuffer<float>& buffer) const noexcept;
    void passBypassed (juce::AudioBuffer<float>& buffer, const MixReadings& mix, float mixBlockPeak) noexcept;
    void updateGains (ReferenceGains::BlockInputs& gainInputs, const ReferencePlayer::BlockTracks& tracks,
                      int slotB) noexcept;
    void readPlayerFigures() noexcept;
    void readNullFigures() noexcept;
    void restartCodecPeaksOnNewSongs (const ReferencePlayer::BlockSettings& settings) noexcept;
    void applyOutputStage (juce::AudioBuffer<float>& buffer, float outputTrimDb) noexcept;
    void holdOutputPeak (float peak) noexcept;

    double sampleRate = 44100.0;

    ReferencePlayer player;
    ReferenceGains gains;
    LockedLoudness lockedLoudness;
    MonitorSection monitorSection;
    juce::dsp::Gain<float> outputGain;
    CodecPreview codecPreview;
    MixLookahead mixLookahead;
    MatchEqualiser matchEqualiser;
    int codecSlotB = -1, codecSourceA = -2;
    int followedSlot = -1;

    // A seek waiting for the next block (-1 for none); the position and count of the seeks
    // asked for, so that the play line shows the last one until a block has taken it in.
    std::atomic<juce::int64> pendingSeek { -1 };
    std::atomic<juce::int64> requestedSeekPosition { 0 };
    std::atomic<juce::uint32> seeksRequested { 0 };

    // Built by the audio thread over its block, then published whole.
    PlaybackReadings blockReadings;
    LockFreeSnapshot<PlaybackReadings> playbackReadings;

    // The largest output sample magnitude since takeOutputPeakDb last exchanged it for 0.
    std::atomic<float> outputPeakHold { 0.0f };

    JUCE_DECLARE_NON_COPYABLE (AudioEngine)
};

#pragma once

#include "analysis/FractionalDelay.h"
#include "engine/CodecPreview.h"
#include "engine/CorrelatedCrossfade.h"
#include "engine/MixLookahead.h"
#include "engine/NullGainFit.h"
#include "engine/ReferenceGains.h"
#include "references/ReferenceSlotBank.h"
#include "engine/SlotPlaybackState.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <optional>
#include <vector>

/** Plays the reference songs inside the block callback: each slot keeps its own position,
    a change of B slot crossfades linearly over 20 ms from the old slot (which keeps running,
    at the gain it was heard at) to the new one, a change of side-A source or a jump of the
    position a side-A slot reads at is released from the last output sample over 10 ms, and
    side A and B are blended with a 15 ms crossfade that keeps the power of the sum for the
    correlation the two sides have (CorrelatedCrossfade). A loop's last 8 ms
    cross-fade (equal power) into the audio that leads into its start, so the wrap is as
    smooth as the music while the loop keeps its exact length.

    Audio thread only, apart from the atomics of SlotPlaybackState and the seek request.
*/
class ReferencePlayer
{
public:
    /** What the block callback decided for this block. */
    struct BlockSettings
    {
        int slotB = 0;
        int sourceA = -1; ///< -1: the host mix
        bool listenB = false;
        bool playing = false;
        /** The loop region wraps playback; without a usable region the whole song loops. */
        bool loopEnabled = false;
        bool offline = false;
        /** A minus B is heard instead of the blend. */
        bool nullListen = false;
        /** The host's transport drives playback (HOST SYNC on and the host playing). */
        bool hostPlaying = false;
        /** The host's timeline position of this block's first sample; -1 when it gives none. */
        juce::int64 hostTimeline = -1;
        /** The mix is heard MixLookahead::latencySamples late (a streaming preview); the
            references are delayed alike, so that both sides keep in step through every jump. */
        bool heardLate = false;
    };

    /** The tracks this block reads; null when absent or not playable. */
    struct BlockTracks
    {
        const ReferenceTrack* b = nullptr;
        const ReferenceTrack* fading = nullptr;
        const ReferenceTrack* sideA = nullptr;
    };

    explicit ReferencePlayer (SlotPlaybackState& playback);

    /** Sizes the scratch buffers and resets the blend, the declick and the transport memory. */
    void prepare (double sampleRate, int maximumBlockSize);

    /** Grows the scratch buffers when a host delivers a longer block than announced. */
    void ensureCapacity (int numSamples);

    /** Follows slot and source changes and applies position resets and seeks
        (pendingSeek is exchanged back to -1). currentGainB is the gain B is heard at, which a
        slot that fades out keeps. Returns the gain inputs it determines. */
    void applyChanges (const BlockSettings& settings, std::atomic<juce::int64>& pendingSeek, float currentGainB,
                       ReferenceGains::BlockInputs& gainInputs);

    /** The playable tracks for this block from the audio thread's view of the bank. */
    BlockTracks findTracks (const ReferenceSlotBank::ScopedTrackAccess& access, const BlockSettings& settings);

    /** Reads B at its gain (after the slot-change crossfade) and the side-A slot for numSamples. */
    void readTracks (const BlockTracks& tracks, const BlockSettings& settings, int numSamples, ReferenceGains& gains);

    /** Writes the blend of side A and B into channels 0 and 1 of buffer, each side first
        through the codec preview (which passes them on as they are while it is off). */
    void blend (juce::AudioBuffer<float>& buffer, int numSamples, const BlockSettings& settings,
                const BlockTracks& tracks, ReferenceGains& gains, CodecPreview& codec, bool codecArtefacts) noexcept;

    juce::int64 getPlayPosition() const noexcept { return playPosition; }

    /** The reference ran in the last block and at least one track was there. */
    bool isReferencePlaying() const noexcept { return referencePlaying; }

    /** The reference ran past the end of its songs in the last block, with no loop to wrap. */
    bool hasReachedTheEnd() const noexcept { return reachedTheEnd; }

    /** B's slot is locked to the timeline and followed the host's position in the last block. */
    bool isFollowingTimeline() const noexcept { return followingTimeline; }

    /** While B follows the timeline: its song's place minus the timeline position at the
        last block's start, in samples. */
    double getTimelineOffsetSamples() const noexcept { return timelineOffsetSamples; }

    /** The lock of B's slot as the last block read it. */
    const SlotPlaybackState::TimelineLock& getHeardLock() const noexcept { return heardLocks[(size_t) currentSlot]; }

    /** B's slot is locked to the timeline but the host played the last block without giving
        a position, so the reference ran on its own clock. */
    bool isTimelineMissing() const noexcept { return timelineMissing; }

    /** The mean square of what null listening let through in the last block; 0 without it. */
    float getResidualPower() const noexcept { return residualPower; }

    /** B of the last block as its song holds it, before any gain or polarity. */
    const float* const* getUnityB() const noexcept { return versionBuffer.getArrayOfReadPointers(); }

    /** How far below side A what null listening lets through lies, in dB, over the last
        300 ms or so; nothing while null listening is off or side A is silent. */
    std::optional<float> getNullDepthDb() const noexcept;

    /** While null listening follows a locked version: the gain fitted to cancel the mix,
        negative for a version upside down; nothing before the fit is ready. */
    std::optional<float> getFittedNullGain() const noexcept;

private:
    bool isPlayable (const ReferenceTrack* track) const noexcept;
    void followTimeline (const BlockSettings& settings) noexcept;
    void followKernel() noexcept;
    void stepTimelineDrift() noexcept;
    void hearSideA (const juce::AudioBuffer<float>& mix, int numSamples, const BlockSettings& settings,
                    ReferenceGains& gains) noexcept;
    void delayLikeTheMix (int numSamples, bool heardLate) noexcept;

    /** The blend at rest and without null listening: the weights hold for the whole block. */
    void blendAtRest (float* outLeft, float* outRight, int numSamples, CorrelatedCrossfade::Gains weights) noexcept;

    /** The blend through a fade or with null listening, where the weights move with every sample. */
    void blendSampleBySample (float* outLeft, float* outRight, int numSamples, const BlockSettings& settings,
                              CorrelatedCrossfade::Gains weights, float& residual, float& sideAPower) noexcept;
    void followNullFit (const BlockSettings& settings, const SlotPlaybackState::TimelineLock& lock) noexcept;
    void followNullDepth (bool nullListening, float residual, float sideAPower, int numSamples) noexcept;
    void startLoopOrRestart (const BlockTracks& tracks, const BlockSettings& settings);

    /** The whole block plays on from the play position with nothing to do per sample: no
        loop wrap or seam, no song's end, no crossfade between songs, no read between samples
        or drift, no fitted null gain, and B's gain at rest. */
    bool playsStraightOn (const BlockTracks& tracks, int numSamples, const ReferenceGains& gains) const noexcept;
    void readStraightOn (const float* const* songB, const float* const* songA, int numSamples,
                         ReferenceGains& gains) noexcept;
    bool isInLoopSeam() const noexcept;
    void blendLoopSeam (const float* const* song, juce::int64 songLength, float* frame) const noexcept;

    SlotPlaybackState& playback;
    double sampleRate = 44100.0;

    juce::int64 playPosition = 0;
    int currentSlot = 0;
    int fadeSlot = -1;
    juce::int64 fadePosition = 0;
    int fadeRemaining = 0;
    int fadeLength = 1;
    float fadeGain = 1.0f;
    int currentSourceA = -1;
    int sourceFadeRemaining = 0;
    int sourceFadeLength = 1;
    float lastSideA[2] {};
    bool wasPlaying = false;
    bool referencePlaying = false;
    bool reachedTheEnd = false;
    bool followingTimeline = false;
    bool timelineMissing = false;
    float residualPower = 0.0f;
    double smoothedResidualPower = 0.0, smoothedSideAPower = 0.0;

    /** The lock of each slot as the audio thread last read it whole. */
    std::array<SlotPlaybackState::TimelineLock, SlotPlaybackState::numSlots> heardLocks {};

    /** How far between two of its samples a slot that follows the timeline is read, how far
        that moves on with every sample (its drift), and its polarity (-1 for a song that is
        the mix upside down). */
    double timelineFraction = 0.0;
    double timelineDrift = 0.0;
    double timelineOffsetSamples = 0.0;
    float timelinePolarity = 1.0f;
    FractionalDelay fractionalDelay;

    /** The weights for timelineFraction, worked out when the fraction changes. */
    FractionalDelay::Kernel timelineKernel {};
    double kernelFraction = -1.0;

    /** Null listening on a version that follows the timeline cancels it at a fitted gain;
        the fit starts again for another slot or offset. */
    bool fittingNull = false;
    int fittedSlot = -1;
    juce::uint32 fittedGeneration = 0;
    float lastGainB = 1.0f;
    NullGainFit nullFit;

    juce::int64 loopStart = 0;
    juce::int64 loopEnd = 0;
    bool loopActive = false;

    /** Equal-power gains of the loop seam, computed in prepare(): the loop's end fades out
        while the audio before its start fades in. */
    std::vector<float> seamFadeOut, seamFadeIn;

    juce::SmoothedValue<float> abCrossfade, nullAmount;
    CorrelatedCrossfade abLaw;
    /** B as its song holds it, before any gain, for the fit. */
    juce::AudioBuffer<float> sideABuffer, referenceBuffer, versionBuffer;
    /** Side A at its gain, as the blend hears it; the gain each side's samples were read at. */
    juce::AudioBuffer<float> heardABuffer, sideGains;

    /** What the references give, as late as the mix is heard while it is (BlockSettings::heardLate). */
    MixLookahead lateB, lateVersion, lateSideA, lateGainB;
};

#pragma once

#include "engine/ShortTermFollower.h"
#include "engine/StreamingPlatforms.h"
#include "references/ReferenceTrack.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <limits>

/** The level of each side: loudness match to a common target, the reference trim on B, and
    a cap that keeps each song's true peak at or below 0 dBFS after its gain. The match takes
    either the songs' integrated loudness or, on the short-term basis, follows the difference
    of the short-term loudness of what plays now (see ShortTermFollower). With a streaming
    service chosen, each side instead plays at the gain that service gives it, the host's mix
    included, and the match and the trim wait until the preview is off again. A raised mix
    never passes the service's ceiling: a new peak brings its gain down within the block,
    before the peak plays.

    Computed once per block on the audio thread; the gains reach the audio through 400 ms
    linear ramps, except right after a slot change or when a song arrives in the slot (a
    load finishing while it is heard), when the new gain applies at once: a ramp from the
    previous song's gain would play the new one unmatched for a moment.
*/
class ReferenceGains
{
public:
    /** What one block's gains depend on. Tracks are null when absent or not playable. */
    struct BlockInputs
    {
        bool matchOn = true;
        /** The match follows the short-term loudness instead of the integrated one. */
        bool shortTermBasis = false;
        float trimDb = 0.0f;
        float mixIntegratedLufs = -100.0f;
        float mixShortTermLufs = -100.0f;
        float mixTruePeakDb = -100.0f;
        /** While B is a version locked to the timeline: the mix's and the version's
            integrated loudness over the same stretches of it (LockedLoudness); the match then
            compares these instead of what the mix played so far with the version's whole song. */
        float lockedMixLufs = -100.0f;
        float lockedVersionLufs = -100.0f;
        /** Until those two have a figure: the match the lock's search measured, NaN for none. */
        double lockedMatchDb = std::numeric_limits<double>::quiet_NaN();
        /** The service whose playback is previewed; null for none. */
        const StreamingPlatform* platform = nullptr;
        const ReferenceTrack* trackB = nullptr;
        const ReferenceTrack* trackA = nullptr;
        bool sideAIsSlot = false;
        bool slotBChanged = false;
        bool sourceAChanged = false;
        /** Where the references play in this block, in seconds of the song. */
        double positionSeconds = 0.0;
        int numSamples = 0;
        /** The host's mix in this block, before any gain, for the preview's ceiling; null
            when not at hand. mixTruePeakDb already includes the block's peak. */
        const float* mixLeft = nullptr;
        const float* mixRight = nullptr;
    };

    ReferenceGains();

    /** Sets 400 ms ramps for the rate; each gain jumps to its target and the short-term
        basis starts again. */
    void prepare (double newSampleRate);

    /** Computes this block's targets and the values to publish. */
    void update (const BlockInputs& inputs);

    float getNextGainB() noexcept { return smootherB.getNextValue(); }
    float getNextGainA() noexcept { return smootherA.getNextValue(); }
    float getNextGainMix() noexcept { return smootherMix.getNextValue(); }
    bool isGainBSmoothing() const noexcept { return smootherB.isSmoothing(); }
    bool isGainASmoothing() const noexcept { return smootherA.isSmoothing(); }
    bool isGainMixSmoothing() const noexcept { return smootherMix.isSmoothing(); }
    float getCurrentGainB() const noexcept { return smootherB.getCurrentValue(); }
    float getCurrentGainA() const noexcept { return smootherA.getCurrentValue(); }

    /** Gain of B in dB, trim and cap included; kept while B has no track. */
    float getGainDbB() const noexcept { return gainDbB; }

    /** The gain B would get without the true-peak cap: the one that matches, with the trim
        (or, in a streaming preview, the service's). Equal to getGainDbB() unless the cap
        holds B down. */
    float getUncappedGainDbB() const noexcept { return uncappedGainDbB; }

    /** The match had a loudness to match B to: the mix's (or the quieter slot's) was
        measured, or a lock brought its own figure. False while the match waits for the mix,
        and B plays at the trim alone. */
    bool hasMatchTarget() const noexcept { return matchTarget; }

    /** Gain of the side-A slot in dB, cap included; kept while it has no track. */
    float getGainDbA() const noexcept { return gainDbA; }

    /** The gains of B and of the side-A slot that the whole songs' loudness gives: those
        heard, unless the match follows the short-term loudness. For pictures of the whole
        song, such as its average spectrum. */
    float getWholeSongGainDbB() const noexcept { return wholeSongGainDbB; }
    float getWholeSongGainDbA() const noexcept { return wholeSongGainDbA; }

    /** Gain of the host's mix in dB: 0 unless a streaming service is previewed. */
    float getGainDbMix() const noexcept { return gainDbMix; }

    /** A service that raises quiet songs would raise the mix, but its loudness so far has
        not been steady for long enough to mean the song's: it plays at 0 dB meanwhile. */
    bool isLearningMixLoudness() const noexcept { return learningMix; }

    /** The cap lowered B's or the side-A slot's gain in the last block. */
    bool isPeakLimited() const noexcept { return peakLimited; }

    /** A loudness figure only means something above this (LUFS). */
    static bool isValidLoudness (float lufs) noexcept { return lufs > -69.0f; }

    /** The match of a song's loudness to a target in dB, at most 30 dB either way. */
    static float matchDb (float targetLufs, float songLufs) noexcept;

    /** A song's gain in dB limited by the true-peak cap. */
    static float cappedGainDb (float gainDb, const ReferenceTrack& track, bool& limited) noexcept;

    /** 10^(dB/20), or 0 at or below -100 dB. */
    static float toLinear (float gainDb) noexcept;

private:
    static void setGain (juce::SmoothedValue<float>& smoother, float gainDb, bool immediately) noexcept;
    void updateMatch (const BlockInputs& inputs);
    void updatePlatform (const BlockInputs& inputs, const StreamingPlatform& platform);
    void followMixSteadiness (const BlockInputs& inputs) noexcept;
    void restoreMixGlide() noexcept;
    void guardMixCeiling (const BlockInputs& inputs) noexcept;
    float followShortTerm (ShortTermFollower& follower, float targetLufs, float integratedTargetLufs,
                           const ReferenceTrack& track, bool newSong, const BlockInputs& inputs) noexcept;

    juce::SmoothedValue<float> smootherB, smootherA, smootherMix;
    ShortTermFollower followerB, followerA;

    /** The load ids of the songs the gains were last computed for; 0 before any. */
    juce::uint64 lastLoadIdB = 0;
    juce::uint64 lastLoadIdA = 0;
    float gainDbB = 0.0f;
    float uncappedGainDbB = 0.0f;
    bool matchTarget = false;
    float gainDbA = 0.0f;
    float wholeSongGainDbB = 0.0f;
    float wholeSongGainDbA = 0.0f;
    float gainDbMix = 0.0f;
    bool peakLimited = false;

    double sampleRate = 44100.0;
    int rampSteps = 1;
    bool mixRampShortened = false;
    float steadyFromLufs = -100.0f;
    double mixSteadyForSeconds = 0.0;
    bool mixLoudnessLearnt = false;
    bool learningMix = false;
};

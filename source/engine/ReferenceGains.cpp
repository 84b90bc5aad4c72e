#include "engine/ReferenceGains.h"

#include <cmath>

namespace
{
constexpr float maxMatchDb = 30.0f;
constexpr double rampSeconds = 0.4;

/** The mix's integrated loudness means something for a raise once it has stayed within
    this many LU for this long: in a song's first seconds the loudness so far lies below the
    song's, and a raise from it would be too large. */
constexpr float steadyToleranceLu = 0.5f;
constexpr double steadySeconds = 3.0;
} // namespace

ReferenceGains::ReferenceGains()
{
    smootherB.setCurrentAndTargetValue (1.0f);
    smootherA.setCurrentAndTargetValue (1.0f);
    smootherMix.setCurrentAndTargetValue (1.0f);
}

void ReferenceGains::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    mixSteadyForSeconds = 0.0;
    mixLoudnessLearnt = false;
    mixRampShortened = false;
    rampSteps = juce::jmax (1, (int) std::floor (sampleRate * rampSeconds));
    smootherB.reset (rampSteps);
    smootherA.reset (rampSteps);
    smootherMix.reset (rampSteps);
    followerB.prepare (sampleRate);
    followerA.prepare (sampleRate);
}

void ReferenceGains::update (const BlockInputs& in)
{
    followMixSteadiness (in);
    restoreMixGlide();
    learningMix = false;

    if (in.platform != nullptr)
    {
        updatePlatform (in, *in.platform);
        return;
    }

    // Without a preview the mix passes at exactly its own level, as it always did.
    gainDbMix = 0.0f;
    setGain (smootherMix, gainDbMix, false);
    updateMatch (in);
}

void ReferenceGains::followMixSteadiness (const BlockInputs& in) noexcept
{
    // Learnt once, the loudness stays learnt while the meter runs: the slow drift of a
    // song's loudness so far must not hold the raise back again in the middle of it. A
    // meter that starts again (no valid figure) learns again.
    if (! isValidLoudness (in.mixIntegratedLufs))
        mixLoudnessLearnt = false;

    if (! isValidLoudness (in.mixIntegratedLufs) || std::abs (in.mixIntegratedLufs - steadyFromLufs) > steadyToleranceLu)
    {
        steadyFromLufs = in.mixIntegratedLufs;
        mixSteadyForSeconds = 0.0;
        return;
    }

    mixSteadyForSeconds += (double) in.numSamples / sampleRate;
    mixLoudnessLearnt = mixLoudnessLearnt || mixSteadyForSeconds >= steadySeconds;
}

void ReferenceGains::restoreMixGlide() noexcept
{
    // A ramp shortened for the last block's peak goes back to the usual glide from where it is.
    if (! mixRampShortened)
        return;

    const auto now = smootherMix.getCurrentValue();
    const auto target = smootherMix.getTargetValue();
    smootherMix.reset (rampSteps);
    smootherMix.setCurrentAndTargetValue (now);
    smootherMix.setTargetValue (target);
    mixRampShortened = false;
}

void ReferenceGains::guardMixCeiling (const BlockInputs& in) noexcept
{
    if (in.mixLeft == nullptr || in.mixRight == nullptr)
        return;

    const auto current = smootherMix.getCurrentValue();

    if (current <= 1.0f)
        return;

    // The raise the mix's true peak so far allows, and the block's own samples. The mix is
    // heard through a lookahead (MixLookahead) long enough that the meter has read every
    // sample of this block, between its samples too.
    auto blockPeak = 0.0f;
    for (int i = 0; i < in.numSamples; ++i)
        blockPeak = juce::jmax (blockPeak, std::abs (in.mixLeft[i]), std::abs (in.mixRight[i]));

    const auto ceiling = toLinear (StreamingPlatforms::raisePeakCeilingDb);
    const auto allowed = juce::jmax (1.0f, juce::jmin (toLinear (StreamingPlatforms::raisePeakCeilingDb - in.mixTruePeakDb),
                                                       blockPeak > 0.0f ? ceiling / blockPeak : ceiling));

    if (current <= allowed)
        return;

    // A new peak the glide would play above the ceiling: the gain steps down to what it
    // allows from the block's first sample. A ramp judged by the samples' values would be
    // late for noise, whose peaks between samples stand decibels above them; the lookahead
    // makes the step come at most a millisecond before the peak, under the louder sound.
    const auto target = juce::jmin (allowed, smootherMix.getTargetValue());
    smootherMix.setCurrentAndTargetValue (target);
    mixRampShortened = true;
}

void ReferenceGains::updatePlatform (const BlockInputs& in, const StreamingPlatform& platform)
{
    auto limitedB = false;
    auto limitedA = false;
    followerB.reset();
    followerA.reset();

    if (in.trackB != nullptr)
    {
        const auto serviceGain = StreamingPlatforms::gainDb (platform, in.trackB->integratedLufs, in.trackB->truePeakDb);
        uncappedGainDbB = serviceGain;
        gainDbB = wholeSongGainDbB = cappedGainDb (serviceGain, *in.trackB, limitedB);
        setGain (smootherB, gainDbB, in.slotBChanged || in.trackB->loadId != lastLoadIdB);
        lastLoadIdB = in.trackB->loadId;
    }

    if (in.sideAIsSlot && in.trackA != nullptr)
    {
        const auto serviceGain = StreamingPlatforms::gainDb (platform, in.trackA->integratedLufs, in.trackA->truePeakDb);
        gainDbA = wholeSongGainDbA = cappedGainDb (serviceGain, *in.trackA, limitedA);
        setGain (smootherA, gainDbA, in.sourceAChanged || in.trackA->loadId != lastLoadIdA);
        lastLoadIdA = in.trackA->loadId;
    }

    // The service's raise stops a decibel below full scale, so the mix never needs the cap;
    // it waits until the mix's loudness so far is steady enough to stand for the song's.
    gainDbMix = in.sideAIsSlot ? 0.0f : StreamingPlatforms::gainDb (platform, in.mixIntegratedLufs, in.mixTruePeakDb);
    learningMix = gainDbMix > 0.0f && ! mixLoudnessLearnt;

    if (learningMix)
        gainDbMix = 0.0f;

    setGain (smootherMix, gainDbMix, false);
    guardMixCeiling (in);
    matchTarget = true;
    peakLimited = limitedB || limitedA;
}

void ReferenceGains::updateMatch (const BlockInputs& in)
{
    // Side A is the mix, or the quieter of two slots, so that neither is ever raised to match.
    auto integratedTarget = -100.0f;
    auto shortTermTarget = -100.0f;

    if (! in.sideAIsSlot)
    {
        integratedTarget = in.mixIntegratedLufs;
        shortTermTarget = in.mixShortTermLufs;
    }
    else if (in.trackB != nullptr && in.trackA != nullptr)
    {
        integratedTarget = juce::jmin (in.trackB->integratedLufs, in.trackA->integratedLufs);
        shortTermTarget = juce::jmin (in.trackB->getShortTermAt (in.positionSeconds),
                                      in.trackA->getShortTermAt (in.positionSeconds));
    }

    const auto followsShortTerm = in.matchOn && in.shortTermBasis;

    if (! followsShortTerm)
    {
        followerB.reset();
        followerA.reset();
    }

    auto limitedB = false;
    auto limitedA = false;

    if (in.trackB != nullptr)
    {
        const auto newSong = in.slotBChanged || in.trackB->loadId != lastLoadIdB;
        const auto likeForLike =
            ! in.sideAIsSlot && isValidLoudness (in.lockedMixLufs) && isValidLoudness (in.lockedVersionLufs);
        const auto measuredAtTheLock = ! in.sideAIsSlot && std::isfinite (in.lockedMatchDb);
        auto match = ! in.matchOn        ? 0.0f
                     : likeForLike       ? matchDb (in.lockedMixLufs, in.lockedVersionLufs)
                     : measuredAtTheLock ? juce::jlimit (-maxMatchDb, maxMatchDb, (float) in.lockedMatchDb)
                                         : matchDb (integratedTarget, in.trackB->integratedLufs);

        auto unused = false;
        wholeSongGainDbB = cappedGainDb (in.trimDb + match, *in.trackB, unused);

        if (followsShortTerm)
            match = followShortTerm (followerB, shortTermTarget, integratedTarget, *in.trackB, newSong, in);

        matchTarget = ! in.matchOn || likeForLike || measuredAtTheLock || isValidLoudness (integratedTarget)
                   || (followsShortTerm && followerB.hasStarted());
        uncappedGainDbB = in.trimDb + match;
        gainDbB = cappedGainDb (uncappedGainDbB, *in.trackB, limitedB);
        setGain (smootherB, gainDbB, newSong);
        lastLoadIdB = in.trackB->loadId;
    }

    if (in.sideAIsSlot && in.trackA != nullptr)
    {
        const auto newSong = in.sourceAChanged || in.trackA->loadId != lastLoadIdA;
        auto match = in.matchOn ? matchDb (integratedTarget, in.trackA->integratedLufs) : 0.0f;
        auto unused = false;
        wholeSongGainDbA = cappedGainDb (match, *in.trackA, unused);

        if (followsShortTerm)
            match = followShortTerm (followerA, shortTermTarget, integratedTarget, *in.trackA, newSong, in);

        gainDbA = cappedGainDb (match, *in.trackA, limitedA);
        setGain (smootherA, gainDbA, newSong);
        lastLoadIdA = in.trackA->loadId;
    }

    peakLimited = limitedB || limitedA;
}

float ReferenceGains::followShortTerm (ShortTermFollower& follower, float targetLufs, float integratedTargetLufs,
                                       const ReferenceTrack& track, bool newSong, const BlockInputs& in) noexcept
{
    // A new song, or the basis just chosen, starts from the whole-song match, so the gain
    // only ever glides from where it was; without that figure the first measured
    // difference decides.
    const auto integratedMatchDb = matchDb (integratedTargetLufs, track.integratedLufs);

    if (newSong || ! follower.hasStarted())
    {
        if (isValidLoudness (integratedTargetLufs) && isValidLoudness (track.integratedLufs))
            follower.startFrom (integratedMatchDb);
        else
            follower.reset();
    }

    const auto songLufs = track.getShortTermAt (in.positionSeconds);
    const auto valid = isValidLoudness (targetLufs) && isValidLoudness (songLufs);
    const auto followed = follower.follow (matchDb (targetLufs, songLufs), valid, in.numSamples);
    return follower.hasStarted() ? followed : integratedMatchDb;
}

float ReferenceGains::matchDb (float targetLufs, float songLufs) noexcept
{
    if (! isValidLoudness (targetLufs) || ! isValidLoudness (songLufs))
        return 0.0f;

    return juce::jlimit (-maxMatchDb, maxMatchDb, targetLufs - songLufs);
}

float ReferenceGains::cappedGainDb (float gainDb, const ReferenceTrack& track, bool& limited) noexcept
{
    const auto cap = -track.truePeakDb;
    limited = gainDb > cap;
    return limited ? cap : gainDb;
}

float ReferenceGains::toLinear (float gainDb) noexcept
{
    return gainDb > -100.0f ? std::pow (10.0f, gainDb * 0.05f) : 0.0f;
}

void ReferenceGains::setGain (juce::SmoothedValue<float>& smoother, float gainDb, bool immediately) noexcept
{
    if (immediately)
        smoother.setCurrentAndTargetValue (toLinear (gainDb));
    else
        smoother.setTargetValue (toLinear (gainDb));
}

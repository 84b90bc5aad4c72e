#include "engine/ReferencePlayer.h"

#include "engine/SampleTime.h"

#include <cmath>

namespace
{
constexpr double slotFadeSeconds = 0.02;
constexpr double sourceFadeSeconds = 0.01;
constexpr double blendSeconds = 0.015;
// Well above the seam's length below, so a region accepted as a loop has room for the whole seam
// between its start and its end.
constexpr double minimumLoopSeconds = 0.05;
constexpr double loopSeamSeconds = 0.008;
constexpr double nullDepthSeconds = 0.3;
constexpr float halfPi = 1.5707964f;

} // namespace

// The crossfade runs from 0 for side A to 1 for B, so a new player starts on side A.
ReferencePlayer::ReferencePlayer (SlotPlaybackState& playbackToUse)
    : playback (playbackToUse)
{
    abCrossfade.setCurrentAndTargetValue (0.0f);
}

void ReferencePlayer::prepare (double newSampleRate, int maximumBlockSize)
{
    sampleRate = newSampleRate;
    abCrossfade.reset ((int) std::floor (sampleRate * blendSeconds));
    nullAmount.reset ((int) std::floor (sampleRate * blendSeconds));
    abLaw.prepare (sampleRate);
    nullFit.prepare (sampleRate);
    fittingNull = false;
    fittedSlot = -1;

    const auto size = juce::jmax (1, maximumBlockSize);
    for (auto* buffer : { &sideABuffer, &referenceBuffer, &versionBuffer, &heardABuffer, &sideGains })
    {
        buffer->setSize (2, size);
        buffer->clear();
    }

    wasPlaying = false;
    lastSideA[0] = lastSideA[1] = 0.0f;

    for (auto* line : { &lateB, &lateVersion, &lateSideA, &lateGainB })
        line->reset();

    const auto seamLength = (size_t) juce::jmax (1, juce::roundToInt (sampleRate * loopSeamSeconds));
    seamFadeOut.resize (seamLength);
    seamFadeIn.resize (seamLength);

    for (size_t k = 0; k < seamLength; ++k)
    {
        const auto angle = ((float) k + 0.5f) / (float) seamLength * halfPi;
        seamFadeOut[k] = std::cos (angle);
        seamFadeIn[k] = std::sin (angle);
    }
}

// Resizing does not keep the contents, so a larger block has to be announced before any of these
// buffers is filled for it.
void ReferencePlayer::ensureCapacity (int numSamples)
{
    if (sideABuffer.getNumSamples() < numSamples)
        for (auto* buffer : { &sideABuffer, &referenceBuffer, &versionBuffer, &heardABuffer, &sideGains })
            buffer->setSize (2, numSamples);
}

//==============================================================================
void ReferencePlayer::applyChanges (const BlockSettings& settings, std::atomic<juce::int64>& pendingSeek,
                                    float currentGainB, ReferenceGains::BlockInputs& gainInputs)
{
    // These flags compare the settings with the last block's state, so they are taken before
    // currentSlot and currentSourceA are overwritten below.
    gainInputs.slotBChanged = settings.slotB != currentSlot;
    gainInputs.sourceAChanged = settings.sourceA != currentSourceA;
    gainInputs.sideAIsSlot = settings.sourceA >= 0;

    if (gainInputs.slotBChanged)
    {
        // The slot being left stores its place for a later return, while the fade reads on from
        // that same place at the gain B had. At 48 kHz the fade lasts 960 samples.
        playback.slotPositions[(size_t) currentSlot] = playPosition;
        fadeSlot = currentSlot;
        fadePosition = playPosition;
        fadeLength = fadeRemaining = juce::jmax (1, (int) (sampleRate * slotFadeSeconds));
        fadeGain = currentGainB;
        currentSlot = settings.slotB;
        playPosition = playback.slotPositions[(size_t) currentSlot].load();
    }

    currentSourceA = settings.sourceA;
    auto sideAJumps = gainInputs.sourceAChanged;

    for (int slot = 0; slot < SlotPlaybackState::numSlots; ++slot)
    {
        // The exchange clears the request as it reads it, so each reset is taken once. This
        // follows the slot change, so a reset wins over the position just stored or loaded. The
        // slot being played needs playPosition cleared as well, since its stored position is read
        // only when the slot is chosen.
        if (playback.pendingPositionReset[(size_t) slot].exchange (false))
        {
            playback.slotPositions[(size_t) slot] = 0;

            if (slot == currentSlot)
            {
                playPosition = 0;
                sideAJumps = sideAJumps || settings.sourceA >= 0;
            }
        }
    }

    // A slot on side A reads at B's position, so a new B slot or a reset position moves it too.
    if (sideAJumps || (gainInputs.slotBChanged && settings.sourceA >= 0))
        sourceFadeLength = sourceFadeRemaining = juce::jmax (1, (int) (sampleRate * sourceFadeSeconds));

    // A value of -1 means that no seek is waiting. A seek is taken after the resets and so wins
    // over them.
    if (const auto seek = pendingSeek.exchange (-1); seek >= 0)
        playPosition = seek;

    // Comes last because a followed timeline replaces whatever position the steps above have set.
    followTimeline (settings);
}

// Decides whether B's slot plays where the host is. If it does, the host's position plus the
// lock's offset replaces the play position, and the fraction, drift and polarity are set for
// readTracks. If not, the play position is left alone.
void ReferencePlayer::followTimeline (const BlockSettings& settings) noexcept
{
    // A lock being published this very moment is taken next block: the audio never waits.
    auto& lock = heardLocks[(size_t) currentSlot];
    playback.timelineLocks[(size_t) currentSlot].tryRead (lock);

    // Only a playing host drives the version: with the host stopped, PLAY runs it on its own
    // clock, which a position that stands still would hold on one block.
    followingTimeline = lock.isLocked() && settings.hostPlaying && settings.hostTimeline >= 0;
    timelineMissing = lock.isLocked() && settings.hostPlaying && settings.hostTimeline < 0;

    if (! followingTimeline)
    {
        // Still called when the timeline is not followed, so that a fit under way is dropped.
        followNullFit (settings, lock);
        return;
    }

    // Every block starts where the host is, so a host seek or loop moves the version with
    // it; a song on a clock of its own moves on by its drift between samples.
    const auto timelineSeconds = (double) settings.hostTimeline / sampleRate;
    // The offset grows with the timeline by the drift. With an offset of 0.5 s and a drift of
    // 0.00001, the song lies 0.501 s off at 100 s, which is 24048 samples at 48 kHz. Whole samples
    // move the play position; the rest goes to the interpolation kernel.
    const auto place = SampleTime::toPlace (lock.offsetSeconds + lock.drift * timelineSeconds, sampleRate);
    const auto position = settings.hostTimeline + place.whole;
    timelineOffsetSamples = (double) place.whole + place.fraction;
    timelineFraction = place.fraction;
    timelineDrift = lock.drift;
    followKernel();

    // Multiplied into B's gain, so a version locked as inverted has its sign turned round when
    // heard.
    timelinePolarity = lock.inverted ? -1.0f : 1.0f;
    followNullFit (settings, lock);

    // While the host runs straight on, the last block left playPosition where this one starts. Any
    // other place is a jump, and a slot on side A jumps along with B, so its source fade covers
    // the step.
    if (position != playPosition && settings.sourceA >= 0)
        sourceFadeLength = sourceFadeRemaining = juce::jmax (1, (int) (sampleRate * sourceFadeSeconds));

    playPosition = position;
}

// Builds a new kernel only when the fraction has moved. Without drift a single kernel serves the
// whole block; with drift this runs after each sample. The exact comparison works because
// kernelFraction is a plain copy.
void ReferencePlayer::followKernel() noexcept
{
    if (timelineFraction != kernelFraction)
    {
        fractionalDelay.kernelFor (timelineFraction, timelineKernel);
        kernelFraction = timelineFraction;
    }
}

void ReferencePlayer::stepTimelineDrift() noexcept
{
    timelineFraction += timelineDrift;

    if (timelineFraction >= 1.0)
    {
        timelineFraction -= 1.0;
        ++playPosition;
    }
    else if (timelineFraction < 0.0)
    {
        timelineFraction += 1.0;
        --playPosition;
    }

    followKernel();
}

void ReferencePlayer::followNullFit (const BlockSettings& settings, const SlotPlaybackState::TimelineLock& lock) noexcept
{
    // What was fitted holds for the lock it was fitted to, across stops, locates and null
    // listening turned off and on; the drift's follower moves the lock a little as it
    // learns without making it another. A new lock starts from the gain its search measured.
    if (currentSlot != fittedSlot || lock.generation != fittedGeneration)
    {
        if (lock.isLocked() && std::isfinite (lock.nullGain))
            nullFit.startFrom ((float) lock.nullGain);
        else
            nullFit.reset();
    }

    fittingNull = settings.nullListen && followingTimeline;
    fittedSlot = currentSlot;
    fittedGeneration = lock.generation;
}

// Takes the block's sums of squares and smooths their means. A block of 480 samples at 48 kHz
// gives k of about 0.033, so the smoothing time does not depend on the block size. Both sums span
// two channels but are divided by frames alone, which leaves their ratio unchanged. numSamples
// must not be zero.
void ReferencePlayer::followNullDepth (bool nullListening, float residual, float sideAPower, int numSamples) noexcept
{
    if (! nullListening)
    {
        smoothedResidualPower = smoothedSideAPower = 0.0;
        return;
    }

    // Both powers over the same 300 ms, so the depth reads steady through the music.
    const auto k = 1.0 - std::exp (-(double) numSamples / (sampleRate * nullDepthSeconds));
    smoothedResidualPower += k * ((double) residual / numSamples - smoothedResidualPower);
    smoothedSideAPower += k * ((double) sideAPower / numSamples - smoothedSideAPower);
}

// A side-A power of 0.01 over a residual of 0.0001 gives 20 dB. The floor under the residual keeps
// a perfect null finite, and the result stops at 200 dB. It turns negative when the difference is
// louder than side A.
std::optional<float> ReferencePlayer::getNullDepthDb() const noexcept
{
    if (smoothedSideAPower < 1.0e-12)
        return std::nullopt;

    return (float) juce::jmin (200.0, 10.0 * std::log10 (smoothedSideAPower / juce::jmax (1.0e-30, smoothedResidualPower)));
}

std::optional<float> ReferencePlayer::getFittedNullGain() const noexcept
{
    // Also while the host is stopped: the gain the null will play at when it starts.
    const auto& lock = getHeardLock();
    return lock.isLocked() && nullFit.isReady() ? std::optional<float> (nullFit.getTargetGain()) : std::nullopt;
}

// Offline settings leave all three tracks null; the blend then goes to side A. The current and
// fading slots come from applyChanges, so that has to run first.
ReferencePlayer::BlockTracks ReferencePlayer::findTracks (const ReferenceSlotBank::ScopedTrackAccess& access,
                                                          const BlockSettings& settings)
{
    BlockTracks tracks;

    if (! settings.offline)
    {
        tracks.b = access.get (currentSlot);
        tracks.fading = fadeSlot >= 0 && fadeRemaining > 0 ? access.get (fadeSlot) : nullptr;
        tracks.sideA = settings.sourceA >= 0 ? access.get (settings.sourceA) : nullptr;

        for (auto* track : { &tracks.b, &tracks.fading, &tracks.sideA })
            if (! isPlayable (*track))
                *track = nullptr;
    }

    if (fadeRemaining <= 0)
        fadeSlot = -1;

    return tracks;
}

// Songs are read one sample per output sample, so a song at another rate would play at the wrong
// speed and pitch. The half-hertz margin only absorbs rounding: 48000 against 44100 is refused.
bool ReferencePlayer::isPlayable (const ReferenceTrack* track) const noexcept
{
    return track != nullptr && track->audio.getNumSamples() > 0 && std::abs (track->sampleRate - sampleRate) < 0.5;
}

//==============================================================================
void ReferencePlayer::startLoopOrRestart (const BlockTracks& tracks, const BlockSettings& settings)
{
    const auto lengthB = tracks.b != nullptr ? (juce::int64) tracks.b->audio.getNumSamples() : 0;
    const auto lengthA = tracks.sideA != nullptr ? (juce::int64) tracks.sideA->audio.getNumSamples() : 0;
    // B's song sets the length for looping and restarting whenever there is one, even if side A's
    // is longer.
    const auto songLength = tracks.b != nullptr ? lengthB : lengthA;

    loopActive = false;

    // A slot that follows the timeline loops where the host loops, never on its own.
    if (followingTimeline)
        return;

    if (settings.loopEnabled && songLength > 0)
    {
        loopStart = SampleTime::toSamples (playback.loopStartSeconds[(size_t) currentSlot].load(), sampleRate);
        loopEnd = SampleTime::toSamples (playback.loopEndSeconds[(size_t) currentSlot].load(), sampleRate);
        // The region must start within the song, last more than 50 ms (2400 samples at 48 kHz) and
        // end no later than the song does.
        loopActive = loopStart >= 0 && loopEnd - loopStart > (juce::int64) (sampleRate * minimumLoopSeconds) &&
                     loopEnd <= songLength;

        // Without a usable region the whole song loops: a lit LOOP never runs into silence.
        if (! loopActive)
        {
            loopStart = 0;
            loopEnd = songLength;
            loopActive = true;
        }
    }

    // PLAY pressed at the very end starts over. wasPlaying still describes the previous block
    // here, so a song that runs out while playing is not restarted.
    if (settings.playing && ! wasPlaying && songLength > 0 && playPosition >= songLength - 1)
        playPosition = loopActive ? loopStart : 0;
}

// Covers the last samples before loopEnd, which is itself exclusive. With a loop end of 48000 and
// a seam of 384 samples, that is 47616 to 47999.
bool ReferencePlayer::isInLoopSeam() const noexcept
{
    return loopActive && playPosition >= loopEnd - (juce::int64) seamFadeOut.size() && playPosition < loopEnd;
}

/** The audio one loop length earlier leads into the loop start; it fades in under the
    loop's end, so that the sample after the wrap continues it. Before the song's start
    that audio is silence. */
void ReferencePlayer::blendLoopSeam (const float* const* song, juce::int64 songLength, float* frame) const noexcept
{
    // Valid only while isInLoopSeam holds; elsewhere the index would leave the tables.
    const auto fadeIndex = (size_t) (playPosition - (loopEnd - (juce::int64) seamFadeOut.size()));
    // For a loop from 10000 to 48000 the lead-in runs from 9616 to 9999 during the seam, so the
    // wrap to 10000 carries straight on from it.
    const auto leadIn = playPosition - (loopEnd - loopStart);

    for (int channel = 0; channel < 2; ++channel)
    {
        const auto incoming = leadIn >= 0 && leadIn < songLength ? song[channel][leadIn] : 0.0f;
        frame[channel] = seamFadeOut[fadeIndex] * frame[channel] + seamFadeIn[fadeIndex] * incoming;
    }
}

// Leaves B at unity gain in versionBuffer, B at its heard gain in referenceBuffer, and side A's
// song, still without its gain, in sideABuffer. The heard gain of B goes to sideGains for the
// codec. One of three paths does the work: a block copy, plain silence, or sample by sample when
// anything is changing.
void ReferencePlayer::readTracks (const BlockTracks& tracks, const BlockSettings& settings, int numSamples,
                                  ReferenceGains& gains)
{
    const auto lengthB = tracks.b != nullptr ? (juce::int64) tracks.b->audio.getNumSamples() : 0;
    const auto lengthA = tracks.sideA != nullptr ? (juce::int64) tracks.sideA->audio.getNumSamples() : 0;
    const auto lengthFading = tracks.fading != nullptr ? (juce::int64) tracks.fading->audio.getNumSamples() : 0;
    const auto longest = juce::jmax (lengthA, lengthB);
    const auto anyTrack = tracks.b != nullptr || tracks.sideA != nullptr;

    const auto channelsOf = [] (const ReferenceTrack* track)
    { return track != nullptr ? track->audio.getArrayOfReadPointers() : nullptr; };
    const auto* const* songB = channelsOf (tracks.b);
    const auto* const* songA = channelsOf (tracks.sideA);
    const auto* const* songFading = channelsOf (tracks.fading);

    auto* outB = referenceBuffer.getArrayOfWritePointers();
    auto* outVersion = versionBuffer.getArrayOfWritePointers();
    auto* outA = sideABuffer.getArrayOfWritePointers();
    auto* heardGainsB = sideGains.getWritePointer (1);

    // Goes before the choice of path, because it can move the position and sets the loop that
    // playsStraightOn tests.
    if (anyTrack)
        startLoopOrRestart (tracks, settings);

    if (settings.playing && playsStraightOn (tracks, numSamples, gains))
    {
        readStraightOn (songB, songA, numSamples, gains);
    }
    else if (! (settings.playing && anyTrack) && fadeRemaining == 0 && ! gains.isGainBSmoothing())
    {
        // Nothing plays and nothing fades out: every output is silence.
        for (auto* buffer : { &referenceBuffer, &versionBuffer, &sideABuffer })
            buffer->clear (0, numSamples);

        juce::FloatVectorOperations::clear (heardGainsB, numSamples);
    }
    else
    {
        for (int i = 0; i < numSamples; ++i)
        {
            float b[2] {}, a[2] {}, version[2] {};
            // Taken for every sample, even a silent one, so that a gain ramp keeps its length in
            // time.
            const auto gainB = gains.getNextGainB();
            heardGainsB[i] = 0.0f;

            if (settings.playing && anyTrack)
            {
                // The wrap comes before the read, so the sample at loopEnd itself is never played.
                // A seek to beyond the end of the loop lands on its start too.
                if (loopActive && playPosition >= loopEnd)
                    playPosition = loopStart;

                if (playPosition >= 0 && playPosition < longest)
                {
                    // A place between two samples needs the kernel; on a whole sample the song is
                    // copied exactly.
                    if (followingTimeline && timelineFraction > 0.0 && songB != nullptr)
                        FractionalDelay::read (songB, 2, lengthB, playPosition, timelineKernel, b);
                    else if (playPosition < lengthB)
                        for (int channel = 0; channel < 2; ++channel)
                            b[channel] = songB[channel][playPosition];

                    if (playPosition < lengthA)
                        for (int channel = 0; channel < 2; ++channel)
                            a[channel] = songA[channel][playPosition];

                    if (isInLoopSeam())
                    {
                        if (songB != nullptr)
                            blendLoopSeam (songB, lengthB, b);

                        if (songA != nullptr)
                            blendLoopSeam (songA, lengthA, a);
                    }

                    // Copied after the seam but before the gain, since the null fit measures the
                    // version at unity.
                    for (int channel = 0; channel < 2; ++channel)
                        version[channel] = b[channel];

                    // A null is heard at the gain that cancels best, once it is known.
                    lastGainB = followingTimeline ? timelinePolarity * gainB : gainB;
                    // getNextGain moves the fit's gain one step, so it is called once per sample
                    // played. lastGainB keeps the ordinary gain, from which a fit that is not
                    // ready yet will start.
                    const auto heardGainB = fittingNull && nullFit.isReady() ? nullFit.getNextGain() : lastGainB;
                    heardGainsB[i] = heardGainB;

                    for (int channel = 0; channel < 2; ++channel)
                        b[channel] *= heardGainB;

                    ++playPosition;

                    if (followingTimeline && timelineDrift != 0.0)
                        stepTimelineDrift();
                }
            }

            if (fadeRemaining > 0)
            {
                float old[2] {};

                if (songFading != nullptr && settings.playing && fadePosition >= 0 && fadePosition < lengthFading)
                {
                    // Each song keeps its own gain through the crossfade, so the old song's tail
                    // never plays at the new song's gain.
                    for (int channel = 0; channel < 2; ++channel)
                        old[channel] = fadeGain * songFading[channel][fadePosition];

                    ++fadePosition;
                }

                // The weight falls from 1 on the first sample to 1/960 on the last of a 960-sample
                // fade, so the first sample is still wholly the old song. After a pause, old stays
                // at zero and the counter runs on.
                const auto w = (float) fadeRemaining / (float) fadeLength;

                for (int channel = 0; channel < 2; ++channel)
                    b[channel] = (1.0f - w) * b[channel] + w * old[channel];

                --fadeRemaining;
            }

            for (int channel = 0; channel < 2; ++channel)
            {
                outB[channel][i] = b[channel];
                outA[channel][i] = a[channel];
                outVersion[channel][i] = version[channel];
            }
        }
    }

    wasPlaying = settings.playing;
    referencePlaying = settings.playing && anyTrack;
    // A loop never reaches an end. Otherwise the position has to pass the longer of the two songs,
    // so the shorter one falls silent first.
    reachedTheEnd = referencePlaying && ! loopActive && playPosition >= longest;
}

// True when each sample of the block would be a plain copy at one gain: no wrap, seam, fade, ramp,
// interpolation or fitted gain. With a loop end of 48000, a seam of 384 and blocks of 512, the
// last start that qualifies is 47104. An absent track sets no limit.
bool ReferencePlayer::playsStraightOn (const BlockTracks& tracks, int numSamples, const ReferenceGains& gains) const noexcept
{
    const auto end = playPosition + numSamples;
    const auto seamStart = loopEnd - (juce::int64) seamFadeOut.size();
    const auto holdsTheBlock = [end] (const ReferenceTrack* track)
    { return track == nullptr || end <= (juce::int64) track->audio.getNumSamples(); };

    return (tracks.b != nullptr || tracks.sideA != nullptr) && playPosition >= 0 && holdsTheBlock (tracks.b)
        && holdsTheBlock (tracks.sideA) && (! loopActive || end <= seamStart) && fadeRemaining == 0
        && ! gains.isGainBSmoothing() && ! (followingTimeline && (timelineFraction > 0.0 || timelineDrift != 0.0))
        && ! (fittingNull && nullFit.isReady());
}

// Has no bounds checks of its own and relies on playsStraightOn having said yes. One call for the
// gain stands for the whole block because a settled smoother returns the same value each time.
void ReferencePlayer::readStraightOn (const float* const* songB, const float* const* songA, int numSamples,
                                      ReferenceGains& gains) noexcept
{
    // The same samples and gains as the sample-by-sample read gives such a block, a channel
    // at a time.
    lastGainB = followingTimeline ? timelinePolarity * gains.getNextGainB() : gains.getNextGainB();
    juce::FloatVectorOperations::fill (sideGains.getWritePointer (1), lastGainB, numSamples);

    for (int channel = 0; channel < 2; ++channel)
    {
        auto* version = versionBuffer.getWritePointer (channel);
        auto* heardB = referenceBuffer.getWritePointer (channel);
        auto* a = sideABuffer.getWritePointer (channel);

        if (songB != nullptr)
        {
            juce::FloatVectorOperations::copy (version, songB[channel] + playPosition, numSamples);
            juce::FloatVectorOperations::multiply (heardB, version, lastGainB, numSamples);
        }
        else
        {
            juce::FloatVectorOperations::clear (version, numSamples);
            juce::FloatVectorOperations::clear (heardB, numSamples);
        }

        if (songA != nullptr)
            juce::FloatVectorOperations::copy (a, songA[channel] + playPosition, numSamples);
        else
            juce::FloatVectorOperations::clear (a, numSamples);
    }

    playPosition += numSamples;
}

//==============================================================================
void ReferencePlayer::hearSideA (const juce::AudioBuffer<float>& mix, int numSamples, const BlockSettings& settings,
                                 ReferenceGains& gains) noexcept
{
    const auto* mixLeft = mix.getReadPointer (0);
    const auto* mixRight = mix.getReadPointer (1);
    const auto* slotLeft = sideABuffer.getReadPointer (0);
    const auto* slotRight = sideABuffer.getReadPointer (1);
    const auto* versionLeft = versionBuffer.getReadPointer (0);
    const auto* versionRight = versionBuffer.getReadPointer (1);
    auto* heardLeft = heardABuffer.getWritePointer (0);
    auto* heardRight = heardABuffer.getWritePointer (1);
    auto* heardGainsA = sideGains.getWritePointer (0);
    auto* heardLeftB = referenceBuffer.getWritePointer (0);
    auto* heardRightB = referenceBuffer.getWritePointer (1);
    auto* heardGainsB = sideGains.getWritePointer (1);
    const auto sideAIsSlot = settings.sourceA >= 0;

    // At rest, with nothing to fit, side A is its source at one gain.
    if (sourceFadeRemaining == 0 && ! fittingNull && ! (sideAIsSlot ? gains.isGainASmoothing() : gains.isGainMixSmoothing()))
    {
        const auto gain = sideAIsSlot ? gains.getNextGainA() : gains.getNextGainMix();
        juce::FloatVectorOperations::multiply (heardLeft, sideAIsSlot ? slotLeft : mixLeft, gain, numSamples);
        juce::FloatVectorOperations::multiply (heardRight, sideAIsSlot ? slotRight : mixRight, gain, numSamples);
        juce::FloatVectorOperations::fill (heardGainsA, gain, numSamples);
        lastSideA[0] = heardLeft[numSamples - 1];
        lastSideA[1] = heardRight[numSamples - 1];
        return;
    }

    for (int i = 0; i < numSamples; ++i)
    {
        const auto gain = sideAIsSlot ? gains.getNextGainA() : gains.getNextGainMix();
        float a[] { gain * (sideAIsSlot ? slotLeft[i] : mixLeft[i]), gain * (sideAIsSlot ? slotRight[i] : mixRight[i]) };
        heardGainsA[i] = gain;

        if (sourceFadeRemaining > 0)
        {
            const auto w = (float) sourceFadeRemaining / (float) sourceFadeLength;

            for (int channel = 0; channel < 2; ++channel)
                a[channel] = (1.0f - w) * a[channel] + w * lastSideA[channel];

            --sourceFadeRemaining;
        }

        lastSideA[0] = heardLeft[i] = a[0];
        lastSideA[1] = heardRight[i] = a[1];

        // The fit cancels the version as its song holds it, before any codec, against side
        // A's source as it is; B then follows side A's own gain, so that a streaming
        // service's raise of the mix, or its glide, never unsettles the fit.
        if (fittingNull)
        {
            const float source[] { sideAIsSlot ? slotLeft[i] : mixLeft[i], sideAIsSlot ? slotRight[i] : mixRight[i] };
            const float version[] { versionLeft[i], versionRight[i] };
            nullFit.add (source, version);

            if (nullFit.isReady())
            {
                heardLeftB[i] *= gain;
                heardRightB[i] *= gain;
                heardGainsB[i] *= gain;
            }
        }
    }
}

void ReferencePlayer::delayLikeTheMix (int numSamples, bool heardLate) noexcept
{
    const auto delay = [numSamples, heardLate] (MixLookahead& line, juce::AudioBuffer<float>& audio, int first, int second)
    { line.process (audio.getWritePointer (first), audio.getWritePointer (second), numSamples, heardLate); };

    delay (lateB, referenceBuffer, 0, 1);
    delay (lateVersion, versionBuffer, 0, 1);
    delay (lateSideA, sideABuffer, 0, 1);
    // Side A's gains are written after this, so their channel only lends its room.
    delay (lateGainB, sideGains, 1, 0);
}

void ReferencePlayer::blend (juce::AudioBuffer<float>& buffer, int numSamples, const BlockSettings& settings,
                             const BlockTracks& tracks, ReferenceGains& gains, CodecPreview& codec,
                             bool codecArtefacts) noexcept
{
    abCrossfade.setTargetValue (settings.listenB && tracks.b != nullptr ? 1.0f : 0.0f);
    nullAmount.setTargetValue (settings.nullListen ? 1.0f : 0.0f);
    delayLikeTheMix (numSamples, settings.heardLate);

    hearSideA (buffer, numSamples, settings, gains);
    codec.process (heardABuffer.getArrayOfWritePointers(), referenceBuffer.getArrayOfWritePointers(),
                   sideGains.getReadPointer (0), sideGains.getReadPointer (1), numSamples, codecArtefacts);

    auto residual = 0.0f, sideAPower = 0.0f;
    auto* outLeft = buffer.getWritePointer (0);
    auto* outRight = buffer.getWritePointer (1);
    const auto weights = CorrelatedCrossfade::gainsAt (abCrossfade.getCurrentValue(), abLaw.getCorrelation());

    if (! abCrossfade.isSmoothing() && ! settings.nullListen && ! nullAmount.isSmoothing())
        blendAtRest (outLeft, outRight, numSamples, weights);
    else
        blendSampleBySample (outLeft, outRight, numSamples, settings, weights, residual, sideAPower);

    residualPower = settings.nullListen ? residual / (2.0f * (float) numSamples) : 0.0f;
    followNullDepth (settings.nullListen, residual, sideAPower, numSamples);

    if (fittingNull)
        nullFit.endBlock (numSamples, lastGainB);
}

void ReferencePlayer::blendAtRest (float* outLeft, float* outRight, int numSamples, CorrelatedCrossfade::Gains weights) noexcept
{
    const auto* refLeft = referenceBuffer.getReadPointer (0);
    const auto* refRight = referenceBuffer.getReadPointer (1);
    const auto* heardLeft = heardABuffer.getReadPointer (0);
    const auto* heardRight = heardABuffer.getReadPointer (1);

    // The correlation is still followed, for the next fade.
    abLaw.measureBlock (heardLeft, heardRight, refLeft, refRight, numSamples);

    // One weighted sum the compiler vectorises.
    for (int i = 0; i < numSamples; ++i)
    {
        outLeft[i] = weights.b * refLeft[i] + weights.a * heardLeft[i];
        outRight[i] = weights.b * refRight[i] + weights.a * heardRight[i];
    }
}

void ReferencePlayer::blendSampleBySample (float* outLeft, float* outRight, int numSamples, const BlockSettings& settings,
                                           CorrelatedCrossfade::Gains weights, float& residual, float& sideAPower) noexcept
{
    const auto* refLeft = referenceBuffer.getReadPointer (0);
    const auto* refRight = referenceBuffer.getReadPointer (1);
    const auto* heardLeft = heardABuffer.getReadPointer (0);
    const auto* heardRight = heardABuffer.getReadPointer (1);

    for (int i = 0; i < numSamples; ++i)
    {
        const float a[] { heardLeft[i], heardRight[i] };
        const float b[] { refLeft[i], refRight[i] };
        // Measured on every sample, before the weights are taken, so a fade under way uses the
        // correlation up to this sample.
        abLaw.measure (a, b);

        // At rest the weights stay exactly 0 and 1.
        if (abCrossfade.isSmoothing())
            weights = CorrelatedCrossfade::gainsAt (abCrossfade.getNextValue(), abLaw.getCorrelation());

        outLeft[i] = weights.b * b[0] + weights.a * a[0];
        outRight[i] = weights.b * b[1] + weights.a * a[1];

        // Null listening fades in over the blend's time, so turning it on never clicks.
        if (settings.nullListen || nullAmount.isSmoothing())
        {
            // An amount of 0 leaves the blend and 1 gives A minus B alone. With a blend of 0.8, a
            // difference of 0.4 and an amount of 0.25, the output is 0.7.
            const auto n = nullAmount.getNextValue();
            const float difference[] { a[0] - b[0], a[1] - b[1] };
            outLeft[i] += n * (difference[0] - outLeft[i]);
            outRight[i] += n * (difference[1] - outRight[i]);
            // Sums the full difference, not the part faded in so far, so the fade does not distort
            // the depth reading.
            residual += difference[0] * difference[0] + difference[1] * difference[1];
            sideAPower += a[0] * a[0] + a[1] * a[1];
        }
    }
}

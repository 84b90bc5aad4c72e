#include "engine/AudioEngine.h"

#include "engine/StreamingPlatforms.h"

#include <cmath>

namespace
{
constexpr double outputRampSeconds = 0.02;
constexpr float noLevelDb = PlaybackReadings::noLevelDb;
} // namespace

AudioEngine::AudioEngine (SlotPlaybackState& playback)
    : player (playback)
{
    // Silent until the first prepare, so that the first block fades in over the ramp.
    outputGain.setGainLinear (0.0f);
    outputGain.setRampDurationSeconds (outputRampSeconds);
}

void AudioEngine::prepare (double newSampleRate, int maximumBlockSize)
{
    sampleRate = newSampleRate;
    lockedLoudness.prepare (sampleRate);
    player.prepare (sampleRate, maximumBlockSize);
    gains.prepare (sampleRate);
    monitorSection.prepare (sampleRate);
    outputGain.prepare ({ sampleRate, (juce::uint32) juce::jmax (1, maximumBlockSize), 2 });
    codecPreview.prepare (sampleRate, maximumBlockSize);
    matchEqualiser.prepare (sampleRate);
    mixLookahead.reset();
    codecSlotB = -1;
}

const PlaybackReadings& AudioEngine::process (juce::AudioBuffer<float>& buffer, const Block& block,
                                              const MixReadings& mix, float mixBlockPeak,
                                              const ReferenceSlotBank::ScopedTrackAccess& trackAccess) noexcept
{
    const auto numSamples = buffer.getNumSamples();
    const auto& parameters = block.parameters;
    player.ensureCapacity (numSamples);
    blockReadings.hostGivesTimeline = block.hostTimeline >= 0;

    // From here on the mix is heard as late as the lookahead makes it, bypassed too, so
    // that the latency the host compensates stays what it was told.
    const auto lookahead = hearsTheMixThroughTheLookahead (parameters, block.offline);
    mixLookahead.process (buffer.getWritePointer (0), buffer.getWritePointer (1), numSamples, lookahead);

    if (parameters.bypass)
    {
        passBypassed (buffer, mix, mixBlockPeak);
        return blockReadings;
    }

    const auto settings = settingsFor (block, lookahead);
    auto gainInputs = gainInputsFor (block, mix, buffer);

    // Counted before the exchange, so that a seek counted here is always one this block
    // takes in; one asked for while the block runs shows on the play line until the next.
    const auto seeksBeforeThisBlock = seeksRequested.load();
    player.applyChanges (settings, pendingSeek, gains.getCurrentGainB(), gainInputs);
    followedSlot = player.isFollowingTimeline() ? settings.slotB : -1;

    const auto tracks = player.findTracks (trackAccess, settings);
    updateGains (gainInputs, tracks, settings.slotB);

    player.readTracks (tracks, settings, numSamples, gains);
    blockReadings.seeksTakenIn = seeksBeforeThisBlock;
    readPlayerFigures();

    // The mix and the version over the same samples of the timeline, before the blend
    // replaces the mix.
    if (player.isFollowingTimeline())
    {
        const float* const mixChannels[] { buffer.getReadPointer (0), buffer.getReadPointer (1) };
        lockedLoudness.process (mixChannels, player.getUnityB(), numSamples);
    }

    restartCodecPeaksOnNewSongs (settings);
    // What the codec takes away is for a service that has a codec; the artefacts of none
    // are silence, which is what a lossless tier takes away.
    const auto codecArtefacts = parameters.codecPreview == 2 && gainInputs.platform != nullptr;
    // The match shapes the mix as side A, after everything that measures it as it is.
    matchEqualiser.process (buffer.getWritePointer (0), buffer.getWritePointer (1), numSamples,
                            parameters.tonalMatch && settings.sourceA < 0 && ! settings.offline, parameters.tonalAmount);
    blockReadings.tonalMatchHeard = matchEqualiser.isRunning();
    player.blend (buffer, numSamples, settings, tracks, gains, codecPreview, codecArtefacts);
    readNullFigures();
    monitorSection.process (buffer, numSamples, parameters.monitor, parameters.band);
    applyOutputStage (buffer, parameters.outputTrimDb);
    playbackReadings.publish (blockReadings);
    return blockReadings;
}

void AudioEngine::passBypassed (juce::AudioBuffer<float>& buffer, const MixReadings& mix, float mixBlockPeak) noexcept
{
    float* const channels[] { buffer.getWritePointer (0), buffer.getWritePointer (1) };
    codecPreview.passDelayed (channels, buffer.getNumSamples());
    // Back from bypass the match starts flat again, rather than from a state of long ago.
    matchEqualiser.reset();
    blockReadings.tonalMatchHeard = false;
    blockReadings.referencePlaying = false;
    blockReadings.outputPeakDb = mix.blockPeakDb;
    playbackReadings.publish (blockReadings);
    holdOutputPeak (mixBlockPeak);
}

ReferencePlayer::BlockSettings AudioEngine::settingsFor (const Block& block, bool heardLate) const noexcept
{
    const auto& parameters = block.parameters;
    ReferencePlayer::BlockSettings settings;
    settings.heardLate = heardLate;
    settings.offline = block.offline;
    settings.slotB = parameters.slotB;
    settings.sourceA = settings.offline ? -1 : parameters.sourceA;
    // The blind test always loops, so that neither B nor X can give itself away by running out.
    settings.loopEnabled = parameters.loopEnabled || parameters.abxMode;
    settings.hostPlaying = parameters.followHost && block.hostPlaying;
    settings.playing = block.freePlay || settings.hostPlaying;
    settings.hostTimeline = block.hostTimeline;
    settings.nullListen = parameters.nullListen && ! settings.offline;
    settings.listenB = (parameters.abxMode ? block.blindTestHearsB : parameters.listenB) && ! settings.offline;
    return settings;
}

ReferenceGains::BlockInputs AudioEngine::gainInputsFor (const Block& block, const MixReadings& mix,
                                                        const juce::AudioBuffer<float>& buffer) const noexcept
{
    const auto& parameters = block.parameters;
    ReferenceGains::BlockInputs gainInputs;
    gainInputs.matchOn = parameters.matchOn;
    gainInputs.shortTermBasis = parameters.shortTermMatch;
    gainInputs.trimDb = parameters.trimDb;
    gainInputs.mixIntegratedLufs = mix.integratedLufs;
    gainInputs.mixShortTermLufs = mix.shortTermLufs;
    gainInputs.mixTruePeakDb = mix.truePeakDb;
    gainInputs.numSamples = buffer.getNumSamples();
    gainInputs.mixLeft = buffer.getReadPointer (0);
    gainInputs.mixRight = buffer.getReadPointer (1);
    // A preview is for listening: a bounce renders the mix at its own level.
    gainInputs.platform = isPreviewingAService (parameters, block.offline)
                              ? &StreamingPlatforms::all()[(size_t) (parameters.platform - 1)]
                              : nullptr;
    return gainInputs;
}

void AudioEngine::updateGains (ReferenceGains::BlockInputs& gainInputs, const ReferencePlayer::BlockTracks& tracks,
                               int slotB) noexcept
{
    gainInputs.trackB = tracks.b;
    gainInputs.trackA = tracks.sideA;

    // A locked B keeps what its lock measured while the host stops, so that what the window
    // shows, and the gain the next play starts at, are the lock's own.
    if (const auto& lock = player.getHeardLock(); lock.isLocked())
    {
        lockedLoudness.follow (slotB, lock.generation);
        gainInputs.lockedMixLufs = lockedLoudness.getMixLufs();
        gainInputs.lockedVersionLufs = lockedLoudness.getVersionLufs();
        gainInputs.lockedMatchDb = lock.matchDb;
    }

    gainInputs.positionSeconds = (double) player.getPlayPosition() / sampleRate;
    gains.update (gainInputs);
    blockReadings.gainDbB = gains.getGainDbB();
    blockReadings.gainDbA = gains.getGainDbA();
    blockReadings.wholeSongGainDbB = gains.getWholeSongGainDbB();
    blockReadings.wholeSongGainDbA = gains.getWholeSongGainDbA();
    blockReadings.previewLearning = gains.isLearningMixLoudness();
    blockReadings.gainDbMix = gains.getGainDbMix();
    blockReadings.peakLimited = gains.isPeakLimited();
    blockReadings.uncappedGainDbB = gains.getUncappedGainDbB();
    blockReadings.matchHasTarget = gains.hasMatchTarget();
}

void AudioEngine::readPlayerFigures() noexcept
{
    blockReadings.playheadSamples = player.getPlayPosition();
    blockReadings.referencePlaying = player.isReferencePlaying();
    blockReadings.followingTimeline = player.isFollowingTimeline();
    blockReadings.timelineMissing = player.isTimelineMissing();
    blockReadings.timelineOffsetSamples = player.getTimelineOffsetSamples();
    blockReadings.timelineDriftPpm = player.getHeardLock().drift * 1.0e6;
}

void AudioEngine::readNullFigures() noexcept
{
    blockReadings.residualDb = juce::Decibels::gainToDecibels (std::sqrt (player.getResidualPower()), noLevelDb);
    const auto fittedGain = player.getFittedNullGain();
    blockReadings.nullGainDb = fittedGain.has_value() ? juce::Decibels::gainToDecibels (std::abs (*fittedGain), noLevelDb)
                                                      : noLevelDb;
    blockReadings.nullGainInverted = fittedGain.has_value() && *fittedGain < 0.0f;
    const auto depth = player.getNullDepthDb();
    blockReadings.hasNullDepth = depth.has_value();
    blockReadings.nullDepthDb = depth.value_or (0.0f);
}

void AudioEngine::restartCodecPeaksOnNewSongs (const ReferencePlayer::BlockSettings& settings) noexcept
{
    if (settings.slotB != codecSlotB)
        codecPreview.restartPeakB();

    if (settings.sourceA != codecSourceA)
        codecPreview.restartPeakA();

    codecSlotB = settings.slotB;
    codecSourceA = settings.sourceA;
}

void AudioEngine::applyOutputStage (juce::AudioBuffer<float>& buffer, float outputTrimDb) noexcept
{
    const auto numSamples = buffer.getNumSamples();
    outputGain.setGainLinear (ReferenceGains::toLinear (outputTrimDb));

    float* channels[] = { buffer.getWritePointer (0), buffer.getWritePointer (1) };
    juce::dsp::AudioBlock<float> block (channels, 2, (size_t) numSamples);
    outputGain.process (juce::dsp::ProcessContextReplacing<float> (block));

    const auto peak = buffer.getMagnitude (0, numSamples);
    blockReadings.outputPeakDb = juce::Decibels::gainToDecibels (peak, noLevelDb);
    holdOutputPeak (peak);
}

void AudioEngine::holdOutputPeak (float peak) noexcept
{
    auto held = outputPeakHold.load();

    while (peak > held && ! outputPeakHold.compare_exchange_weak (held, peak))
    {
    }
}

float AudioEngine::takeOutputPeakDb() noexcept
{
    return juce::Decibels::gainToDecibels (outputPeakHold.exchange (0.0f), noLevelDb);
}

void AudioEngine::requestSeek (juce::int64 position) noexcept
{
    position = juce::jmax ((juce::int64) 0, position);
    requestedSeekPosition = position;
    pendingSeek = position;
    ++seeksRequested;
}

PlaybackReadings AudioEngine::getPlaybackReadings() const noexcept
{
    auto readings = playbackReadings.read();

    if (readings.seeksTakenIn != seeksRequested.load())
        readings.playheadSamples = requestedSeekPosition.load();

    return readings;
}

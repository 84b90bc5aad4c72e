#include "core/OrvimolParlexProcessor.h"

#include "analysis/NonFiniteSamples.h"
#include "core/ParameterIds.h"
#include "core/SavedState.h"
#include "core/SteppedIntParameter.h"
#include "engine/SampleTime.h"
#include "engine/StreamingPlatforms.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr auto pluginName = "ZivuvuViru Parlex (AB)";

// Steinberg's validator rejects a program without a name, so the single program has one.
constexpr auto defaultProgramName = "Default";

static_assert (SlotPlaybackState::numSlots == ReferenceSlotBank::numSlots, "a playback state for every slot");

// For slots given from outside, which go on to index the loop point arrays directly.
int clampSlot (int slot)
{
    return juce::jlimit (0, SlotPlaybackState::numSlots - 1, slot);
}

/** A host's bad samples count as silence everywhere: in the meters, the filters, the blend
    and what the plug-in passes on, so that one bad block cannot leave anything stuck. */
void silenceNonFiniteInput (juce::AudioBuffer<float>& buffer, int numSamples)
{
    // A buffer marked as cleared holds only zeros, and asking it for a write pointer would take
    // the mark away.
    if (buffer.hasBeenCleared())
        return;

    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
        silenceNonFiniteSamples (buffer.getWritePointer (channel), numSamples);
}

// Audio Unit builds order parameters by this hint first, so the streaming, null and codec
// parameters pass their own and the order of the others stays as it is.
juce::ParameterID parameterId (const juce::String& id, int versionHint = ParameterIds::versionHint)
{
    return { id, versionHint };
}

// "Off" takes index 0, so choice 1 is entry 0 of the platform list; processBlock and wantedCodec
// subtract one for that. A saved state holds the index, so a platform put in the middle of the
// list would change what an old project selects.
juce::StringArray platformChoices()
{
    juce::StringArray choices { "Off" };

    for (const auto& platform : StreamingPlatforms::all())
        choices.add (platform.name);

    return choices;
}

// Index 0 is the mix itself, and the eight slots after it go with the slot parameter's range of 1
// to 8.
juce::StringArray slotChoices()
{
    juce::StringArray choices { "Mix" };

    for (int slot = 1; slot <= 8; ++slot)
        choices.add ("Slot " + juce::String (slot));

    return choices;
}

/** A level as people type it: "-3.5", "+2 dB", "-3,5dB" or with a typographic minus. The
    parameter's range then clamps it. */
float decibelsFromText (const juce::String& text)
{
    const auto number = text.trim()
                            .replace ("dB", "", true)
                            .replace (juce::String::fromUTF8 ("\xe2\x88\x92"), "-")
                            .replaceCharacter (',', '.')
                            .trim();
    return number.getFloatValue();
}

std::unique_ptr<juce::AudioParameterFloat> makeDecibelParameter (const juce::String& id, const juce::String& name,
                                                                 float minimum, float maximum)
{
    return std::make_unique<juce::AudioParameterFloat> (
        parameterId (id), name, juce::NormalisableRange<float> { minimum, maximum, 0.1f, 1.0f }, 0.0f,
        juce::AudioParameterFloatAttributes().withLabel ("dB").withValueFromStringFunction (decibelsFromText));
}
} // namespace

//==============================================================================
OrvimolParlexProcessor::OrvimolParlexProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
    , apvts (*this, nullptr, "PARAMETERS", createParameterLayout())
    , slotBank (
          playback, [this] { return currentSampleRate.load(); }, [this] { triggerAsyncUpdate(); })
{
    startTimer (timerIntervalMs);
}

OrvimolParlexProcessor::~OrvimolParlexProcessor()
{
    // The order matters: the timer goes first, so that its callback gives the slot bank no more
    // work. The bank can trigger an update until it is shut down, so the pending update is
    // cancelled last; cancelled earlier, a new one could still arrive while the processor is being
    // destroyed.
    stopTimer();
    slotBank.shutDown();
    cancelPendingUpdate();
}

//==============================================================================
juce::AudioProcessorValueTreeState::ParameterLayout OrvimolParlexProcessor::createParameterLayout()
{
    using namespace ParameterIds;

    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    layout.add (std::make_unique<juce::AudioParameterBool> (parameterId (refActive), "Listen B (Reference)", false),
                std::make_unique<SteppedIntParameter> (parameterId (slot), "Reference Slot (B)", 1, 8, 1),
                std::make_unique<juce::AudioParameterChoice> (parameterId (sourceA), "Source A", slotChoices(), 0),
                std::make_unique<juce::AudioParameterBool> (parameterId (abxMode), "ABX Blind Test", false),
                std::make_unique<juce::AudioParameterChoice> (parameterId (matchMode), "Loudness Match",
                                                              juce::StringArray { "Auto", "Off" }, 0),
                makeDecibelParameter (trim, "Reference Trim", -12.0f, 12.0f),
                std::make_unique<juce::AudioParameterChoice> (parameterId (monitor), "Monitor",
                                                              juce::StringArray { "Stereo", "Mono", "Side" }, 0),
                std::make_unique<juce::AudioParameterChoice> (parameterId (band), "Band Solo",
                                                              juce::StringArray { "Full", "Low", "Mid", "High" }, 0),
                std::make_unique<juce::AudioParameterBool> (parameterId (followHost), "Follow Host Transport", true),
                std::make_unique<juce::AudioParameterBool> (parameterId (loopEnabled), "Loop", false),
                makeDecibelParameter (outputTrim, "Output", -24.0f, 12.0f),
                std::make_unique<juce::AudioParameterBool> (parameterId (bypass), "Bypass", false),
                std::make_unique<juce::AudioParameterChoice> (parameterId (platform, streamingPreviewVersionHint),
                                                              "Streaming Preview", platformChoices(), 0),
                std::make_unique<juce::AudioParameterChoice> (parameterId (matchBasis, streamingPreviewVersionHint),
                                                              "Match Basis",
                                                              juce::StringArray { "Integrated", "Short-term" }, 0),
                std::make_unique<juce::AudioParameterBool> (parameterId (nullListen, nullListenVersionHint),
                                                            "Null (A - B)", false),
                std::make_unique<juce::AudioParameterChoice> (parameterId (ParameterIds::codecPreview, codecPreviewVersionHint),
                                                              "Codec Preview",
                                                              juce::StringArray { "Off", "Codec", "Artefacts" }, 0),
                std::make_unique<juce::AudioParameterBool> (parameterId (tonalMatch, tonalMatchVersionHint),
                                                            "Tonal Match (A)", false),
                std::make_unique<juce::AudioParameterFloat> (
                    parameterId (tonalAmount, tonalMatchVersionHint), "Tonal Match Amount",
                    juce::NormalisableRange<float> (0.0f, 100.0f, 1.0f), 100.0f,
                    juce::AudioParameterFloatAttributes().withLabel ("%")),
                std::make_unique<juce::AudioParameterChoice> (parameterId (tonalTarget, tonalMatchVersionHint),
                                                              "Tonal Match Target",
                                                              juce::StringArray { "Reference B", "All References" }, 0));

    return layout;
}

int OrvimolParlexProcessor::getSlotIndexB() const
{
    return parameters.read().slotB;
}

int OrvimolParlexProcessor::getSourceAIndex() const
{
    return parameters.read().sourceA;
}

//==============================================================================
const juce::String OrvimolParlexProcessor::getName() const
{
    return pluginName;
}

void OrvimolParlexProcessor::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    // Small drifts add up: each one asks the slot bank to compare every track's rate with
    // the new one, which only reloads tracks more than 0.5 Hz away.
    const auto rateChanged = sampleRate != currentSampleRate.load();
    currentSampleRate = sampleRate;

    // A bounce runs faster than a worker could follow it, and nobody hears its blocks.
    mixAnalysis.prepare (sampleRate, maximumExpectedSamplesPerBlock,
                         measuresEverythingInTheBlock || isNonRealtime() ? MixAnalysis::ShownFigures::inTheBlock
                                                                         : MixAnalysis::ShownFigures::onAWorker);
    versionLock.prepare (sampleRate);
    engine.prepare (sampleRate, maximumExpectedSamplesPerBlock);
    followCodecChoice();

    if (rateChanged)
        slotBank.requestReloadAll();
}

void OrvimolParlexProcessor::releaseResources() {}

void OrvimolParlexProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const juce::ScopedNoDenormals noDenormals;
    const auto numSamples = buffer.getNumSamples();

    if (numSamples <= 0)
        return;

    silenceNonFiniteInput (buffer, numSamples);

    if (getMainBusNumInputChannels() == 1 && buffer.getNumChannels() > 1 && ! buffer.hasBeenCleared())
        buffer.copyFrom (1, 0, buffer, 0, 0, numSamples);

    if (buffer.getNumChannels() < 2)
        return;

    const auto block = readBlock (parameters.read());

    // What a stopped host sends was never played, and a stop keeps what was: the engineer
    // stops the DAW, then locks a version to what they just heard.
    if (block.hostPlaying)
        versionLock.appendPlayed (buffer.getReadPointer (0), buffer.getReadPointer (1), numSamples, block.hostTimeline);

    const auto mixBlockPeak = mixAnalysis.process (buffer.getReadPointer (0), buffer.getReadPointer (1), numSamples);

    const ReferenceSlotBank::ScopedTrackAccess tracks (slotBank);
    engine.process (buffer, block, mixAnalysis.getAudioThreadReadings(), mixBlockPeak, tracks);
    versionLock.noteFollowed (engine.getFollowedSlot());

    // Free play stops at the end of the song, so that PLAY never shows silence as playing.
    if (engine.hasReachedTheEnd())
        freePlay = false;
}

AudioEngine::Block OrvimolParlexProcessor::readBlock (const BlockParameters& blockParameters) const
{
    AudioEngine::Block block;
    block.parameters = blockParameters;
    block.freePlay = freePlay.load();
    block.blindTestHearsB = abxSession.isBHeard();
    block.offline = isNonRealtime();

    if (auto* hostPlayHead = getPlayHead())
    {
        if (const auto position = hostPlayHead->getPosition(); position.hasValue())
        {
            block.hostPlaying = position->getIsPlaying();

            if (const auto timeline = position->getTimeInSamples(); timeline.hasValue())
                block.hostTimeline = *timeline;
        }
    }

    return block;
}

void OrvimolParlexProcessor::seekToSeconds (double seconds)
{
    engine.requestSeek (SampleTime::toSamples (seconds, currentSampleRate.load()));
}

double OrvimolParlexProcessor::getPlayheadSeconds() const
{
    return getPlaybackReadings().playheadSecondsAt (currentSampleRate.load());
}

//==============================================================================
SectionAlignment::Outcome OrvimolParlexProcessor::alignSectionToMix()
{
    constexpr int minimumTrackFrames = 50;
    constexpr int minimumMixFrames = 48;
    constexpr int maximumMixFrames = 96;

    const auto track = getTrack (getSlotIndexB());

    if (track == nullptr || track->frameCount < minimumTrackFrames)
        return { SectionAlignment::Outcome::Kind::noReference };

    std::vector<float> mixFrames;
    const auto count = copyRecentMixFrames (mixFrames, maximumMixFrames);

    int activeFrames = 0;

    for (int frame = 0; frame < count; ++frame)
    {
        const auto begin = mixFrames.begin() + frame * numSpectrumBands;

        if (*std::max_element (begin, begin + numSpectrumBands) > -100.0f)
            ++activeFrames;
    }

    if (count < minimumMixFrames || activeFrames < (3 * count) / 4)
        return { SectionAlignment::Outcome::Kind::mixTooShort };

    if (track->frameCount < count)
        return { SectionAlignment::Outcome::Kind::referenceTooShort };

    const auto match =
        SectionAlignment::findBestStretch (track->spectrumFrames.data(), track->frameCount, mixFrames.data(), count);
    const auto seconds = (match.offset + count) * (double) track->frameHop() / track->sampleRate;
    seekToSeconds (seconds);
    return { SectionAlignment::Outcome::Kind::jumped, seconds, SectionAlignment::confidenceOf (match) };
}

VersionLock::Request OrvimolParlexProcessor::requestVersionLock (int slot)
{
    // Gathers the track, its file and the rate up front, so that the search needs nothing but the
    // request.
    return versionLock.request (slot, getTrack (slot), fileOfSlot (slot), getCurrentSampleRate());
}

void OrvimolParlexProcessor::applyVersionLock (const VersionLock::Request& request, VersionLock::Outcome& outcome)
{
    // Passes the file the slot has now beside the request made earlier, as the slot may have been
    // given another one during the search.
    versionLock.apply (request, outcome, fileOfSlot (request.slot));
}

VersionLock::Outcome OrvimolParlexProcessor::lockSlotToMix (int slot)
{
    // Runs all three steps in a row, so the calling thread waits for the whole search.
    const auto request = requestVersionLock (slot);
    auto outcome = VersionLock::search (request);
    applyVersionLock (request, outcome);
    return outcome;
}

juce::File OrvimolParlexProcessor::fileOfSlot (int slot) const
{
    const auto path = getSlot (slot).path;
    // JUCE expects an absolute path when it builds a File, so an empty or relative one gives an
    // empty File instead.
    return juce::File::isAbsolutePath (path) ? juce::File (path) : juce::File();
}

void OrvimolParlexProcessor::lockSlotToTimeline (int slot, double offsetSeconds, bool inverted, double drift)
{
    versionLock.lock (slot, offsetSeconds, inverted, drift);
}

void OrvimolParlexProcessor::nudgeTimelineOffset (int slot, double samples)
{
    // Locks are held in seconds, so the step is converted at the current rate: 12 samples at 48
    // kHz are 0.25 ms. Parts of a sample work too.
    versionLock.nudge (slot, samples / getCurrentSampleRate());
}

void OrvimolParlexProcessor::unlockSlotFromTimeline (int slot)
{
    versionLock.unlock (slot);
}

std::optional<double> OrvimolParlexProcessor::getTimelineOffset (int slot) const
{
    return versionLock.getOffset (slot);
}

bool OrvimolParlexProcessor::isTimelineInverted (int slot) const
{
    return versionLock.isInverted (slot);
}

double OrvimolParlexProcessor::getTimelineDrift (int slot) const
{
    return versionLock.getDrift (slot);
}

juce::int64 OrvimolParlexProcessor::getDriftFollowedUpTo (int slot) const
{
    return versionLock.getFollowedUpTo (slot);
}

//==============================================================================
double OrvimolParlexProcessor::getTailLengthSeconds() const
{
    return 0.0;
}
bool OrvimolParlexProcessor::acceptsMidi() const
{
    return false;
}
bool OrvimolParlexProcessor::producesMidi() const
{
    return false;
}
bool OrvimolParlexProcessor::isMidiEffect() const
{
    return false;
}

int OrvimolParlexProcessor::getNumPrograms()
{
    // Some hosts do not cope with a plug-in that reports no programs.
    return 1;
}
int OrvimolParlexProcessor::getCurrentProgram()
{
    return 0;
}
void OrvimolParlexProcessor::setCurrentProgram (int) {}
const juce::String OrvimolParlexProcessor::getProgramName (int)
{
    return defaultProgramName;
}
void OrvimolParlexProcessor::changeProgramName (int, const juce::String&) {}

//==============================================================================
void OrvimolParlexProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    std::array<SavedState::Reference, SlotPlaybackState::numSlots> references;

    for (int slot = 0; slot < SlotPlaybackState::numSlots; ++slot)
    {
        const auto lock = playback.getTimelineLock (slot);
        references[(size_t) slot] = { slotBank.getSavedPath (slot), playback.loopStartSeconds[(size_t) slot].load(),
                                      playback.loopEndSeconds[(size_t) slot].load(),
                                      lock.offsetSeconds, lock.inverted, lock.drift, lock.nullGain, lock.matchDb };
    }

    SavedState::write (apvts.copyState(), editorView, references, destData);
}

void OrvimolParlexProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    const auto restored = SavedState::read (data, sizeInBytes);

    if (! restored.has_value())
        return;

    std::vector<ReferenceSlotBank::LoadRequest> restoredSlots;

    if (restored->hasReferences)
    {
        for (int slot = 0; slot < SlotPlaybackState::numSlots; ++slot)
        {
            if (restored->named[(size_t) slot])
            {
                playback.loopStartSeconds[(size_t) slot] = restored->loopStarts[(size_t) slot];
                playback.loopEndSeconds[(size_t) slot] = restored->loopEnds[(size_t) slot];
            }

            if (const auto offset = restored->timelineOffsets[(size_t) slot]; SlotPlaybackState::isLocked (offset))
                versionLock.lock (slot, offset, restored->timelineInverted[(size_t) slot],
                                  restored->timelineDrifts[(size_t) slot], restored->timelineGains[(size_t) slot],
                                  restored->timelineMatchesDb[(size_t) slot]);
            else
                versionLock.unlock (slot);

            restoredSlots.push_back ({ slot, restored->files[(size_t) slot] });
        }
    }

    editorView.readFrom (restored->view.get());
    apvts.replaceState (juce::ValueTree::fromXml (*restored->parameters));
    slotBank.queueRestoredLoads (restoredSlots);
}

//==============================================================================
bool OrvimolParlexProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto input = layouts.getMainInputChannelSet();
    const auto output = layouts.getMainOutputChannelSet();

    // The output has to be stereo, as the blend and output stages write two channels; a mono input
    // is allowed because processBlock copies it to the second.
    return output == juce::AudioChannelSet::stereo() &&
           (input == juce::AudioChannelSet::stereo() || input == juce::AudioChannelSet::mono());
}

//==============================================================================
void OrvimolParlexProcessor::loadReferenceFile (int slot, const juce::File& file)
{
    slotBank.loadReferenceFile (slot, file);
}

void OrvimolParlexProcessor::clearSlot (int slot)
{
    slotBank.clearSlot (slot);
}

ReferenceSlot OrvimolParlexProcessor::getSlot (int slot) const
{
    return slotBank.getSlot (slot);
}

std::shared_ptr<ReferenceTrack> OrvimolParlexProcessor::getTrack (int slot) const
{
    return slotBank.getTrack (slot);
}

void OrvimolParlexProcessor::getLoopRegion (int slot, double& start, double& end) const
{
    slot = clampSlot (slot);
    start = playback.loopStartSeconds[(size_t) slot].load();
    end = playback.loopEndSeconds[(size_t) slot].load();
}

void OrvimolParlexProcessor::setLoopRegion (int slot, double start, double end)
{
    slot = clampSlot (slot);
    playback.loopStartSeconds[(size_t) slot] = (float) SampleTime::limitSeconds (start);
    playback.loopEndSeconds[(size_t) slot] = (float) SampleTime::limitSeconds (end);
}

void OrvimolParlexProcessor::handleAsyncUpdate()
{
    // Answers the trigger the constructor handed to the slot bank. JUCE may merge several triggers
    // into one call, so one call has to deal with all the work waiting.
    slotBank.handlePendingWork();
}

void OrvimolParlexProcessor::timerCallback()
{
    slotBank.keepSlotsInUseResident (getSlotIndexB(), getSourceAIndex());
    followCodecChoice();
    updateTonalMatch();
}

void OrvimolParlexProcessor::updateTonalMatch()
{
    const auto mix = getMixReadings();
    TonalBalance mixBalance;

    if (mix.averageReady)
        mixBalance = { mix.averageSpectrum, mix.integratedLufs };

    const auto block = parameters.read();
    std::vector<TonalBalance> targets;

    for (int slot = 0; slot < SlotPlaybackState::numSlots; ++slot)
        if (block.tonalTargetAll || slot == block.slotB)
            if (const auto track = getTrack (slot))
                targets.push_back ({ track->averageSpectrum, track->integratedLufs });

    tonalMatchFollower.update (mixBalance, targets, currentSampleRate.load());
}

//==============================================================================
void OrvimolParlexProcessor::setRenderCodec (const LossyCodec& codec)
{
    renderCodec = codec;
    engine.getCodecPreview().setRunsInline (true);
}

LossyCodec OrvimolParlexProcessor::wantedCodec() const
{
    // Tested before the offline check below, so that a codec set for rendering also holds in a
    // bounce.
    if (renderCodec.has_value())
        return *renderCodec;

    const auto block = parameters.read();

    // Like the preview's gains, the codec is for listening: a bounce renders the mix as it is.
    if (block.codecPreview == 0 || block.platform <= 0 || isNonRealtime())
        return {};

    return StreamingPlatforms::all()[(size_t) (block.platform - 1)].codec;
}

void OrvimolParlexProcessor::followCodecChoice()
{
    const std::scoped_lock following (codecChoiceLock);
    const auto codec = wantedCodec();
    auto& codecPreview = engine.getCodecPreview();

    if (codec != codecPreview.getSelected())
        codecPreview.select (codec);

    const auto lookahead = engine.hearsTheMixThroughTheLookahead (parameters.read(), isNonRealtime());
    const auto latency = codecPreview.getLatencySamples() + (lookahead ? MixLookahead::latencySamples : 0);

    if (latency != getLatencySamples())
        setLatencySamples (latency);
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    // The plug-in wrapper calls this for each new instance and owns the object it gets.
    return new OrvimolParlexProcessor();
}

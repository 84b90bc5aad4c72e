#include "core/OrvimolParlexProcessor.h"

#include "analysis/NonFiniteSamples.h"
#include "core/ParameterIds.h"
#include "core/SteppedIntParameter.h"
#include "core/WellFormedUtf8.h"
#include "engine/SampleTime.h"
#include "ui/OrvimolParlexEditor.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr auto pluginName = "ZivuvuViru Parlex (AB)";

// Steinberg's validator rejects a program without a name, so the single program has one.
constexpr auto defaultProgramName = "Default";

constexpr double outputRampSeconds = 0.02;

const juce::Identifier referencesTag { "PARLEX_REFS" };
const juce::Identifier referenceTag { "REF" };
const juce::Identifier slotAttribute { "slot" };
const juce::Identifier pathAttribute { "path" };
const juce::Identifier loopStartAttribute { "loopStart" };
const juce::Identifier loopEndAttribute { "loopEnd" };

int clampSlot (int slot)
{
    return juce::jlimit (0, SlotPlaybackState::numSlots - 1, slot);
}

/** Parameter values that are not finite numbers would reach the audio as NaN gains; without
    them the framework falls back to the parameter's default. */
void dropNonFiniteParameterValues (juce::XmlElement& parameters)
{
    for (auto* parameter : parameters.getChildIterator())
        if (parameter->hasAttribute ("value") && ! std::isfinite (parameter->getDoubleAttribute ("value")))
            parameter->removeAttribute ("value");
}

/** Whether the text of a saved-state block, as far as the framework's reader takes it (the
    length its header gives, within the block), is safe to hand to the framework's XML parser:
    well-formed UTF-8, which it otherwise reads past the end of, and no processing instruction
    after the declaration, which followed by text sends it into an endless loop. A state the
    framework wrote never holds either, so a block that does is refused as damaged. */
bool holdsReadableText (const void* data, int sizeInBytes)
{
    constexpr int headerBytes = 8;

    if (sizeInBytes <= headerBytes)
        return true;

    const auto declaredLength = (int) juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4));
    const auto textLength = juce::jmin (sizeInBytes - headerBytes, declaredLength);

    if (textLength <= 0)
        return true;

    const auto* text = static_cast<const char*> (data) + headerBytes;

    if (! isWellFormedUtf8 (text, (size_t) textLength))
        return false;

    auto body = juce::String::fromUTF8 (text, textLength).trimStart();

    if (body.startsWith ("<?xml"))
        body = body.fromFirstOccurrenceOf ("?>", false, false);

    return ! body.contains ("<?");
}

/** Keeps the first of any attribute an element names twice, everywhere in the document. The
    framework never writes such a document, and its readers disagree on one (the element's
    getters see the first value, the parameter tree the last), so that a restored parameter
    would change when saved and restored again. */
void dropRepeatedAttributes (juce::XmlElement& element)
{
    // Names are compared as XML compares them, with letter case.
    std::vector<std::pair<juce::String, juce::String>> firstOfEach;

    for (int i = 0; i < element.getNumAttributes(); ++i)
    {
        const auto name = element.getAttributeName (i);
        const auto isNamed = [&name] (const auto& attribute) { return attribute.first == name; };

        if (std::none_of (firstOfEach.begin(), firstOfEach.end(), isNamed))
            firstOfEach.emplace_back (name, element.getAttributeValue (i));
    }

    if ((int) firstOfEach.size() < element.getNumAttributes())
    {
        element.removeAllAttributes();

        for (const auto& [name, value] : firstOfEach)
            element.setAttribute (name, value);
    }

    for (auto* child : element.getChildIterator())
        dropRepeatedAttributes (*child);
}

/** A stored loop boundary; values that are not finite numbers play as no loop. */
float loopSecondsFrom (const juce::XmlElement& element, const juce::Identifier& attribute)
{
    const auto seconds = element.getDoubleAttribute (attribute);
    return std::isfinite (seconds) ? (float) SampleTime::limitSeconds (seconds) : 0.0f;
}

/** A host's bad samples count as silence everywhere: in the meters, the filters, the blend
    and what the plug-in passes on, so that one bad block cannot leave anything stuck. */
void silenceNonFiniteInput (juce::AudioBuffer<float>& buffer, int numSamples)
{
    if (buffer.hasBeenCleared())
        return;

    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
        silenceNonFiniteSamples (buffer.getWritePointer (channel), numSamples);
}

juce::ParameterID parameterId (const juce::String& id)
{
    return { id, ParameterIds::versionHint };
}

juce::StringArray slotChoices()
{
    juce::StringArray choices { "Mix" };

    for (int slot = 1; slot <= 8; ++slot)
        choices.add ("Slot " + juce::String (slot));

    return choices;
}

std::unique_ptr<juce::AudioParameterFloat> makeDecibelParameter (const juce::String& id, const juce::String& name,
                                                                 float minimum, float maximum)
{
    return std::make_unique<juce::AudioParameterFloat> (parameterId (id), name,
                                                        juce::NormalisableRange<float> { minimum, maximum, 0.1f, 1.0f },
                                                        0.0f, juce::AudioParameterFloatAttributes().withLabel ("dB"));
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
    , mixSpectrumHistory ((size_t) (historyFrames * numSpectrumBands), spectrumSilenceDb)
{
    for (auto& band : mixAverageSpectrum)
        band = spectrumSilenceDb;

    for (auto& band : mixLiveSpectrum)
        band = spectrumSilenceDb;

    abxRandom.setSeedRandomly();
    abxXIsB = abxRandom.nextBool();

    // Silent until the first prepare, so that the first block fades in over the ramp.
    outputGain.setGainLinear (0.0f);
    outputGain.setRampDurationSeconds (outputRampSeconds);

    mixSpectrum.onFrame = [this] (const SpectrumBands& bands, bool silent) { onSpectrumFrame (bands, silent); };

    startTimer (timerIntervalMs);
}

OrvimolParlexProcessor::~OrvimolParlexProcessor()
{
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
                std::make_unique<juce::AudioParameterBool> (parameterId (bypass), "Bypass", false));

    return layout;
}

int OrvimolParlexProcessor::getSlotIndexB() const
{
    const auto raw = apvts.getRawParameterValue (ParameterIds::slot)->load();
    return juce::jlimit (0, 7, (int) std::lround (raw) - 1);
}

int OrvimolParlexProcessor::getSourceAIndex() const
{
    const auto raw = apvts.getRawParameterValue (ParameterIds::sourceA)->load();
    return juce::jlimit (-1, 7, (int) std::lround (raw) - 1);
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

    monoMixBuffer.assign ((size_t) juce::jmax (1, maximumExpectedSamplesPerBlock), 0.0f);
    mixLoudness.prepare (sampleRate);
    mixSpectrum.prepare (sampleRate);
    mixTruePeak.reset();
    mixStereoSums = {};
    samplePeakMax = 0.0f;
    truePeakMax = 0.0f;
    publishCounter = 0;
    mixAverageReady = false;

    player.prepare (sampleRate, maximumExpectedSamplesPerBlock);
    gains.prepare (sampleRate);
    monitorSection.prepare (sampleRate);
    outputGain.prepare ({ sampleRate, (juce::uint32) juce::jmax (1, maximumExpectedSamplesPerBlock), 2 });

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

    if ((int) monoMixBuffer.size() < numSamples)
        monoMixBuffer.resize ((size_t) numSamples);

    player.ensureCapacity (numSamples);

    if (meterResetRequested.exchange (false))
        resetMixMeters();

    const auto mixBlockPeak = measureMix (buffer, numSamples);

    if (apvts.getRawParameterValue (ParameterIds::bypass)->load() > 0.5f)
    {
        referencePlaying = false;
        outputPeakDb = mixPeakDb.load();
        holdOutputPeak (mixBlockPeak);
        return;
    }

    const auto settings = readBlockSettings();

    ReferenceGains::BlockInputs gainInputs;
    gainInputs.matchOn = (int) apvts.getRawParameterValue (ParameterIds::matchMode)->load() == 0;
    gainInputs.trimDb = apvts.getRawParameterValue (ParameterIds::trim)->load();
    gainInputs.mixIntegratedLufs = mixIntegratedLufs.load();
    // A seek made while this block runs moves the play line at once; the position this block
    // reaches must not pull the line back before the next block applies the seek.
    auto playheadBeforeThisBlock = playheadSamples.load();
    player.applyChanges (settings, pendingSeek, gains.getCurrentGainB(), gainInputs);

    const ReferenceSlotBank::ScopedTrackAccess trackAccess (slotBank);
    const auto tracks = player.findTracks (trackAccess, settings);

    gainInputs.trackB = tracks.b;
    gainInputs.trackA = tracks.sideA;
    gains.update (gainInputs);
    gainDbB = gains.getGainDbB();
    gainDbA = gains.getGainDbA();
    peakLimited = gains.isPeakLimited();

    player.readTracks (tracks, settings, numSamples, gains);
    playheadSamples.compare_exchange_strong (playheadBeforeThisBlock, player.getPlayPosition());
    referencePlaying = player.isReferencePlaying();

    // Free play stops at the end of the song, so that PLAY never shows silence as playing.
    if (player.hasReachedTheEnd())
        freePlay = false;

    player.blend (buffer, numSamples, settings, tracks, gains);
    monitorSection.process (buffer, numSamples, (int) apvts.getRawParameterValue (ParameterIds::monitor)->load(),
                            (int) apvts.getRawParameterValue (ParameterIds::band)->load());
    applyOutputStage (buffer, numSamples);
}

ReferencePlayer::BlockSettings OrvimolParlexProcessor::readBlockSettings()
{
    const auto isOn = [this] (const juce::String& id) { return apvts.getRawParameterValue (id)->load() > 0.5f; };

    ReferencePlayer::BlockSettings settings;
    settings.offline = isNonRealtime();
    settings.slotB = getSlotIndexB();
    settings.sourceA = settings.offline ? -1 : getSourceAIndex();
    // The blind test always loops, so that neither B nor X can give itself away by running out.
    settings.loopEnabled = isOn (ParameterIds::loopEnabled) || isOn (ParameterIds::abxMode);
    settings.playing = freePlay.load() || (isOn (ParameterIds::followHost) && isHostPlaying());

    if (isOn (ParameterIds::abxMode))
    {
        const auto selection = abxSelection.load();
        settings.listenB = selection == 1 || (selection == 2 && abxXIsB.load());
    }
    else
    {
        settings.listenB = isOn (ParameterIds::refActive);
    }

    settings.listenB = settings.listenB && ! settings.offline;
    return settings;
}

bool OrvimolParlexProcessor::isHostPlaying() const
{
    auto* hostPlayHead = getPlayHead();

    if (hostPlayHead == nullptr)
        return false;

    const auto position = hostPlayHead->getPosition();
    return position.hasValue() && position->getIsPlaying();
}

void OrvimolParlexProcessor::applyOutputStage (juce::AudioBuffer<float>& buffer, int numSamples)
{
    outputGain.setGainLinear (ReferenceGains::toLinear (apvts.getRawParameterValue (ParameterIds::outputTrim)->load()));

    float* channels[] = { buffer.getWritePointer (0), buffer.getWritePointer (1) };
    juce::dsp::AudioBlock<float> block (channels, 2, (size_t) numSamples);
    outputGain.process (juce::dsp::ProcessContextReplacing<float> (block));

    const auto peak = buffer.getMagnitude (0, numSamples);
    outputPeakDb = juce::Decibels::gainToDecibels (peak, noLevelDb);
    holdOutputPeak (peak);
}

void OrvimolParlexProcessor::holdOutputPeak (float peak) noexcept
{
    auto held = outputPeakHold.load();

    while (peak > held && ! outputPeakHold.compare_exchange_weak (held, peak))
    {
    }
}

float OrvimolParlexProcessor::takeOutputPeakDb() noexcept
{
    return juce::Decibels::gainToDecibels (outputPeakHold.exchange (0.0f), noLevelDb);
}

void OrvimolParlexProcessor::seekToSeconds (double seconds)
{
    const auto position = juce::jmax ((juce::int64) 0, SampleTime::toSamples (seconds, currentSampleRate.load()));
    pendingSeek = position;
    playheadSamples = position;
}

double OrvimolParlexProcessor::getPlayheadSeconds() const
{
    const auto rate = currentSampleRate.load();
    return rate > 0.0 ? (double) playheadSamples.load() / rate : 0.0;
}

//==============================================================================
void OrvimolParlexProcessor::resetMixMeters()
{
    mixLoudness.reset();
    mixSpectrum.reset();
    mixStereoSums = {};
    samplePeakMax = 0.0f;
    truePeakMax = 0.0f;
    mixAverageReady = false;
}

float OrvimolParlexProcessor::measureMix (const juce::AudioBuffer<float>& buffer, int numSamples)
{
    const auto* left = buffer.getReadPointer (0);
    const auto* right = buffer.getReadPointer (1);

    mixLoudness.process (left, right, numSamples);
    truePeakMax = juce::jmax (truePeakMax, mixTruePeak.measure (left, right, numSamples));

    auto blockPeak = 0.0f;
    auto* mono = monoMixBuffer.data();

    for (int i = 0; i < numSamples; ++i)
    {
        const auto l = left[i];
        const auto r = right[i];
        blockPeak = juce::jmax (blockPeak, std::abs (l), std::abs (r));
        mono[i] = (l + r) * 0.5f;
        mixStereoSums.add (l, r);
    }

    mixSpectrum.pushSamples (mono, numSamples);

    samplePeakMax = juce::jmax (samplePeakMax, blockPeak);
    mixPeakDb = juce::Decibels::gainToDecibels (blockPeak, noLevelDb);

    publishCounter += numSamples;

    if (publishCounter >= (int) (currentSampleRate.load() * 0.25))
    {
        publishCounter = 0;
        publishMixMeters();
    }

    return blockPeak;
}

void OrvimolParlexProcessor::publishMixMeters()
{
    mixIntegratedLufs = mixLoudness.getIntegrated();
    mixShortTermLufs = mixLoudness.getShortTerm();
    mixLoudnessRange = mixLoudness.getLoudnessRange (noLevelDb);
    mixTruePeakDb = juce::Decibels::gainToDecibels (juce::jmax (samplePeakMax, truePeakMax), noLevelDb);
    mixCorrelation = mixStereoSums.correlationOf();
    mixWidthPercent = mixStereoSums.widthPercentOf();

    SpectrumBands average;

    if (mixSpectrum.getAverage (average))
    {
        for (size_t band = 0; band < average.size(); ++band)
            mixAverageSpectrum[band] = average[band];

        mixAverageReady = true;
    }
}

void OrvimolParlexProcessor::onSpectrumFrame (const SpectrumBands& bands, bool silent)
{
    for (size_t band = 0; band < bands.size(); ++band)
        mixLiveSpectrum[band] = bands[band];

    mixLiveSpectrumValid = ! silent;

    const juce::SpinLock::ScopedTryLockType lock (historyLock);

    if (! lock.isLocked())
        return;

    std::copy (bands.begin(), bands.end(), mixSpectrumHistory.begin() + historyWriteIndex * numSpectrumBands);
    historyWriteIndex = (historyWriteIndex + 1) % historyFrames;
    historyCount = juce::jmin (historyCount + 1, historyFrames);
}

bool OrvimolParlexProcessor::alignSectionToMix (juce::String& message)
{
    constexpr int minimumTrackFrames = 50;
    constexpr int minimumMixFrames = 48;
    constexpr int maximumMixFrames = 96;

    const auto track = getTrack (getSlotIndexB());

    if (track == nullptr || track->frameCount < minimumTrackFrames)
    {
        message = juce::String::fromUTF8 ("Cargá una referencia (de al menos unos segundos) en el slot B.");
        return false;
    }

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
    {
        message = juce::String::fromUTF8 ("Dejá sonar la mezcla unos 5 segundos y volvé a apretar.");
        return false;
    }

    if (track->frameCount < count)
    {
        message = juce::String::fromUTF8 ("La referencia es más corta que el tramo de la mezcla.");
        return false;
    }

    const auto match =
        SectionAlignment::findBestStretch (track->spectrumFrames.data(), track->frameCount, mixFrames.data(), count);
    const auto seconds = (match.offset + count) * (double) ReferenceTrack::frameHop / track->sampleRate;
    seekToSeconds (seconds);

    const auto wholeSeconds = (int) seconds;
    message = juce::String::fromUTF8 ("Salté a ") +
              juce::String::formatted ("%d:%02d", wholeSeconds / 60, wholeSeconds % 60) + " (coincidencia " +
              SectionAlignment::confidenceWord (match) + ")";
    return true;
}

void OrvimolParlexProcessor::resetAbxTest()
{
    abxCorrect = 0;
    abxTrials = 0;
    abxXIsB = abxRandom.nextBool();
}

void OrvimolParlexProcessor::answerAbx (bool answerIsB)
{
    ++abxTrials;

    if (answerIsB == abxXIsB.load())
        ++abxCorrect;

    abxXIsB = abxRandom.nextBool();
}

int OrvimolParlexProcessor::copyRecentMixFrames (std::vector<float>& frames, int maxFrames)
{
    maxFrames = juce::jlimit (0, historyFrames, maxFrames);
    frames.resize ((size_t) (maxFrames * numSpectrumBands));
    int count = 0;

    {
        const juce::SpinLock::ScopedLockType lock (historyLock);
        count = juce::jmin (historyCount, maxFrames);

        for (int i = 0; i < count; ++i)
        {
            const auto slot = (historyWriteIndex - count + i + historyFrames) % historyFrames;
            const auto source = mixSpectrumHistory.begin() + slot * numSpectrumBands;
            std::copy (source, source + numSpectrumBands, frames.begin() + i * numSpectrumBands);
        }
    }

    frames.resize ((size_t) (count * numSpectrumBands));
    return count;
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

juce::AudioProcessorEditor* OrvimolParlexProcessor::createEditor()
{
    return new OrvimolParlexEditor (*this);
}

bool OrvimolParlexProcessor::hasEditor() const
{
    return true;
}

int OrvimolParlexProcessor::getNumPrograms()
{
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
    const auto xml = apvts.copyState().createXml();

    if (xml == nullptr)
        return;

    editorView.writeTo (*xml);
    auto* references = xml->createNewChildElement (referencesTag);

    for (int slot = 0; slot < SlotPlaybackState::numSlots; ++slot)
    {
        auto* reference = references->createNewChildElement (referenceTag);
        reference->setAttribute (slotAttribute, slot);
        reference->setAttribute (pathAttribute, slotBank.getSavedPath (slot));
        reference->setAttribute (loopStartAttribute, (double) playback.loopStartSeconds[(size_t) slot].load());
        reference->setAttribute (loopEndAttribute, (double) playback.loopEndSeconds[(size_t) slot].load());
    }

    copyXmlToBinary (*xml, destData);
}

void OrvimolParlexProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    if (! holdsReadableText (data, sizeInBytes))
        return;

    const auto xml = getXmlFromBinary (data, sizeInBytes);

    if (xml == nullptr)
        return;

    dropRepeatedAttributes (*xml);

    std::vector<ReferenceSlotBank::LoadRequest> restoredSlots;

    // The slots become exactly what the document names: a slot it leaves without a usable
    // path is emptied, and a path whose file is missing is kept (the drive may be offline).
    if (auto* references = xml->getChildByName (referencesTag))
    {
        std::array<juce::File, SlotPlaybackState::numSlots> files;

        for (const auto* reference : references->getChildIterator())
        {
            if (! reference->hasAttribute (slotAttribute))
                continue;

            const auto slot = reference->getIntAttribute (slotAttribute);

            if (slot < 0 || slot >= SlotPlaybackState::numSlots)
                continue;

            playback.loopStartSeconds[(size_t) slot] = loopSecondsFrom (*reference, loopStartAttribute);
            playback.loopEndSeconds[(size_t) slot] = loopSecondsFrom (*reference, loopEndAttribute);

            const auto path = reference->getStringAttribute (pathAttribute);
            files[(size_t) slot] = juce::File::isAbsolutePath (path) ? juce::File (path) : juce::File();
        }

        for (int slot = 0; slot < SlotPlaybackState::numSlots; ++slot)
            restoredSlots.push_back ({ slot, files[(size_t) slot] });
    }

    // Only the first list of references counts; any further one must not stay in the
    // parameter tree, where each save would add to it and the next restore read it.
    xml->deleteAllChildElementsWithTagName (referencesTag);

    editorView.readFrom (xml->getChildByName (EditorViewState::tag));
    xml->deleteAllChildElementsWithTagName (EditorViewState::tag);

    dropNonFiniteParameterValues (*xml);
    apvts.replaceState (juce::ValueTree::fromXml (*xml));
    slotBank.queueRestoredLoads (restoredSlots);
}

//==============================================================================
bool OrvimolParlexProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto input = layouts.getMainInputChannelSet();
    const auto output = layouts.getMainOutputChannelSet();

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
    slotBank.handlePendingWork();
}

void OrvimolParlexProcessor::timerCallback()
{
    slotBank.keepSlotsInUseResident (getSlotIndexB(), getSourceAIndex());
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new OrvimolParlexProcessor();
}

#include "core/OrvimolParlexProcessor.h"

#include "core/ParameterIds.h"

#include <cmath>

namespace
{
constexpr auto pluginName = "ZivuvuViru Parlex (AB)";

// Steinberg's validator rejects a program without a name, so the single program has one.
constexpr auto defaultProgramName = "Default";

constexpr int loaderShutdownTimeoutMs = 20000;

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
{
    startTimer (timerIntervalMs);
}

OrvimolParlexProcessor::~OrvimolParlexProcessor()
{
    stopTimer();
    shuttingDown = true;
    loaderPool.removeAllJobs (true, loaderShutdownTimeoutMs);
    cancelPendingUpdate();
}

//==============================================================================
juce::AudioProcessorValueTreeState::ParameterLayout OrvimolParlexProcessor::createParameterLayout()
{
    using namespace ParameterIds;

    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    layout.add (std::make_unique<juce::AudioParameterBool> (parameterId (refActive), "Listen B (Reference)", false),
                std::make_unique<juce::AudioParameterInt> (parameterId (slot), "Reference Slot (B)", 1, 8, 1),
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

void OrvimolParlexProcessor::prepareToPlay (double sampleRate, int)
{
    const auto rateChanged = std::abs (sampleRate - currentSampleRate) > 0.5;
    currentSampleRate = sampleRate;

    if (rateChanged)
    {
        reloadAllPending = true;
        triggerAsyncUpdate();
    }
}

void OrvimolParlexProcessor::releaseResources() {}

void OrvimolParlexProcessor::processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;
}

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
    return new juce::GenericAudioProcessorEditor (*this);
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
    if (const auto xml = apvts.copyState().createXml())
        copyXmlToBinary (*xml, destData);
}

void OrvimolParlexProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    if (const auto xml = getXmlFromBinary (data, sizeInBytes))
        apvts.replaceState (juce::ValueTree::fromXml (*xml));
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
void OrvimolParlexProcessor::handleAsyncUpdate() {}

void OrvimolParlexProcessor::timerCallback() {}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new OrvimolParlexProcessor();
}

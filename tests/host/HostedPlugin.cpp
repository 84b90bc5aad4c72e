/*
 * Loads the built bundle and carries its saved state through the host's wrapping. Scanning the
 * bundle gives the description from which instances are made. State has two layers: the host's XML
 * document and, base64-encoded inside one element of it, the plug-in's own XML. Reading unwraps
 * both; writing starts from the instance's current host state and replaces just that element.
 */
#include "host/HostedPlugin.h"

#include <gtest/gtest.h>

namespace
{
// JUCE's VST 3 host wraps the component's state, base64-encoded, in this element.
constexpr auto componentStateTag = "IComponent";

juce::VST3PluginFormat& vst3Format()
{
    // Built on first use and then shared, so scanning and creating go through the same format
    // object.
    static juce::VST3PluginFormat format;
    return format;
}
} // namespace

juce::PluginDescription HostedPlugin::describe()
{
    juce::OwnedArray<juce::PluginDescription> found;
    vst3Format().findAllTypesForFile (found, PARLEX_VST3_BUNDLE);

    EXPECT_EQ (found.size(), 1) << "bundle: " << PARLEX_VST3_BUNDLE;
    // A failed expectation does not stop the function, so an empty description is returned instead
    // of reading a missing element.
    return found.isEmpty() ? juce::PluginDescription {} : *found.getFirst();
}

std::unique_ptr<juce::AudioPluginInstance> HostedPlugin::create (double sampleRate, int blockSize)
{
    juce::String error;
    auto instance = vst3Format().createInstanceFromDescription (describe(), sampleRate, blockSize, error);
    EXPECT_NE (instance, nullptr) << error;
    return instance;
}

juce::AudioProcessorParameter* HostedPlugin::findParameter (juce::AudioPluginInstance& instance,
                                                            const juce::String& name)
{
    // Names are compared as cut to 100 characters; of duplicates, the first wins.
    for (auto* parameter : instance.getParameters())
        if (parameter->getName (100) == name)
            return parameter;

    return nullptr;
}

void HostedPlugin::setParameter (juce::AudioPluginInstance& instance, const juce::String& name, float normalisedValue)
{
    auto* parameter = findParameter (instance, name);
    // A fatal assertion leaves just this function: the calling test runs on with the parameter
    // unchanged.
    ASSERT_NE (parameter, nullptr) << name;
    parameter->setValueNotifyingHost (normalisedValue);
}

std::unique_ptr<juce::XmlElement> HostedPlugin::getPluginState (juce::AudioPluginInstance& instance)
{
    juce::MemoryBlock hostState;
    instance.getStateInformation (hostState);

    const auto hostXml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());
    auto* component = hostXml != nullptr ? hostXml->getChildByName (componentStateTag) : nullptr;

    if (component == nullptr)
        return nullptr;

    juce::MemoryBlock pluginState;
    pluginState.fromBase64Encoding (component->getAllSubText());
    return juce::AudioProcessor::getXmlFromBinary (pluginState.getData(), (int) pluginState.getSize());
}

void HostedPlugin::setPluginState (juce::AudioPluginInstance& instance, const juce::XmlElement& pluginState)
{
    juce::MemoryBlock hostState;
    instance.getStateInformation (hostState);
    auto hostXml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());
    ASSERT_NE (hostXml, nullptr);

    juce::MemoryBlock pluginBlock;
    juce::AudioProcessor::copyXmlToBinary (pluginState, pluginBlock);

    auto* component = hostXml->getChildByName (componentStateTag);
    ASSERT_NE (component, nullptr);
    // The old text must go first: adding text appends, and the element would then hold two
    // encodings in a row.
    component->deleteAllTextElements();
    component->addTextElement (pluginBlock.toBase64Encoding());

    juce::MemoryBlock newHostState;
    juce::AudioProcessor::copyXmlToBinary (*hostXml, newHostState);
    instance.setStateInformation (newHostState.getData(), (int) newHostState.getSize());
}

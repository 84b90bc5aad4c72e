#include "host/HostedPlugin.h"

#include <gtest/gtest.h>

namespace
{
juce::VST3PluginFormat& vst3Format()
{
    static juce::VST3PluginFormat format;
    return format;
}
} // namespace

juce::PluginDescription HostedPlugin::describe()
{
    juce::OwnedArray<juce::PluginDescription> found;
    vst3Format().findAllTypesForFile (found, PARLEX_VST3_BUNDLE);

    EXPECT_EQ (found.size(), 1) << "bundle: " << PARLEX_VST3_BUNDLE;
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
    for (auto* parameter : instance.getParameters())
        if (parameter->getName (100) == name)
            return parameter;

    return nullptr;
}

void HostedPlugin::setParameter (juce::AudioPluginInstance& instance, const juce::String& name, float normalisedValue)
{
    auto* parameter = findParameter (instance, name);
    ASSERT_NE (parameter, nullptr) << name;
    parameter->setValueNotifyingHost (normalisedValue);
}

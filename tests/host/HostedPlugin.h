#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

/** The built VST 3 bundle, loaded through JUCE's VST 3 hosting the way a host loads it. */
class HostedPlugin
{
public:
    /** Describes the bundle's single plug-in; fails the calling test when none is found. */
    static juce::PluginDescription describe();

    /** A new instance at the given rate and block size, or nullptr with a test failure. */
    static std::unique_ptr<juce::AudioPluginInstance> create (double sampleRate = 48000.0, int blockSize = 512);

    /** Sets a parameter the way host automation does, as a normalised value. */
    static void setParameter (juce::AudioPluginInstance&, const juce::String& name, float normalisedValue);

    /** The plug-in's own saved-state document, unwrapped from the host's VST 3 state. */
    static std::unique_ptr<juce::XmlElement> getPluginState (juce::AudioPluginInstance&);

    /** Restores a plug-in state document through the host's VST 3 state. */
    static void setPluginState (juce::AudioPluginInstance&, const juce::XmlElement& pluginState);

    /** The hosted parameter with that display name, or nullptr. */
    static juce::AudioProcessorParameter* findParameter (juce::AudioPluginInstance&, const juce::String& name);
};

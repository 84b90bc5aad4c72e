#include "host/HostedPlugin.h"

#include <gtest/gtest.h>

namespace
{
struct ExpectedParameter
{
    juce::String name;
    juce::String textAtMinimum, textAtDefault, textAtMaximum;
    juce::String label;
};

const std::vector<ExpectedParameter> expectedParameters {
    { "Listen B (Reference)", "Off", "Off", "On", {} }, { "Reference Slot (B)", "1", "1", "8", {} },
    { "Source A", "Mix", "Mix", "Slot 8", {} },         { "ABX Blind Test", "Off", "Off", "On", {} },
    { "Loudness Match", "Auto", "Auto", "Off", {} },    { "Reference Trim", "-12.0", "0.0", "12.0", "dB" },
    { "Monitor", "Stereo", "Stereo", "Side", {} },      { "Band Solo", "Full", "Full", "High", {} },
    { "Follow Host Transport", "Off", "On", "On", {} }, { "Loop", "Off", "Off", "On", {} },
    { "Output", "-24.0", "0.0", "12.0", "dB" },         { "Bypass", "Off", "Off", "On", {} },
};

juce::AudioBuffer<float> noise (int numSamples, juce::Random& random)
{
    juce::AudioBuffer<float> buffer (2, numSamples);

    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < numSamples; ++i)
            buffer.setSample (channel, i, random.nextFloat() * 2.0f - 1.0f);

    return buffer;
}

juce::AudioProcessor::BusesLayout layoutOf (const juce::AudioChannelSet& input, const juce::AudioChannelSet& output)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (input);
    layout.outputBuses.add (output);
    return layout;
}
} // namespace

TEST (Vst3Host, ReportsIdentityOfAnEffectWithoutMidi)
{
    const auto description = HostedPlugin::describe();

    EXPECT_EQ (description.pluginFormatName, "VST3");
    EXPECT_EQ (description.name, "ZivuvuViru Parlex (AB)");
    EXPECT_EQ (description.manufacturerName, "ZivuvuViru");
    EXPECT_EQ (description.version, "0.0.1");
    EXPECT_FALSE (description.isInstrument);
    EXPECT_TRUE (description.category.startsWith ("Fx")) << description.category;
    EXPECT_EQ (description.numInputChannels, 2);
    EXPECT_EQ (description.numOutputChannels, 2);
    EXPECT_TRUE (juce::File (PARLEX_VST3_BUNDLE).getFileName() == "ZivuvuViru Parlex (AB).vst3");

    const auto instance = HostedPlugin::create();
    ASSERT_NE (instance, nullptr);
    EXPECT_FALSE (instance->acceptsMidi());
    EXPECT_FALSE (instance->producesMidi());
}

TEST (Vst3Host, ExposesTwelveParametersInOrderBesideTheHostBypass)
{
    const auto instance = HostedPlugin::create();
    ASSERT_NE (instance, nullptr);

    const auto& parameters = instance->getParameters();
    ASSERT_EQ (parameters.size(), (int) expectedParameters.size() + 1);

    for (size_t i = 0; i < expectedParameters.size(); ++i)
    {
        const auto& expected = expectedParameters[i];
        auto* p = parameters[(int) i];
        SCOPED_TRACE (expected.name.toStdString());

        EXPECT_EQ (p->getName (100), expected.name);
        EXPECT_EQ (p->getText (0.0f, 100), expected.textAtMinimum);
        EXPECT_EQ (p->getText (p->getDefaultValue(), 100), expected.textAtDefault);
        EXPECT_EQ (p->getText (1.0f, 100), expected.textAtMaximum);
        EXPECT_EQ (p->getLabel(), expected.label);
        EXPECT_FLOAT_EQ (p->getValue(), p->getDefaultValue());
    }

    auto* hostBypass = instance->getBypassParameter();
    ASSERT_NE (hostBypass, nullptr);
    EXPECT_EQ (hostBypass, parameters.getLast());
}

TEST (Vst3Host, AcceptsStereoOrMonoInputIntoStereoOutputOnly)
{
    const auto instance = HostedPlugin::create();
    ASSERT_NE (instance, nullptr);

    using Set = juce::AudioChannelSet;
    EXPECT_TRUE (instance->checkBusesLayoutSupported (layoutOf (Set::stereo(), Set::stereo())));
    EXPECT_TRUE (instance->checkBusesLayoutSupported (layoutOf (Set::mono(), Set::stereo())));
    EXPECT_FALSE (instance->checkBusesLayoutSupported (layoutOf (Set::mono(), Set::mono())));
    EXPECT_FALSE (instance->checkBusesLayoutSupported (layoutOf (Set::create5point1(), Set::stereo())));
    EXPECT_FALSE (instance->checkBusesLayoutSupported (layoutOf (Set::stereo(), Set::create5point1())));
}

TEST (Vst3Host, PassesAudioThroughUnchangedAtEveryBlockSizeAndRate)
{
    juce::Random random (17);

    for (const auto rate : { 44100.0, 48000.0, 96000.0 })
    {
        const auto instance = HostedPlugin::create (rate, 4096);
        ASSERT_NE (instance, nullptr);

        for (const auto blockSize : { 1, 2, 3, 64, 441, 512, 1000, 2048, 4096 })
        {
            SCOPED_TRACE (juce::String (rate) + " Hz, block " + juce::String (blockSize));
            instance->prepareToPlay (rate, blockSize);

            for (int block = 0; block < 4; ++block)
            {
                const auto input = noise (blockSize, random);
                auto buffer = input;
                juce::MidiBuffer midi;
                instance->processBlock (buffer, midi);

                for (int channel = 0; channel < 2; ++channel)
                    ASSERT_EQ (std::memcmp (buffer.getReadPointer (channel), input.getReadPointer (channel),
                                            sizeof (float) * (size_t) blockSize),
                               0);
            }

            instance->releaseResources();
        }
    }
}

TEST (Vst3Host, StateSavedThroughTheHostRestoresParameters)
{
    const auto original = HostedPlugin::create();
    ASSERT_NE (original, nullptr);

    HostedPlugin::setParameter (*original, "Reference Slot (B)", 1.0f);
    HostedPlugin::setParameter (*original, "Monitor", 0.5f);
    HostedPlugin::setParameter (*original, "Output", 0.25f);
    HostedPlugin::setParameter (*original, "Follow Host Transport", 0.0f);

    juce::MemoryBlock state;
    original->getStateInformation (state);
    ASSERT_GT (state.getSize(), 0u);

    const auto restored = HostedPlugin::create();
    ASSERT_NE (restored, nullptr);
    restored->setStateInformation (state.getData(), (int) state.getSize());

    const auto textOf = [&restored] (const juce::String& name)
    {
        auto* p = HostedPlugin::findParameter (*restored, name);
        return p != nullptr ? p->getCurrentValueAsText() : juce::String();
    };

    EXPECT_EQ (textOf ("Reference Slot (B)"), "8");
    EXPECT_EQ (textOf ("Monitor"), "Mono");
    EXPECT_EQ (textOf ("Output"), "-15.0");
    EXPECT_EQ (textOf ("Follow Host Transport"), "Off");
    EXPECT_EQ (textOf ("Loop"), "Off");
}

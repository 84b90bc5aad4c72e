/*
 * Checks the side of the processor that a host sees before any audio flows: its fixed answers, the
 * bus layouts it accepts, its reaction to a new sample rate and its saved state. Two tests run
 * tables of cases, and the sample rate one builds a new processor for each row because a pending
 * reload would carry over. The last test looks at the audio device types that are built in and
 * needs no processor.
 */
#include "core/OrvimolParlexProcessor.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <gtest/gtest.h>

namespace
{
using Set = juce::AudioChannelSet;

// Builds a layout with exactly one input and one output bus, the arrangement the processor itself
// has.
juce::AudioProcessor::BusesLayout layoutOf (const Set& input, const Set& output)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (input);
    layout.outputBuses.add (output);
    return layout;
}
} // namespace

TEST (ProcessorShell, IdentityAndTrivialQueries)
{
    OrvimolParlexProcessor processor;

    EXPECT_EQ (processor.getName(), "ZivuvuViru Parlex (AB)");
    EXPECT_FALSE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_FALSE (processor.isMidiEffect());
    EXPECT_EQ (processor.getTailLengthSeconds(), 0.0);
    EXPECT_TRUE (processor.hasEditor());
    // One program is reported although there are none to choose from, as some hosts do not cope
    // with a count of zero.
    EXPECT_EQ (processor.getNumPrograms(), 1);
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    EXPECT_TRUE (processor.getProgramName (0).isNotEmpty());
    // The rate already reads 44100 although prepareToPlay has not been called. The reload cases
    // below depend on this starting value.
    EXPECT_EQ (processor.getCurrentSampleRate(), 44100.0);
    EXPECT_EQ (processor.getMainBusNumInputChannels(), 2);
    EXPECT_EQ (processor.getMainBusNumOutputChannels(), 2);
    EXPECT_EQ (processor.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (processor.getBus (false, 0)->getName(), "Output");
}

TEST (ProcessorShell, AcceptsStereoOrMonoIntoStereoOnly)
{
    OrvimolParlexProcessor processor;

    struct Case
    {
        Set input, output;
        bool supported;
    };

    // The output has to be stereo in every accepted row. The input may be mono or stereo but not
    // switched off, as the last row shows.
    const Case cases[] = {
        { Set::stereo(), Set::stereo(), true },
        { Set::mono(), Set::stereo(), true },
        { Set::mono(), Set::mono(), false },
        { Set::stereo(), Set::mono(), false },
        { Set::create5point1(), Set::stereo(), false },
        { Set::stereo(), Set::create5point1(), false },
        { Set::disabled(), Set::stereo(), false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (processor.checkBusesLayoutSupported (layoutOf (c.input, c.output)), c.supported)
            << c.input.getDescription() << " -> " << c.output.getDescription();
}

TEST (ProcessorShell, PrepareAsksForARateCheckWheneverTheRateChanges)
{
    struct Case
    {
        std::vector<std::pair<double, int>> prepares;
        bool reloadExpected;
    };

    // A reload is expected when a rate differs from the one before, starting from 44100. Even 0.4
    // Hz counts, whereas a new block size alone, 512 to 4096, does not.
    const Case cases[] = {
        { { { 44100.0, 512 } }, false },
        { { { 48000.0, 512 } }, true },
        { { { 44100.4, 512 } }, true },
        { { { 44100.0, 512 }, { 44100.0, 4096 } }, false },
        { { { 44100.0, 512 }, { 96000.0, 512 } }, true },
    };

    for (const auto& c : cases)
    {
        OrvimolParlexProcessor processor;

        for (const auto& [rate, blockSize] : c.prepares)
            processor.prepareToPlay (rate, blockSize);

        EXPECT_EQ (processor.isReloadAllPending(), c.reloadExpected) << c.prepares.back().first;
        EXPECT_EQ (processor.getCurrentSampleRate(), c.prepares.back().first);
    }
}

TEST (ProcessorShell, StateRoundTripRestoresParameters)
{
    OrvimolParlexProcessor original;
    // Parameters are set through the host's 0 to 1 range, so the real value has to be converted
    // first. Passing 5.0 directly would be out of range.
    original.apvts.getParameter ("slot")->setValueNotifyingHost (
        original.apvts.getParameter ("slot")->convertTo0to1 (5.0f));
    original.apvts.getParameter ("trim")->setValueNotifyingHost (
        original.apvts.getParameter ("trim")->convertTo0to1 (-3.5f));

    juce::MemoryBlock state;
    original.getStateInformation (state);

    // A second processor starts from its defaults, so the values checked below can only have come
    // from the saved state.
    OrvimolParlexProcessor restored;
    restored.setStateInformation (state.getData(), (int) state.getSize());

    // The slot parameter counts from 1 and the index from 0, so slot 5 is index 4.
    EXPECT_EQ (restored.getSlotIndexB(), 4);
    EXPECT_FLOAT_EQ (restored.apvts.getRawParameterValue ("trim")->load(), -3.5f);
}

TEST (ProcessorShell, TheStandaloneAppCanPlayThroughJackBesideAlsa)
{
    // The Standalone app lists the device types of the code it shares with the plug-in.
    juce::AudioDeviceManager devices;
    juce::StringArray names;

    // Listing the types opens no device, so neither a sound card nor a running JACK server is
    // needed. The manager owns the listed objects; only their names are copied.
    for (auto* type : devices.getAvailableDeviceTypes())
        names.add (type->getTypeName());

    EXPECT_TRUE (names.contains ("ALSA")) << names.joinIntoString (", ");
    EXPECT_TRUE (names.contains ("JACK")) << names.joinIntoString (", ");
}

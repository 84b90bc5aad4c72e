#include "host/HostedPlugin.h"
#include "support/PlayingTransport.h"
#include "support/TestAudioFiles.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
constexpr int blockSize = 512;

/** Runs the host's message loop until done() holds or the attempts run out. */
bool dispatchUntil (const std::function<bool()>& done, int attempts = 1000)
{
    // The condition is tested before each 10 ms slice, so one that already holds costs no waiting;
    // the default 1000 attempts allow about 10 s. A condition with side effects, such as one that
    // plays audio, runs again on each attempt.
    for (int attempt = 0; attempt < attempts; ++attempt)
    {
        if (done())
            return true;

        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    }

    return done();
}

/** Plays one block of a quiet sine through the instance; returns whether every output
    sample was finite. */
bool playBlock (juce::AudioPluginInstance& instance, juce::AudioBuffer<float>& buffer)
{
    juce::MidiBuffer midi;

    // The phase restarts at zero in each block, and the 0.1 peak is what the reference test relies
    // on to tell this mix from a louder reference.
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (channel, i, 0.1f * (float) std::sin (0.05 * (double) i));

    instance.processBlock (buffer, midi);

    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            if (! std::isfinite (buffer.getSample (channel, i)))
                return false;

    return true;
}

/** The plug-in's own twelve parameters (the host's bypass, last, is left alone). */
juce::Array<juce::AudioProcessorParameter*> ownParameters (juce::AudioPluginInstance& instance)
{
    // The auto makes a copy of the array, so removing the last entry leaves the instance's own
    // parameter list as it was.
    auto parameters = instance.getParameters();
    parameters.removeLast();
    return parameters;
}

/** A state document naming the given files in the given slots, the other slots empty. */
std::unique_ptr<juce::XmlElement> stateNaming (juce::AudioPluginInstance& instance,
                                               const std::vector<std::pair<int, juce::File>>& references)
{
    auto state = HostedPlugin::getPluginState (instance);

    if (state == nullptr)
        return nullptr;

    auto* elements = state->getChildByName ("PARLEX_REFS");

    // Every path is blanked first, because the state read from the instance may already name files
    // from an earlier load.
    for (auto* reference : elements->getChildIterator())
        reference->setAttribute ("path", juce::String());

    // Slots are zero-based child indices here: { 3, second } writes to the fourth child element.
    for (const auto& [slot, file] : references)
        elements->getChildElement (slot)->setAttribute ("path", file.getFullPathName());

    return state;
}

juce::StringArray savedPaths (const juce::XmlElement& state)
{
    // One entry is added per slot, empty ones included, so an index into the result is also the
    // slot's index.
    juce::StringArray paths;

    for (const auto* reference : state.getChildByName ("PARLEX_REFS")->getChildIterator())
        paths.add (reference->getStringAttribute ("path"));

    return paths;
}
} // namespace

TEST (Vst3HostReliability, ParametersAutomatedFromAnotherThreadWhileAudioRuns)
{
    const auto instance = HostedPlugin::create (48000.0, blockSize);
    ASSERT_NE (instance, nullptr);
    instance->prepareToPlay (48000.0, blockSize);
    const auto parameters = ownParameters (*instance);
    ASSERT_EQ (parameters.size(), 19);

    std::atomic<bool> automating { true };
    std::atomic<int> nonFiniteBlocks { 0 };
    std::atomic<int> blocks { 0 };

    std::thread audio (
        [&]
        {
            juce::AudioBuffer<float> buffer (2, blockSize);

            while (automating.load() || blocks.load() < 200)
            {
                if (! playBlock (*instance, buffer))
                    ++nonFiniteBlocks;

                ++blocks;
            }
        });

    std::thread automation (
        [&]
        {
            juce::Random random (1234);

            for (int change = 0; change < 20000; ++change)
                parameters[random.nextInt (parameters.size())]->setValueNotifyingHost (random.nextFloat());

            automating = false;
        });

    automation.join();
    audio.join();

    EXPECT_EQ (nonFiniteBlocks.load(), 0) << "of " << blocks.load() << " blocks";

    juce::Random random (99);
    std::vector<float> written;

    for (auto* parameter : parameters)
    {
        written.push_back (random.nextFloat());
        parameter->setValueNotifyingHost (written.back());
    }

    juce::AudioBuffer<float> buffer (2, blockSize);
    EXPECT_TRUE (playBlock (*instance, buffer));

    for (int i = 0; i < parameters.size(); ++i)
    {
        auto* parameter = parameters[i];
        const auto steps = parameter->getNumSteps();
        const auto tolerance = steps > 1 && steps < 1000 ? 0.5f / (float) (steps - 1) : 0.002f;
        EXPECT_NEAR (parameter->getValue(), written[(size_t) i], tolerance) << parameter->getName (100);
    }
}

TEST (Vst3HostReliability, PrepareAndReleaseCyclesWithRateChangesWhileReferencesLoad)
{
    TestAudioFiles files;
    const auto first = files.writeSine ("first.wav", 44100.0, 20.0, 0.5f);
    const auto second = files.writeSine ("second.wav", 48000.0, 20.0, 0.5f);

    const auto instance = HostedPlugin::create (44100.0, blockSize);
    ASSERT_NE (instance, nullptr);
    PlayingTransport transport;
    instance->setPlayHead (&transport);
    const auto state = stateNaming (*instance, { { 0, first }, { 1, second } });
    ASSERT_NE (state, nullptr);
    HostedPlugin::setPluginState (*instance, *state);
    HostedPlugin::setParameter (*instance, "Listen B (Reference)", 1.0f);
    // Full scale on this parameter is "Off", so the reference keeps its own 0.5 peak; matched down
    // to the quiet mix it could not pass the 0.3 threshold below.
    HostedPlugin::setParameter (*instance, "Loudness Match", 1.0f);

    juce::AudioBuffer<float> buffer (2, blockSize);

    for (const auto rate : { 44100.0, 48000.0, 96000.0, 44100.0, 88200.0, 48000.0, 96000.0, 48000.0 })
    {
        instance->prepareToPlay (rate, blockSize);

        for (int block = 0; block < 8; ++block)
            ASSERT_TRUE (playBlock (*instance, buffer)) << rate << " Hz";

        // The loop runs for just 20 ms and nothing waits for a load to finish, so a release and a
        // new rate can arrive while one is under way.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
        instance->releaseResources();
    }

    instance->prepareToPlay (48000.0, blockSize);

    // Once the references are loaded again for 48 kHz, B is heard instead of the quiet mix.
    const auto referenceHeard = [&]
    {
        for (int block = 0; block < 4; ++block)
            EXPECT_TRUE (playBlock (*instance, buffer));

        // The buffer holds the last of the four blocks. Its peak is compared with 0.3, which lies
        // between the mix at 0.1 and the reference at 0.5.
        return buffer.getMagnitude (0, blockSize) > 0.3f;
    };

    EXPECT_TRUE (dispatchUntil (referenceHeard, 3000)) << "the reference never played after the rate changes";

    const auto saved = HostedPlugin::getPluginState (*instance);
    ASSERT_NE (saved, nullptr);
    EXPECT_EQ (savedPaths (*saved)[0], first.getFullPathName());
    EXPECT_EQ (savedPaths (*saved)[1], second.getFullPathName());
}

TEST (Vst3HostReliability, StateSavedFromABackgroundThreadWhileSlotsLoadAndClear)
{
    TestAudioFiles files;
    const auto first = files.writeSine ("first.wav", 48000.0, 0.5);
    const auto second = files.writeSine ("second.wav", 48000.0, 0.5);
    // The empty string counts as known, since a slot may be saved while it is cleared.
    const juce::StringArray knownPaths { {}, first.getFullPathName(), second.getFullPathName() };

    const auto instance = HostedPlugin::create (48000.0, blockSize);
    ASSERT_NE (instance, nullptr);
    instance->prepareToPlay (48000.0, blockSize);

    // The states are built before the saving thread starts and only read afterwards. Slot 3 goes
    // from the second file to empty to the first, so a save can meet each kind of change.
    const std::unique_ptr<juce::XmlElement> states[] = { stateNaming (*instance, { { 0, first }, { 3, second } }),
                                                         stateNaming (*instance, {}),
                                                         stateNaming (*instance, { { 3, first }, { 7, second } }) };

    std::atomic<bool> saving { true };
    std::atomic<int> unreadable { 0 };
    // Only the saving thread writes this list, and the main thread reads it after the join, so it
    // needs no lock.
    juce::StringArray unexpected;

    // JUCE's host takes the message manager's lock for each save, so the message loop
    // below must keep running until the saving thread has finished.
    std::thread host (
        [&]
        {
            for (int save = 0; save < 100; ++save)
            {
                const auto saved = HostedPlugin::getPluginState (*instance);

                if (saved == nullptr)
                {
                    ++unreadable;
                    continue;
                }

                for (const auto& path : savedPaths (*saved))
                    if (! knownPaths.contains (path))
                        unexpected.add (path);
            }

            saving = false;
        });

    int change = 0;

    while (saving.load())
    {
        HostedPlugin::setPluginState (*instance, *states[change++ % 3]);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (2);
    }

    host.join();

    EXPECT_EQ (unreadable.load(), 0);
    EXPECT_TRUE (unexpected.isEmpty()) << unexpected.joinIntoString (", ");
    // At least two states must have been applied during the saves, or the test would have proved
    // nothing about overlap.
    EXPECT_GT (change, 1);
}

TEST (Vst3HostReliability, RandomParameterValuesComeBackAfterSavePerturbAndRestore)
{
    const auto instance = HostedPlugin::create();
    ASSERT_NE (instance, nullptr);
    const auto parameters = ownParameters (*instance);
    juce::Random random (20261214);

    for (int round = 0; round < 20; ++round)
    {
        SCOPED_TRACE ("round " + juce::String (round));

        for (auto* parameter : parameters)
            parameter->setValueNotifyingHost (random.nextFloat());

        // The host shows what the plug-in made of each value (a step, a choice, on or off).
        juce::StringArray readBack;

        for (auto* parameter : parameters)
            readBack.add (parameter->getCurrentValueAsText());

        juce::MemoryBlock state;
        instance->getStateInformation (state);

        // Fresh random values move the parameters away from the saved ones, so a restore that did
        // nothing would be noticed.
        for (auto* parameter : parameters)
            parameter->setValueNotifyingHost (random.nextFloat());

        instance->setStateInformation (state.getData(), (int) state.getSize());

        for (int i = 0; i < parameters.size(); ++i)
            EXPECT_EQ (parameters[i]->getCurrentValueAsText(), readBack[i]) << parameters[i]->getName (100);
    }
}

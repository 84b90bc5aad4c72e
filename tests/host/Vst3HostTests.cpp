#include "analysis/LoudnessMeter.h"
#include "core/OrvimolParlexProcessor.h"
#include "engine/MixLookahead.h"
#include "host/HostedPlugin.h"
#include "support/LateDropMix.h"
#include "support/PlayingTransport.h"
#include "support/TestAudioFiles.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace
{
// The texts are what the parameter shows at normalised 0, at its default and at 1. The label is
// its unit, and an empty label also tells the test that the parameter must be discrete.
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
    { "Streaming Preview", "Off", "Off", "Deezer", {} }, { "Match Basis", "Integrated", "Integrated", "Short-term", {} },
    { "Null (A - B)", "Off", "Off", "On", {} },         { "Codec Preview", "Off", "Off", "Artefacts", {} },
    { "Tonal Match (A)", "Off", "Off", "On", {} },      { "Tonal Match Amount", "0", "100", "100", "%" },
    { "Tonal Match Target", "Reference B", "Reference B", "All References", {} },
};

juce::AudioBuffer<float> noise (int numSamples, juce::Random& random)
{
    juce::AudioBuffer<float> buffer (2, numSamples);

    // nextFloat() gives values from 0 up to but not including 1, so the samples span -1 to 1: 0.75
    // becomes 0.5. The channels get different values, which makes a swapped or summed channel
    // visible.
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

    // The description carries no MIDI flags, so these are asked of a live instance.
    const auto instance = HostedPlugin::create();
    ASSERT_NE (instance, nullptr);
    EXPECT_FALSE (instance->acceptsMidi());
    EXPECT_FALSE (instance->producesMidi());
}

TEST (Vst3Host, ExposesItsParametersInOrderBesideTheHostBypass)
{
    const auto instance = HostedPlugin::create();
    ASSERT_NE (instance, nullptr);

    const auto& parameters = instance->getParameters();
    // The extra one is the host bypass. Asserting the size first keeps the indexing in the loop
    // within range.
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
        // Nothing has been set on this instance, so each parameter must still be at its default.
        EXPECT_FLOAT_EQ (p->getValue(), p->getDefaultValue());

        // Only the two levels in dB are continuous; a host steps every other parameter.
        EXPECT_EQ (p->isDiscrete(), expected.label.isEmpty());
    }

    EXPECT_EQ (parameters[1]->getNumSteps(), 8) << "the eight slots";

    auto* hostBypass = instance->getBypassParameter();
    ASSERT_NE (hostBypass, nullptr);
    // This is a different parameter from the plug-in's own "Bypass" in the table. Its place at the
    // end is what allows the other tests to drop it by removing the last entry.
    EXPECT_EQ (hostBypass, parameters.getLast());
}

TEST (Vst3Host, AcceptsStereoOrMonoInputIntoStereoOutputOnly)
{
    const auto instance = HostedPlugin::create();
    ASSERT_NE (instance, nullptr);

    using Set = juce::AudioChannelSet;
    // Mono is accepted as an input only: mono into mono is refused, as is 5.1 on either side.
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
        // Each rate gets a new instance, because only the first prepare of an instance fades in
        // and the fade length depends on the rate.
        const auto instance = HostedPlugin::create (rate, 4096);
        ASSERT_NE (instance, nullptr);
        juce::MidiBuffer midi;

        // The output fades in over 20 ms after the first prepare; later prepares do not fade.
        instance->prepareToPlay (rate, 4096);
        // This block absorbs the fade so that the exact comparisons below start from a settled
        // output. The untouched copy is kept because processBlock overwrites its buffer.
        const auto warmUpInput = noise (4096, random);
        auto warmUp = warmUpInput;
        instance->processBlock (warmUp, midi);
        // The ramp has 882 steps at 44.1 kHz, 960 at 48 kHz and 1920 at 96 kHz, and the first
        // sample is already one step up. All are shorter than the 4096-sample block, so its last
        // sample must equal the input exactly.
        const auto rampSteps = std::floor (rate * 0.02);
        EXPECT_NEAR (warmUp.getSample (0, 0), warmUpInput.getSample (0, 0) / rampSteps, 1.0e-6)
            << "the first sample rises from silence";
        EXPECT_EQ (warmUp.getSample (1, 4095), warmUpInput.getSample (1, 4095));

        // The sizes run from a single sample up to the 4096 the instance was created with, and
        // include odd ones such as 3 and 441 that are no multiple of a usual vector width.
        for (const auto blockSize : { 1, 2, 3, 64, 441, 512, 1000, 2048, 4096 })
        {
            SCOPED_TRACE (juce::String (rate) + " Hz, block " + juce::String (blockSize));
            instance->prepareToPlay (rate, blockSize);

            for (int block = 0; block < 4; ++block)
            {
                const auto input = noise (blockSize, random);
                auto buffer = input;
                instance->processBlock (buffer, midi);

                // Comparing bytes is stricter than comparing floats, as it also tells -0.0 from
                // 0.0. The assertion ends the test at the first difference instead of reporting
                // every later block.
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

    // The values are normalised, and the expected texts follow from them: 1.0 is the last of eight
    // slots, and 0.25 of the output's range from -24 to 12 dB is -24 + 0.25 * 36 = -15.0. "Loop"
    // is left alone to show that an unset parameter stays at its default.
    HostedPlugin::setParameter (*original, "Reference Slot (B)", 1.0f);
    HostedPlugin::setParameter (*original, "Monitor", 0.5f);
    HostedPlugin::setParameter (*original, "Output", 0.25f);
    HostedPlugin::setParameter (*original, "Follow Host Transport", 0.0f);

    juce::MemoryBlock state;
    original->getStateInformation (state);
    ASSERT_GT (state.getSize(), 0u);

    // A second instance receives the state, so the values can only have come from the saved bytes.
    const auto restored = HostedPlugin::create();
    ASSERT_NE (restored, nullptr);
    restored->setStateInformation (state.getData(), (int) state.getSize());

    const auto textOf = [&restored] (const juce::String& name)
    {
        auto* p = HostedPlugin::findParameter (*restored, name);
        // A missing parameter gives an empty text, which fails the comparison instead of
        // dereferencing null.
        return p != nullptr ? p->getCurrentValueAsText() : juce::String();
    };

    EXPECT_EQ (textOf ("Reference Slot (B)"), "8");
    EXPECT_EQ (textOf ("Monitor"), "Mono");
    EXPECT_EQ (textOf ("Output"), "-15.0");
    EXPECT_EQ (textOf ("Follow Host Transport"), "Off");
    EXPECT_EQ (textOf ("Loop"), "Off");
}

TEST (Vst3Host, StateNamingTwoReferencesRestoresThemAndSavesThemAgain)
{
    TestAudioFiles files;
    // The two files differ in sample rate, and one has a space in its name, so the path must
    // survive the XML round trip whole.
    const auto first = files.writeSine ("first reference.wav", 44100.0, 2.0);
    const auto second = files.writeSine ("second.wav", 48000.0, 2.0);

    const auto instance = HostedPlugin::create();
    ASSERT_NE (instance, nullptr);

    auto state = HostedPlugin::getPluginState (*instance);
    ASSERT_NE (state, nullptr);
    auto* references = state->getChildByName ("PARLEX_REFS");
    ASSERT_NE (references, nullptr);
    references->getChildElement (1)->setAttribute ("path", first.getFullPathName());
    // Both loop points have exact binary representations, which is why they can be compared for
    // equality after being written as text and read back.
    references->getChildElement (1)->setAttribute ("loopStart", 0.25);
    references->getChildElement (1)->setAttribute ("loopEnd", 1.75);
    references->getChildElement (6)->setAttribute ("path", second.getFullPathName());

    HostedPlugin::setPluginState (*instance, *state);

    std::unique_ptr<juce::XmlElement> saved;

    // The state is saved again after every 10 ms of message loop until slot 6 names a file. After
    // 500 attempts, about 5 s, the loop gives up and the last saved state goes to the checks
    // below.
    for (int attempt = 0; attempt < 500; ++attempt)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
        saved = HostedPlugin::getPluginState (*instance);

        if (saved != nullptr &&
            saved->getChildByName ("PARLEX_REFS")->getChildElement (6)->getStringAttribute ("path").isNotEmpty())
            break;
    }

    ASSERT_NE (saved, nullptr);
    const auto* savedReferences = saved->getChildByName ("PARLEX_REFS");
    EXPECT_EQ (savedReferences->getChildElement (1)->getStringAttribute ("path"), first.getFullPathName());
    EXPECT_EQ (savedReferences->getChildElement (1)->getDoubleAttribute ("loopStart"), 0.25);
    EXPECT_EQ (savedReferences->getChildElement (1)->getDoubleAttribute ("loopEnd"), 1.75);
    EXPECT_EQ (savedReferences->getChildElement (6)->getStringAttribute ("path"), second.getFullPathName());
    // A slot the state left empty must not pick up a neighbour's file.
    EXPECT_TRUE (savedReferences->getChildElement (0)->getStringAttribute ("path").isEmpty());
}

namespace
{
float loudnessOf (const juce::AudioBuffer<float>& audio, double rate)
{
    // A new meter for each call keeps one recording's history out of the next. The audio must have
    // two channels, since both are read.
    LoudnessMeter meter;
    meter.prepare (rate);
    meter.process (audio.getReadPointer (0), audio.getReadPointer (1), audio.getNumSamples());
    return meter.getIntegrated();
}
} // namespace

TEST (Vst3Host, ListeningToARestoredReferencePlaysItAtTheMixLoudness)
{
    constexpr double rate = 48000.0;
    constexpr int blockSize = 512;
    TestAudioFiles files;
    // This is the phase step per sample. The reference is at 3 kHz and the mix at 1 kHz, so the
    // two can be told apart, and the reference peaks at 0.6 against 0.1, so playing it unmatched
    // would miss the loudness check by far.
    const auto omegaReference = juce::MathConstants<double>::twoPi * 3000.0 / rate;
    const auto reference =
        files.writeWav ("reference.wav", rate, 2, (juce::int64) (rate * 30.0),
                        [=] (int, juce::int64 i) { return 0.6f * (float) std::sin (omegaReference * (double) i); });

    const auto instance = HostedPlugin::create (rate, blockSize);
    ASSERT_NE (instance, nullptr);
    PlayingTransport transport;
    instance->setPlayHead (&transport);

    auto state = HostedPlugin::getPluginState (*instance);
    ASSERT_NE (state, nullptr);
    state->getChildByName ("PARLEX_REFS")->getChildElement (0)->setAttribute ("path", reference.getFullPathName());
    HostedPlugin::setPluginState (*instance, *state);
    HostedPlugin::setParameter (*instance, "Listen B (Reference)", 1.0f);

    instance->prepareToPlay (rate, blockSize);
    const auto omegaMix = juce::MathConstants<double>::twoPi * 1000.0 / rate;
    // The cast applies before the division: 144000 / 512 gives 281 whole blocks, or 143872
    // samples, slightly under three seconds.
    const int measuredBlocks = (int) (3.0 * rate) / blockSize;
    juce::AudioBuffer<float> mix (2, measuredBlocks * blockSize), output (2, measuredBlocks * blockSize);
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    juce::int64 sample = 0;

    // Each call runs the message loop briefly so that loading can progress, then continues the
    // sine from the running sample count, without a phase jump between blocks. It returns the
    // input, while the output stays in the shared buffer.
    const auto playBlock = [&]
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);

        for (int i = 0; i < blockSize; ++i, ++sample)
            for (int channel = 0; channel < 2; ++channel)
                buffer.setSample (channel, i, 0.1f * (float) std::sin (omegaMix * (double) sample));

        const auto input = buffer;
        instance->processBlock (buffer, midi);
        return input;
    };

    // The reference loads in the background; once it is heard, let the match settle and
    // record three seconds of what comes in and what goes out.
    const auto maxBlocks = (int) (120.0 * rate) / blockSize;
    int block = 0;

    // The limit is 120 s of audio, 11250 blocks. Reaching it leaves block equal to maxBlocks,
    // which the assertion below reports.
    for (; block < maxBlocks; ++block)
    {
        auto difference = playBlock();
        // Input minus output is zero while the mix passes through unchanged. The check starts at
        // block 5, 2560 samples in, well after the 960 samples of the fade.
        difference.addFrom (0, 0, buffer, 0, 0, blockSize, -1.0f);

        // Past the output's 20 ms fade-in, anything but the mix is the reference.
        if (block > 4 && difference.getRMSLevel (0, 0, blockSize) > 0.03f)
            break;
    }

    ASSERT_LT (block, maxBlocks) << "the restored reference was never heard";

    // The match's target is the mix's integrated loudness, which settles over the mix's first
    // seconds (the filters' start counts in it): a reference that loads within the first half
    // second glides with it. A second after it is heard, and three into the mix, it is still.
    for (int settle = 0; settle < (int) rate / blockSize || sample < (juce::int64) (3.0 * rate); ++settle)
        playBlock();

    for (int measured = 0; measured < measuredBlocks; ++measured)
    {
        const auto input = playBlock();

        for (int channel = 0; channel < 2; ++channel)
        {
            // Input and output are stored at the same offset, so the recordings stay aligned for
            // the sample-by-sample subtraction.
            mix.copyFrom (channel, measured * blockSize, input, channel, 0, blockSize);
            output.copyFrom (channel, measured * blockSize, buffer, channel, 0, blockSize);
        }
    }

    // The output is the 3 kHz reference, not the 1 kHz mix: it differs from the mix sample by sample...
    auto difference = output;
    for (int channel = 0; channel < 2; ++channel)
        difference.addFrom (channel, 0, mix, channel, 0, mix.getNumSamples(), -1.0f);

    EXPECT_GT (difference.getRMSLevel (0, 0, difference.getNumSamples()), 0.05f);

    // ...and is heard at the mix's integrated loudness.
    EXPECT_NEAR (loudnessOf (output, rate), loudnessOf (mix, rate), 0.1f);
}

TEST (Vst3Host, AStreamingPreviewRaisesAQuietMixAndKeepsItsLateDropFromClipping)
{
    const auto instance = HostedPlugin::create (LateDropMix::rate, LateDropMix::blockSize);
    ASSERT_NE (instance, nullptr);
    PlayingTransport transport;
    instance->setPlayHead (&transport);
    instance->prepareToPlay (LateDropMix::rate, LateDropMix::blockSize);
    // "Apple Music", the second of six services after "Off".
    HostedPlugin::setParameter (*instance, "Streaming Preview", 2.0f / 6.0f);

    const TestAudioFiles files;
    juce::MidiBuffer midi;
    const auto mix = LateDropMix::make (files);
    const auto quietInputPeak = LateDropMix::play (mix, [] (juce::AudioBuffer<float>&, juce::int64) {}).quietDb;
    const auto peaks = LateDropMix::play (mix,
                                          [&] (juce::AudioBuffer<float>& block, juce::int64 position)
                                          {
                                              transport.timeline = position;
                                              instance->processBlock (block, midi);
                                          });
    instance->setPlayHead (nullptr);

    EXPECT_GT (peaks.quietDb, quietInputPeak + 6.0f) << "the quiet part is raised";
    EXPECT_LE (peaks.quietDb, -0.95f);
    EXPECT_LE (peaks.dropDb, -0.95f) << "the drop, heard through the lookahead, keeps to the ceiling";
    EXPECT_LE (peaks.wholeDb, -0.98f) << "the whole output never passes the ceiling";
    EXPECT_LE (peaks.loudDb, -0.9f) << "and then keeps to the -1 dBTP ceiling";
}

TEST (Vst3Host, TheCodecPreviewReportsItsLatencyToTheHostAndPlaysTheMixThroughTheCodecInStepWithIt)
{
    constexpr double rate = 48000.0;
    constexpr int blockSize = 512;
    const auto instance = HostedPlugin::create (rate, blockSize);
    ASSERT_NE (instance, nullptr);
    PlayingTransport transport;
    instance->setPlayHead (&transport);
    instance->prepareToPlay (rate, blockSize);
    EXPECT_EQ (instance->getLatencySamples(), 0);

    // Apple Music, the second of six services after "Off"; "Codec", the second of three choices.
    HostedPlugin::setParameter (*instance, "Streaming Preview", 2.0f / 6.0f);
    HostedPlugin::setParameter (*instance, "Codec Preview", 0.5f);
    for (int wait = 0; wait < 400 && instance->getLatencySamples() == 0; ++wait)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);

    const auto latency = instance->getLatencySamples();
    ASSERT_GT (latency, 1024) << "the host hears of the codec's latency";

    const auto mixAt = [] (int channel, juce::int64 i)
    {
        const auto t = (double) i / rate;
        return (float) (0.2 * std::sin (juce::MathConstants<double>::twoPi * 220.0 * t)
                        + 0.1 * std::sin (juce::MathConstants<double>::twoPi * (channel == 0 ? 1870.0 : 2310.0) * t)
                        + 0.05 * std::sin (juce::MathConstants<double>::twoPi * 6100.0 * t));
    };

    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;
    double ab = 0.0, aa = 0.0, bb = 0.0;

    for (juce::int64 start = 0; start < (juce::int64) (4.0 * rate); start += blockSize)
    {
        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < blockSize; ++i)
                block.setSample (channel, i, mixAt (channel, start + i));

        transport.timeline = start;
        instance->processBlock (block, midi);

        if (start > (juce::int64) rate)
            for (int channel = 0; channel < 2; ++channel)
                for (int i = 0; i < blockSize; ++i)
                {
                    const double mix = mixAt (channel, start + i - latency), heard = block.getSample (channel, i);
                    ab += mix * heard;
                    aa += mix * mix;
                    bb += heard * heard;
                }

        // A device's pace: the codec's worker runs while the host waits for the next block.
        juce::Thread::sleep (4);
    }

    EXPECT_GT (ab / std::sqrt (aa * bb), 0.99) << "the mix, a latency later, through AAC";

    // The host goes on playing while the change reaches the plug-in. The service is still
    // previewed, so the lookahead that keeps its raise under the ceiling stays.
    HostedPlugin::setParameter (*instance, "Codec Preview", 0.0f);
    for (int wait = 0; wait < 400 && instance->getLatencySamples() != MixLookahead::latencySamples; ++wait)
    {
        instance->processBlock (block, midi);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    }

    EXPECT_EQ (instance->getLatencySamples(), MixLookahead::latencySamples) << "and of its end";

    HostedPlugin::setParameter (*instance, "Streaming Preview", 0.0f);
    for (int wait = 0; wait < 400 && instance->getLatencySamples() != 0; ++wait)
    {
        instance->processBlock (block, midi);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    }

    EXPECT_EQ (instance->getLatencySamples(), 0) << "and none without a preview";
    instance->setPlayHead (nullptr);
}

TEST (Vst3Host, ASessionReopenedWithALockedVersionNullsWithinHalfASecondOfPlayingFromTheStart)
{
    constexpr double rate = 48000.0;
    constexpr int blockSize = 512;
    TestAudioFiles files;

    // The master as the DAW plays it (a real song at 48 kHz) and its 44.1 kHz bounce, which
    // lies a fraction of a sample away on the timeline.
    const auto run = [] (const juce::StringArray& command)
    {
        juce::ChildProcess process;
        return process.start (command) && process.waitForProcessToFinish (60000) && process.getExitCode() == 0;
    };
    const auto master = files.getFolder().getChildFile ("master.wav");
    const auto bounce = files.getFolder().getChildFile ("bounce.wav");
    ASSERT_TRUE (run ({ "sox", "/usr/share/hyperrogue/music/hr3-hell.ogg", "-b", "24", master.getFullPathName(), "rate",
                        "-v", "48000", "trim", "0", "30", "gain", "-n", "-4" }));
    ASSERT_TRUE (run ({ "sox", master.getFullPathName(), "-b", "24", bounce.getFullPathName(), "rate", "44100", "pad", "1.5" }));
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    const std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (master));
    ASSERT_NE (reader, nullptr);
    juce::AudioBuffer<float> mix (2, (int) reader->lengthInSamples);
    reader->read (&mix, 0, mix.getNumSamples(), 0, true, true);

    PlayingTransport transport;
    juce::MidiBuffer midi;
    juce::AudioBuffer<float> block (2, blockSize);
    const auto feed = [&] (juce::AudioProcessor& processor, juce::int64 from)
    {
        for (int channel = 0; channel < 2; ++channel)
            block.copyFrom (channel, 0, mix, channel, (int) from, blockSize);

        transport.timeline = from;
        processor.processBlock (block, midi);
    };

    // Yesterday's session: the engineer played ten seconds, stopped, locked the bounce and saved.
    juce::MemoryBlock saved;
    {
        OrvimolParlexProcessor yesterday;
        yesterday.setPlayHead (&transport);
        yesterday.prepareToPlay (rate, blockSize);
        yesterday.loadReferenceFile (0, bounce);
        for (int wait = 0; wait < 2000 && ! yesterday.getSlot (0).hasTrack; ++wait)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);

        for (juce::int64 at = 2 * (juce::int64) rate; at < 12 * (juce::int64) rate; at += blockSize)
            feed (yesterday, at);

        ASSERT_EQ (yesterday.lockSlotToMix (0).result.kind, VersionOffset::Result::Kind::found);
        yesterday.getStateInformation (saved);
        yesterday.setPlayHead (nullptr);
    }

    // Today: the host reopens the session and the song loads in the background.
    const auto instance = HostedPlugin::create (rate, blockSize);
    ASSERT_NE (instance, nullptr);
    instance->setPlayHead (&transport);
    const auto document = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());
    ASSERT_NE (document, nullptr);
    HostedPlugin::setPluginState (*instance, *document);
    instance->prepareToPlay (rate, blockSize);
    HostedPlugin::setParameter (*instance, "Listen B (Reference)", 1.0f);

    // Until the bounce is heard, the host plays its first seconds with B 12 dB down and no
    // null yet, so that B shows when it arrives; then B goes back to its match.
    HostedPlugin::setParameter (*instance, "Loudness Match", 1.0f);
    HostedPlugin::setParameter (*instance, "Reference Trim", 0.0f);
    transport.playing = true;
    auto heardB = false;
    for (juce::int64 at = 0; at < 60 * (juce::int64) rate && ! heardB; at += blockSize)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
        const auto from = at % (4 * (juce::int64) rate);
        feed (*instance, from);
        const auto mixLevel = mix.getRMSLevel (0, (int) from, blockSize);
        heardB = at > (juce::int64) rate && mixLevel > 1.0e-3f && block.getRMSLevel (0, 0, blockSize) < 0.5f * mixLevel;
    }
    ASSERT_TRUE (heardB) << "the restored bounce was never heard";
    HostedPlugin::setParameter (*instance, "Loudness Match", 0.0f);
    HostedPlugin::setParameter (*instance, "Reference Trim", 0.5f);

    // The engineer stops, turns the null on and plays from the start: the host's audio
    // thread paces the blocks while the message thread and the drift's follower run.
    transport.playing = false;
    feed (*instance, 0);
    HostedPlugin::setParameter (*instance, "Null (A - B)", 1.0f);
    transport.playing = true;
    constexpr int windows = 50;
    const auto perWindow = (int) (0.1 * rate) / blockSize;
    std::vector<double> mixEnergy (windows, 0.0), residualEnergy (windows, 0.0);
    std::atomic<bool> finished { false };
    std::thread audio (
        [&]
        {
            const auto start = std::chrono::steady_clock::now();

            for (int n = 0; n < windows * perWindow; ++n)
            {
                std::this_thread::sleep_until (start + std::chrono::duration<double> ((double) n * blockSize / rate));
                const auto at = (juce::int64) n * blockSize;
                feed (*instance, at);

                for (int channel = 0; channel < 2; ++channel)
                    for (int i = 0; i < blockSize; ++i)
                    {
                        mixEnergy[(size_t) (n / perWindow)] += juce::square ((double) mix.getSample (channel, (int) at + i));
                        residualEnergy[(size_t) (n / perWindow)] += juce::square ((double) block.getSample (channel, i));
                    }
            }

            finished = true;
        });

    while (! finished)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);

    audio.join();
    instance->setPlayHead (nullptr);

    const auto depthOfWindow = [&] (int w) { return 10.0 * std::log10 (mixEnergy[(size_t) w] / juce::jmax (1.0e-30, residualEnergy[(size_t) w])); };
    std::cout << "restored lock, played from the start: null " << depthOfWindow (4) << " dB at 0.5 s, " << depthOfWindow (9)
              << " at 1 s, " << depthOfWindow (windows - 1) << " at 5 s\n";

    // The lock's gain is saved with it, so the null is deep from the first half second.
    for (int w = 4; w < windows; ++w)
        EXPECT_GT (depthOfWindow (w), 60.0) << "at " << (w + 1) * 0.1 << " s";
}

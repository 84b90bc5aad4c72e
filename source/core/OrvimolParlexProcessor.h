#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

/** The object the host talks to: one per plug-in instance.

    It owns every piece of the plug-in's state (parameters, reference slots, playback
    state, analysers and the values published for the editor). Members that more than
    one thread touches are atomics or are guarded by the locks named beside them.
*/
class OrvimolParlexProcessor : public juce::AudioProcessor,
                               private juce::AsyncUpdater,
                               private juce::Timer
{
public:
    OrvimolParlexProcessor();
    ~OrvimolParlexProcessor() override;

    //==============================================================================
    const juce::String getName() const override;

    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlock;

    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    //==============================================================================
    /** The parameter tree in host order; see ParameterIds for the identifiers. */
    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

    /** The slot heard as B, 0 to 7. */
    int getSlotIndexB() const;

    /** The source of side A: -1 for the host's mix, 0 to 7 for a slot. */
    int getSourceAIndex() const;

    /** The sample rate of the last prepareToPlay, 44100 before the first. */
    double getCurrentSampleRate() const noexcept { return currentSampleRate; }

    /** True after a prepareToPlay that changed the rate, until the slot bank has
        started reloading every slot for it. */
    bool isReloadAllPending() const noexcept { return reloadAllPending.load(); }

    juce::AudioProcessorValueTreeState apvts;

private:
    void handleAsyncUpdate() override;
    void timerCallback() override;

    static constexpr int timerIntervalMs = 300;

    double currentSampleRate = 44100.0;

    std::atomic<bool> reloadAllPending { false };
    std::atomic<bool> shuttingDown { false };

    juce::ThreadPool loaderPool { 1 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OrvimolParlexProcessor)
};

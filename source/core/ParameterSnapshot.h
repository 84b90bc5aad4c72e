#pragma once

#include "core/BlockParameters.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

/** Reads every parameter of a tree at once, through the raw values it looked up by name
    when it was made, so the audio thread never searches for a parameter by its name. */
class ParameterSnapshot
{
public:
    explicit ParameterSnapshot (const juce::AudioProcessorValueTreeState& parameters);

    /** The current values, slot and source limited to their ranges. Any thread. */
    BlockParameters read() const noexcept;

private:
    const std::atomic<float>& refActive;
    const std::atomic<float>& slot;
    const std::atomic<float>& sourceA;
    const std::atomic<float>& abxMode;
    const std::atomic<float>& matchMode;
    const std::atomic<float>& trim;
    const std::atomic<float>& monitor;
    const std::atomic<float>& band;
    const std::atomic<float>& followHost;
    const std::atomic<float>& loopEnabled;
    const std::atomic<float>& outputTrim;
    const std::atomic<float>& bypass;
    const std::atomic<float>& platform;
    const std::atomic<float>& matchBasis;
    const std::atomic<float>& nullListen;
    const std::atomic<float>& codecPreview;
    const std::atomic<float>& tonalMatch;
    const std::atomic<float>& tonalAmount;
    const std::atomic<float>& tonalTarget;
};

#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

/** The parameters as one audio block uses them, read together at its start. */
struct BlockParameters
{
    bool listenB = false;
    int slotB = 0;    ///< 0 to 7
    int sourceA = -1; ///< -1 for the host's mix, 0 to 7 for a slot
    bool abxMode = false;
    bool matchOn = true;
    float trimDb = 0.0f;
    int monitor = 0;
    int band = 0;
    bool followHost = true;
    bool loopEnabled = false;
    float outputTrimDb = 0.0f;
    bool bypass = false;
    int platform = 0;            ///< 0 for off, else 1 + the service's place in StreamingPlatforms::all()
    bool shortTermMatch = false; ///< the match follows the short-term loudness
    bool nullListen = false;     ///< A minus B is heard
    int codecPreview = 0;        ///< 0 off, 1 both sides through the service's codec, 2 what it takes away
};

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
};

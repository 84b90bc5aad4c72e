#pragma once

#include "analysis/LockFreeSnapshot.h"
#include "engine/GraphicEqDesign.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <optional>

/** Plays the mix through a match curve: the cascade of GraphicEqDesign, with a gain that
    keeps the mix at its loudness.

    The message thread designs the filter (section gains and a predicted loudness makeup at
    the full amount) and hands it over through setDesign(), a lock-free snapshot with that
    thread as its one writer; the audio thread takes the latest design at each block and
    scales it by the amount. Every gain glides to a new value over glideSeconds, with the
    sections updated every updateSeconds, so neither a new design nor the switch
    steps: switched on, the filter starts flat, which is the mix exactly, and glides to the
    curve; switched off, it glides back to flat and stops once its sections have rung out.
    Idle, it leaves the mix as it is, sample for sample, and costs nothing.

    The makeup the design predicts comes from the mono spectrum, which weighs a wide song's
    highs less than its loudness does. So while it plays, the equaliser measures the
    K-weighted power of both channels before and after the filter, over the last
    loudnessSeconds or so, and after the first second keeps the two equal instead; a new
    amount, or the switch, starts the measure again once the filter has glided to it.
*/
class MatchEqualiser
{
public:
    struct Design
    {
        GraphicEqDesign::BandGains bandGainsDb {};
        float makeupDb = 0.0f;
    };

    static constexpr double glideSeconds = 0.3;
    /** How often the sections follow their gliding gains: 32 samples at 48 kHz, as often in
        time up to 96 kHz and every 64 samples above, where a low tone's slope is so gentle
        that coarser steps of the sections would show in it. */
    static constexpr double updateSeconds = 32.0 / 48000.0;
    static constexpr int longestUpdateInterval = 64;
    static constexpr double loudnessSeconds = 10.0;

    /** With the audio stopped: the sections for the rate, flat and silent. */
    void prepare (double sampleRate);

    /** Flat and silent, at once: for a stream that was interrupted (bypass, a render). Audio
        thread, or with the audio stopped. */
    void reset() noexcept;

    /** Starts at a design heard at an amount, without gliding to it and at the makeup it
        predicts throughout: for a song played whole from its start, as the tool plays one
        before it sets the loudness of the whole. With the audio stopped. */
    void startAt (const Design& design, float amount);

    /** The filter to glide to at the full amount. Message thread. */
    void setDesign (const Design& design) noexcept { designs.publish (design); }

    /** Filters both channels in place when heard at an amount from 0 to 1 or still gliding
        back from it. Audio thread. */
    void process (float* left, float* right, int numSamples, bool heard, float amount) noexcept;

    /** The filter runs: heard, or ringing out after it was switched off. */
    bool isRunning() const noexcept { return running; }

private:
    void followDesign (bool heard, float amount) noexcept;
    bool hasAnythingToPlay() const noexcept;
    float makeupToKeepTheLoudness() const noexcept;
    void restartLoudnessMeasure (float share) noexcept;
    void glide (int numSamples) noexcept;
    void updateSections() noexcept;
    void filterChunk (float* left, float* right, int numSamples) noexcept;
    void runSections (int numSamples) noexcept;
    double weightedEnergyOf (const double* left, const double* right, int numSamples,
                             std::array<BiquadSection::StereoState, 2>& states) noexcept;
    bool hasRungOut() const noexcept;

    std::optional<GraphicEqDesign> eq;
    LockFreeSnapshot<Design> designs;
    Design followed;
    bool heardNow = false;
    float predictedMakeupDb = 0.0f;

    std::array<juce::SmoothedValue<float>, numSpectrumBands> gainsDb;
    juce::SmoothedValue<float> makeupDb;
    std::array<GraphicEqDesign::Section, numSpectrumBands> sections {};
    std::array<BiquadSection::StereoState, numSpectrumBands> states {};

    // The bands with a section at this rate, in order.
    std::array<size_t, numSpectrumBands> activeSections {};
    size_t numActiveSections = 0;

    // The loudness kept: the K-weighting before and after the filter, and the power each
    // let through, fading with loudnessSeconds.
    bool followsLoudness = true;
    std::array<BiquadSection, 2> weighting {};
    std::array<BiquadSection::StereoState, 2> weightingBefore {}, weightingAfter {};
    double energyBefore = 0.0, energyAfter = 0.0, sampleRate = 44100.0;
    juce::int64 samplesMeasured = 0;
    float measuredShare = 0.0f;
    int samplesBeforeMeasuring = 0;

    int updateInterval = 32, samplesSinceUpdate = 0;
    bool sectionsBehind = false;
    std::array<double, longestUpdateInterval> scratchLeft {}, scratchRight {}, weightedLeft {}, weightedRight {};
    bool running = false;
};

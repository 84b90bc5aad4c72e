#pragma once

/** A fourth-order Linkwitz-Riley low-pass or high-pass for two channels: the framework's
    topology-preserving filter (juce::dsp::LinkwitzRileyFilter, two cascaded second-order
    Butterworth sections, -6 dB at the cutoff) with the same coefficients and the same
    arithmetic in the same order, so its output is the framework's.

    The framework calls an out-of-line function per sample that reaches its state through
    vectors, one channel after the other; here both channels run in one loop with the state
    held in locals, so the processor works on the two channels' chains of dependent steps
    side by side. On the bus this was most of the band solo's cost. Never allocates.
*/
class LinkwitzRileyPass
{
public:
    enum class Kind
    {
        lowPass,
        highPass
    };

    /** Sets the response and clears the state. cutoffHz must lie below half sampleRate. */
    void prepare (Kind newKind, float cutoffHz, double sampleRate) noexcept;

    /** Clears both channels' state. */
    void reset() noexcept;

    /** Filters numSamples samples of both channels in place. */
    void process (float* left, float* right, int numSamples) noexcept;

    /** Filters a block whose two channels are the same (folded to mono or side): the one
        channel given is filtered, and both channels' state is left as process leaves it. */
    void processEqualChannels (float* samples, int numSamples) noexcept;

    /** The same through first and then second in one pass. Each sample goes through first
        while the one before it goes through second, so that the two filters' chains of
        dependent steps run side by side: twice the speed of one filter after the other. */
    static void processEqualChannels (LinkwitzRileyPass& first, LinkwitzRileyPass& second, float* samples,
                                      int numSamples) noexcept;

private:
    struct State
    {
        float s1 = 0.0f, s2 = 0.0f, s3 = 0.0f, s4 = 0.0f;
    };

    static State snappedToZero (State state) noexcept;

    /** One sample through both sections, in the framework's order of operations. */
    float step (State& state, float input) const noexcept;

    Kind kind = Kind::lowPass;
    float g = 0.0f, r2 = 0.0f, h = 0.0f;
    State left, right;
};

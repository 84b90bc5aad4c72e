#pragma once

#include <array>
#include <vector>

/** One 2x upsampling stage with the framework's half-band equiripple FIR (the filter
    juce::dsp::Oversampling designs for a stage), computed as a block convolution.

    Per input sample the framework's stage shifts its whole delay line; here the input is
    appended to a line that keeps the last taps' worth of history in front of the block, and
    sixteen (or, with AVX-512, thirty-two) outputs at a time are summed in vector registers over
    the symmetric pairs of taps.
    The line is moved once per block. The sums per output are formed in the framework's order,
    so the outputs agree with the framework's to rounding. The filter loop comes in builds for
    what the processor offers (see FilterLoop); by default the fastest one it runs is used.

    Two channels, each with its own state; process() takes at most the block size given to
    the constructor and never allocates.
*/
class HalfBandInterpolator
{
public:
    /** The largest magnitudes of a block's even outputs, and of the line's samples that make
        its odd outputs (before the centre tap's coefficient). */
    struct Peaks
    {
        float even = 0.0f, middle = 0.0f;
    };

    /** One build of the filter loop: numSamples even outputs, each the sum over numPairs
        symmetric pairs of the line, times their coefficients; and the same sums kept only as
        their largest magnitude, with the odd outputs' samples beside them. */
    struct FilterLoop
    {
        const char* name;
        void (*run) (const float* line, int span, const float* coefficients, int numPairs, float* even,
                     int numSamples) noexcept;
        Peaks (*peak) (const float* line, int span, const float* coefficients, int numPairs, int numSamples) noexcept;
    };

    /** The builds this processor can run, slowest first: the portable one always, then the
        ones for AVX2 and FMA, and for AVX-512, where the processor has them. */
    static std::vector<FilterLoop> getFilterLoopsThisProcessorRuns();

    /** The last of getFilterLoopsThisProcessorRuns(). */
    static FilterLoop getFastestFilterLoop();

    /** Designs the filter exactly as the framework does for these settings; sized for input
        blocks of up to maxBlockSize samples. */
    HalfBandInterpolator (float normalisedTransitionWidth, float stopbandAmplitudeDb, int maxBlockSize,
                          FilterLoop loop = getFastestFilterLoop());

    /** Upsamples numSamples input samples of one channel into 2 * numSamples output samples
        (even outputs from the filter's pairs, odd ones from its centre tap). Non-finite
        input samples are taken as silence. */
    void process (int channel, const float* input, float* output, int numSamples) noexcept;

    /** The largest magnitude among the 2 * numSamples outputs, without writing them: the
        sums are formed as process() forms them and only their largest magnitude is kept. */
    float processToPeak (int channel, const float* input, int numSamples) noexcept;

    /** Clears both channels' history. */
    void reset() noexcept;

private:
    /** Appends the input to the channel's line, non-finite samples as silence. */
    void appendInput (int channel, const float* input, int numSamples) noexcept;

    /** Appends the input to the channel's line and leaves the even outputs in evenOutputs. */
    const float* appendAndFilter (int channel, const float* input, int numSamples) noexcept;
    void keepHistory (int channel, int numSamples) noexcept;

    /** Twice the filter's taps at even positions (one per symmetric pair): the framework feeds
        its filter twice the input, to keep the level through the inserted zeros. */
    std::vector<float> pairCoefficients;
    float centreCoefficient = 0.0f;

    /** Input samples in the filter's span: history kept in front of each block. */
    int spanLength = 0;

    FilterLoop filterLoop;

    std::array<std::vector<float>, 2> lines;
    std::vector<float> evenOutputs;
};

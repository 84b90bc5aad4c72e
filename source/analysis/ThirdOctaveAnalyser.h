#pragma once

#include "analysis/RealFft.h"
#include "analysis/SpectrumBands.h"

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

/** Third-octave band levels of a mono signal from an 8192-point Hann-windowed FFT.

    Bands meet at the geometric mean of their nominal centres, and a sine of amplitude A
    reads 20 log10 (A) dB in the band it falls in.

    A frame runs every 4096 samples once 8192 samples have arrived since the last reset;
    each frame is reported through onFrame, and the non-silent ones are power-averaged
    into a long-term spectrum. Every buffer is allocated in the constructor, so pushing
    samples never allocates. One thread at a time.
*/
class ThirdOctaveAnalyser
{
public:
    /** Allocates all buffers and prepares for 48 kHz. */
    ThirdOctaveAnalyser();

    /** Called synchronously from pushSamples once per frame with the band levels in dB and
        whether the frame was silent (then every level is spectrumSilenceDb). May be empty. */
    std::function<void (const std::array<float, numSpectrumBands>&, bool)> onFrame;

    /** Rebuilds the bin-to-band tables for sampleRate, then resets. */
    void prepare (double sampleRate);

    /** Forgets the buffered signal and the average; keeps the tables and the callback. */
    void reset() noexcept;

    /** Appends samples and runs every frame that falls due. */
    void pushSamples (const float* mono, int numSamples);

    /** The power average of the non-silent frames since the reset, in dB per band.
        Returns false, leaving out untouched, when there has been no such frame. */
    bool getAverage (SpectrumBands& out) const noexcept;

    /** The band that FFT bin (1 to numBins) belongs to, -1 for none. */
    int getBandOfBin (int bin) const noexcept;

    /** The bin that stands in for a band that owns no bin, -1 when the band owns bins. */
    int getFallbackBin (int band) const noexcept;

    static constexpr int fftOrder = 13;
    static constexpr int fftSize = 1 << fftOrder;
    static constexpr int hopSize = fftSize / 2;
    static constexpr int numBins = fftSize / 2;

private:
    void runFrame();
    void copyRingInTimeOrder() noexcept;
    void transformWindowedFrame() noexcept;
    double squaredMagnitudeOfBin (int bin) const noexcept;
    double sumOfSquaredMagnitudes (int first, int end) const noexcept;
    void addBandPowers (std::array<double, numSpectrumBands>& power) const noexcept;
    void reportSilentFrame() const;

    /** Holds the frame in time order, then its spectrum. */
    RealFft fft { fftOrder };
    juce::dsp::WindowingFunction<float> window { (size_t) fftSize, juce::dsp::WindowingFunction<float>::hann, true };
    std::vector<float> ring;
    int ringIndex = 0;
    int hopCounter = 0;
    int fillCount = 0;
    std::vector<std::int32_t> binToBand;

    /** The bins each band owns, first to end. */
    std::array<std::pair<int, int>, numSpectrumBands> bandBins {};
    std::array<std::int32_t, numSpectrumBands> fallbackBin {};
    std::array<double, numSpectrumBands> bandPowerSum {};
    std::int32_t frameTotal = 0;

    JUCE_DECLARE_NON_COPYABLE (ThirdOctaveAnalyser)
};

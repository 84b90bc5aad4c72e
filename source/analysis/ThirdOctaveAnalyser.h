#pragma once

#include "analysis/RealFft.h"
#include "analysis/SpectrumBands.h"

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

/** Third-octave band levels of a mono signal from a Hann-windowed FFT.

    Bands meet at the geometric mean of their nominal centres, and a sine of amplitude A
    reads 20 log10 (A) dB in the band it falls in.

    The transform spans the same time at every rate: 8192 points up to 48 kHz, 16384 at
    88.2 and 96 kHz, 32768 at 176.4 and 192 kHz. So a bin is as narrow in Hz at 192 kHz as
    at 48 kHz, and each band from 25 Hz up owns bins of its own. A frame runs every half
    transform once a whole transform has arrived since the last reset; each frame is
    reported through onFrame, and the non-silent ones are power-averaged into a long-term
    spectrum. prepare() allocates every buffer, so pushing samples never allocates. One
    thread at a time.
*/
class ThirdOctaveAnalyser
{
public:
    /** Allocates all buffers and prepares for 48 kHz. */
    ThirdOctaveAnalyser();
    ~ThirdOctaveAnalyser();

    /** Called synchronously from pushSamples once per frame with the band levels in dB and
        whether the frame was silent (then every level is spectrumSilenceDb). May be empty. */
    std::function<void (const std::array<float, numSpectrumBands>&, bool)> onFrame;

    /** Sizes the transform for sampleRate and rebuilds the bin-to-band tables, then resets.
        Allocates when the size changes. */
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

    /** The transform's length in samples, and the samples between frames, at the rate of
        the last prepare(). */
    int getFftSize() const noexcept { return fftSize; }
    int getHopSize() const noexcept { return fftSize / 2; }

    /** The number of bins above DC, half the transform's length. */
    int getNumBins() const noexcept { return fftSize / 2; }

    /** The transform's length at a rate, and the samples between frames there. */
    static int fftSizeFor (double sampleRate) noexcept;
    static int hopSizeFor (double sampleRate) noexcept { return fftSizeFor (sampleRate) / 2; }

private:
    void allocateFor (int newFftSize);
    void runFrame();
    void copyRingInTimeOrder() noexcept;
    void transformWindowedFrame() noexcept;
    double squaredMagnitudeOfBin (int bin) const noexcept;
    double sumOfSquaredMagnitudes (int first, int end) const noexcept;
    void addBandPowers (std::array<double, numSpectrumBands>& power) const noexcept;
    void reportSilentFrame() const;

    int fftSize = 0;

    /** Holds the frame in time order, then its spectrum. */
    std::unique_ptr<RealFft> fft;
    std::unique_ptr<juce::dsp::WindowingFunction<float>> window;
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

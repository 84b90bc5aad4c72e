#include "analysis/ThirdOctaveAnalyser.h"

#include "analysis/SumOfProducts.h"

#include <algorithm>
#include <cmath>

namespace
{
// Mean square below -70 dB: the frame counts as silence.
constexpr double silentMeanSquare = 1.0e-7;
constexpr double minimumBandPower = 1.0e-12;

// With the window normalised to a mean of 1, a sine of amplitude A on a bin has a magnitude
// of A * fftSize / 2 there and half that at each Hann neighbour; scaled by 4 / fftSize the
// three squares add up to 6 A², and off a bin its leakage adds up to the same. Dividing by 6
// makes a sine read 20 log10 (A) dB in its band wherever in the band it falls.
double powerPerSquaredMagnitude (int fftSize) noexcept
{
    const auto quarter = fftSize / 4.0;
    return 1.0 / (6.0 * quarter * quarter);
}

// 8192 points at 48 kHz; the length doubles with each doubling of the rate, so that the
// frames and the bins span the same time and the same width in Hz at every rate.
constexpr int baseFftSize = 8192;
constexpr double baseRate = 48000.0;
constexpr double largestRateOctaves = 3.0; // the transform grows at most eightfold

float powerToDb (double power) noexcept
{
    return (float) (10.0 * std::log10 (std::max (power, minimumBandPower)));
}
} // namespace

//==============================================================================
ThirdOctaveAnalyser::ThirdOctaveAnalyser()
{
    prepare (baseRate);
}

ThirdOctaveAnalyser::~ThirdOctaveAnalyser() = default;

int ThirdOctaveAnalyser::fftSizeFor (double sampleRate) noexcept
{
    // Limited before it is rounded, so that no rate a file's header can claim (or infinity)
    // shifts past the integer.
    const auto octavesAbove = sampleRate > baseRate ? std::min (std::log2 (sampleRate / baseRate), largestRateOctaves) : 0.0;
    return baseFftSize << (int) std::lround (octavesAbove);
}

void ThirdOctaveAnalyser::allocateFor (int newFftSize)
{
    if (newFftSize == fftSize)
        return;

    fftSize = newFftSize;
    fft = std::make_unique<RealFft> (juce::roundToInt (std::log2 (fftSize)));
    window = std::make_unique<juce::dsp::WindowingFunction<float>> ((size_t) fftSize,
                                                                    juce::dsp::WindowingFunction<float>::hann, true);
    ring.assign ((size_t) fftSize, 0.0f);
    binToBand.assign ((size_t) getNumBins() + 1, -1);
}

void ThirdOctaveAnalyser::prepare (double sampleRate)
{
    allocateFor (fftSizeFor (sampleRate));
    const auto numBins = getNumBins();

    // Neighbouring bands meet at the geometric mean of their nominal centres, so the bands
    // tile the range with no gap and no overlap; the outer edges lie a sixth of an octave out.
    const auto sixthOctave = std::pow (2.0, 1.0 / 6.0);
    std::array<double, numSpectrumBands + 1> edges;
    edges.front() = bandCentres.front() / sixthOctave;
    edges.back() = bandCentres.back() * sixthOctave;

    for (size_t k = 1; k < bandCentres.size(); ++k)
        edges[k] = std::sqrt (bandCentres[k - 1] * bandCentres[k]);

    std::array<int, numSpectrumBands> binsPerBand {};

    binToBand[0] = -1;
    bandBins.fill ({ 0, 0 });

    for (int bin = 1; bin <= numBins; ++bin)
    {
        const auto frequency = bin * sampleRate / fftSize;
        auto& band = binToBand[(size_t) bin];
        band = -1;

        for (int k = 0; k < numSpectrumBands; ++k)
        {
            if (edges[(size_t) k] <= frequency && frequency < edges[(size_t) k + 1])
            {
                band = k;

                if (binsPerBand[(size_t) k]++ == 0)
                    bandBins[(size_t) k].first = bin;

                bandBins[(size_t) k].second = bin + 1;
                break;
            }
        }
    }

    // At rates far from those the transform is sized for (below 44.1 kHz, between the sizes,
    // above 384 kHz) the lowest bands may be narrower than one bin; they borrow the bin
    // nearest their centre so that they still show a level.
    for (int k = 0; k < numSpectrumBands; ++k)
    {
        const auto nearestBin = std::clamp (bandCentres[(size_t) k] * fftSize / sampleRate, 1.0, (double) numBins);
        fallbackBin[(size_t) k] = binsPerBand[(size_t) k] == 0 ? (std::int32_t) std::lround (nearestBin) : -1;
    }

    reset();
}

void ThirdOctaveAnalyser::reset() noexcept
{
    std::fill (ring.begin(), ring.end(), 0.0f);
    ringIndex = 0;
    hopCounter = 0;
    fillCount = 0;
    bandPowerSum.fill (0.0);
    frameTotal = 0;
}

void ThirdOctaveAnalyser::pushSamples (const float* mono, int numSamples)
{
    // Copies run up to the ring's end or the next sample at which a frame falls due: a
    // frame needs a full ring and a hop's worth of new samples.
    for (int done = 0; done < numSamples;)
    {
        const auto untilDue = std::max ({ 1, getHopSize() - hopCounter, fftSize - fillCount });
        const auto count = std::min ({ numSamples - done, fftSize - ringIndex, untilDue });

        std::copy (mono + done, mono + done + count, ring.begin() + ringIndex);
        ringIndex = (ringIndex + count) % fftSize;
        fillCount = std::min (fillCount + count, fftSize);
        hopCounter += count;
        done += count;

        if (hopCounter >= getHopSize() && fillCount == fftSize)
        {
            hopCounter = 0;
            runFrame();
        }
    }
}

void ThirdOctaveAnalyser::runFrame()
{
    copyRingInTimeOrder();

    if (sumOfSquares (fft->data(), (size_t) fftSize) / fftSize < silentMeanSquare)
    {
        reportSilentFrame();
        return;
    }

    transformWindowedFrame();

    std::array<double, numSpectrumBands> power {};
    addBandPowers (power);

    for (size_t k = 0; k < power.size(); ++k)
        bandPowerSum[k] += power[k];

    ++frameTotal;

    if (onFrame != nullptr)
    {
        SpectrumBands levels;

        for (size_t k = 0; k < power.size(); ++k)
            levels[k] = powerToDb (power[k]);

        onFrame (levels, false);
    }
}

void ThirdOctaveAnalyser::copyRingInTimeOrder() noexcept
{
    const auto oldest = ring.begin() + ringIndex;
    const auto afterOldest = std::copy (oldest, ring.end(), fft->data());
    std::copy (ring.begin(), oldest, afterOldest);
}

void ThirdOctaveAnalyser::transformWindowedFrame() noexcept
{
    // In place: bin k's real and imaginary parts land at 2k and 2k + 1.
    window->multiplyWithWindowingTable (fft->data(), (size_t) fftSize);
    fft->perform();
}

double ThirdOctaveAnalyser::squaredMagnitudeOfBin (int bin) const noexcept
{
    return sumOfSquaredMagnitudes (bin, bin + 1);
}

double ThirdOctaveAnalyser::sumOfSquaredMagnitudes (int first, int end) const noexcept
{
    return sumOfSquares (fft->data() + 2 * first, (size_t) (2 * (end - first)));
}

void ThirdOctaveAnalyser::addBandPowers (std::array<double, numSpectrumBands>& power) const noexcept
{
    // A band's bins are contiguous.
    const auto scale = powerPerSquaredMagnitude (fftSize);

    for (size_t k = 0; k < power.size(); ++k)
    {
        const auto [first, end] = bandBins[k];
        auto sum = sumOfSquaredMagnitudes (first, end);

        if (const auto bin = fallbackBin[k]; bin > 0)
            sum += squaredMagnitudeOfBin (bin);

        power[k] += scale * sum;
    }
}

void ThirdOctaveAnalyser::reportSilentFrame() const
{
    if (onFrame == nullptr)
        return;

    SpectrumBands silent;
    silent.fill (spectrumSilenceDb);
    onFrame (silent, true);
}

bool ThirdOctaveAnalyser::getAverage (SpectrumBands& out) const noexcept
{
    if (frameTotal == 0)
        return false;

    for (size_t k = 0; k < out.size(); ++k)
        out[k] = powerToDb (bandPowerSum[k] / frameTotal);

    return true;
}

int ThirdOctaveAnalyser::getBandOfBin (int bin) const noexcept
{
    return juce::isPositiveAndNotGreaterThan (bin, getNumBins()) ? binToBand[(size_t) bin] : -1;
}

int ThirdOctaveAnalyser::getFallbackBin (int band) const noexcept
{
    return juce::isPositiveAndBelow (band, numSpectrumBands) ? fallbackBin[(size_t) band] : -1;
}

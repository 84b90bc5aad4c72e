#pragma once

#include "analysis/SpectrumBands.h"

/** Every figure of the host's mix that the window, the section search and the tool show, as
    measured at one moment. Levels of -100 dB stand for "no value yet". */
struct MixReadings
{
    static constexpr float noLevelDb = -100.0f;

    /** The sample peak of the last block, dBFS. */
    float blockPeakDb = noLevelDb;

    // Long-term figures, from the last prepare or meter reset, renewed every 250 ms.
    float integratedLufs = noLevelDb;
    float shortTermLufs = noLevelDb;
    float loudnessRange = noLevelDb; ///< -100 until a range exists
    float truePeakDb = noLevelDb;
    float widthPercent = 0.0f;
    float correlation = 1.0f;

    /** The power average of the spectrum frames so far; valid once averageReady. */
    SpectrumBands averageSpectrum = silentBands();
    bool averageReady = false;

    /** The last spectrum frame; liveSpectrumValid is false while the mix is silent. */
    SpectrumBands liveSpectrum = silentBands();
    bool liveSpectrumValid = false;

    static constexpr SpectrumBands silentBands() noexcept
    {
        SpectrumBands bands {};
        for (auto& band : bands)
            band = spectrumSilenceDb;
        return bands;
    }
};

#pragma once

#include "analysis/SpectrumBands.h"

/** The figures of the host's mix that are only shown, never heard: its loudness range, its
    stereo image and its spectrum. The long-term ones run from the last prepare or meter reset
    and are renewed every 250 ms. */
struct ShownMixReadings
{
    /** The loudness range in LU; -100 until a range exists. */
    float loudnessRange = -100.0f;

    float widthPercent = 0.0f;
    float correlation = 1.0f;

    /** The power average of the spectrum frames so far; valid once averageReady. */
    SpectrumBands averageSpectrum = silentSpectrumBands();
    bool averageReady = false;

    /** The last spectrum frame; liveSpectrumValid is false while the mix is silent. */
    SpectrumBands liveSpectrum = silentSpectrumBands();
    bool liveSpectrumValid = false;
};

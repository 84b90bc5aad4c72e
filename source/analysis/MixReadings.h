#pragma once

#include "analysis/ShownMixReadings.h"

/** Every figure of the host's mix that the window, the section search and the tool show, as
    measured at one moment: those the sound depends on, and those only shown. Levels of
    -100 dB stand for "no value yet". */
struct MixReadings : ShownMixReadings
{
    static constexpr float noLevelDb = -100.0f;

    /** The sample peak of the last block, dBFS. */
    float blockPeakDb = noLevelDb;

    // Long-term figures, from the last prepare or meter reset, renewed every 250 ms.
    float integratedLufs = noLevelDb;
    float shortTermLufs = noLevelDb;
    float truePeakDb = noLevelDb;
};

/*
 * Copies one set of readings into the mix fields; hasMix is also true when averageReady is set
 * without a loudness.
 */
#include "ui/MixMetricsColumn.h"

void fillMixMetricsColumn (MetricsViewData& data, const MixReadings& mix)
{
    data.mixIntegrated = mix.integratedLufs;
    data.hasMix = data.mixIntegrated > -99.0f || mix.averageReady;
    data.mixShortTerm = mix.shortTermLufs;
    data.mixTruePeak = mix.truePeakDb;
    data.mixRange = mix.loudnessRange;
    data.mixWidth = mix.widthPercent;
    data.mixCorrelation = mix.correlation;
}

#include "ui/MixMetricsColumn.h"

void fillMixMetricsColumn (MetricsViewData& data, const OrvimolParlexProcessor& processor)
{
    data.mixIntegrated = processor.mixIntegratedLufs.load();
    data.hasMix = data.mixIntegrated > -99.0f || processor.mixAverageReady.load();
    data.mixShortTerm = processor.mixShortTermLufs.load();
    data.mixTruePeak = processor.mixTruePeakDb.load();
    data.mixRange = processor.mixLoudnessRange.load();
    data.mixWidth = processor.mixWidthPercent.load();
    data.mixCorrelation = processor.mixCorrelation.load();
}

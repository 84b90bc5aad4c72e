#pragma once

#include "analysis/MixReadings.h"
#include "ui/MetricsViewData.h"

/** Fills the mix column of the metrics table from the readings of the host's track; the
    title is left to the caller. */
void fillMixMetricsColumn (MetricsViewData& data, const MixReadings& mix);

#pragma once

#include "core/OrvimolParlexProcessor.h"
#include "ui/MetricsViewData.h"

/** Fills the mix column of the metrics table from the figures the processor published for
    the host's track; the title is left to the caller. */
void fillMixMetricsColumn (MetricsViewData& data, const OrvimolParlexProcessor& processor);

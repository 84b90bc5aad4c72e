#pragma once

#include "ui/MetricsViewData.h"
#include "ui/SpectrumViewData.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** The plug-in's spectrum view and metrics view side by side on its panel, drawn with the
    software renderer into an image: a picture of a comparison that needs no display. */
class ComparisonPicture
{
public:
    /** The image of the two views at the given size; showDifference draws the spectrum as
        per-band difference bars instead of the two curves. */
    static juce::Image draw (const SpectrumViewData& spectrum, const MetricsViewData& metrics, bool showDifference,
                             int width, int height);

    static constexpr int defaultWidth = 1200;
    static constexpr int defaultHeight = 420;

    /** The metrics view's width in the editor; narrower pictures give it a share instead. */
    static constexpr int metricsWidth = 330;
};

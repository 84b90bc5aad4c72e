#pragma once

#include "ui/SpectrumViewData.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** The window's spectrum panel: the mix and reference curves, or the per-band difference
    bars, as SpectrumPainter draws them. Passive: the owner hands it the data. */
class ParlexSpectrumView : public juce::Component,
                           public juce::SettableTooltipClient
{
public:
    ParlexSpectrumView() = default;

    /** Draw per-band difference bars instead of the two curves; repaint after changing it. */
    bool showDifference = false;

    /** Copies the data and repaints, when it differs from what is shown. */
    void setData (const SpectrumViewData& newData);
    const SpectrumViewData& getData() const noexcept { return data; }

    void paint (juce::Graphics& g) override;

private:
    SpectrumViewData data;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ParlexSpectrumView)
};

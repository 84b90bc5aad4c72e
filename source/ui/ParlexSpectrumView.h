#pragma once

#include "ui/SpectrumViewData.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** Two 30-band third-octave curves, mix and reference, on a common 60 dB scale that follows
    the loudest band; or, with showDifference, one bar per band of how much louder the mix is
    (up, red) or quieter (down) than the reference, within ±12 dB. Passive: the owner hands
    it the data. */
class ParlexSpectrumView : public juce::Component,
                           public juce::SettableTooltipClient
{
public:
    ParlexSpectrumView() = default;

    /** Draw per-band difference bars instead of the two curves; repaint after changing it. */
    bool showDifference = false;

    /** Copies the data and repaints. */
    void setData (const SpectrumViewData& newData);
    const SpectrumViewData& getData() const noexcept { return data; }

    /** The message drawn in the middle of the plot instead of curves or bars; empty when
        there is something to draw. */
    static juce::String centredMessage (const SpectrumViewData& data, bool showDifference);

    /** The dB value at the top edge of the level plot: 5 dB above the loudest drawn band
        rounded up to a multiple of 10. Only meaningful when a curve is present. */
    static float scaleTop (const SpectrumViewData& data);

    /** Mix minus reference of one band, offsets applied, limited to ±12 dB. */
    static float bandDifference (const SpectrumViewData& data, int band);

    /** Whether a band's difference lies beyond ±12 dB, so its bar is drawn cut with a
        marker at its end. */
    static bool isDifferenceClipped (const SpectrumViewData& data, int band);

    /** The plot rectangle of a view of the given size, inside the margins for the labels. */
    static juce::Rectangle<float> plotArea (int width, int height);

    /** The x position of a band's centre within a plot. */
    static float bandX (juce::Rectangle<float> plot, int band);

    static constexpr float differenceRangeDb = 12.0f;
    static constexpr float levelRangeDb = 60.0f;

    void paint (juce::Graphics& g) override;

private:
    void paintBandGrid (juce::Graphics& g, juce::Rectangle<float> plot) const;
    void paintDifference (juce::Graphics& g, juce::Rectangle<float> plot) const;
    static void paintClipMarker (juce::Graphics& g, juce::Rectangle<float> bar, bool atTop);
    void paintLevels (juce::Graphics& g, juce::Rectangle<float> plot) const;
    void paintLegend (juce::Graphics& g) const;
    void paintCentredMessage (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> plot) const;
    void drawLabel (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area,
                    juce::Justification justification) const;
    juce::Path curvePath (const SpectrumBands& bands, float offsetDb, float top, juce::Rectangle<float> plot) const;

    SpectrumViewData data;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ParlexSpectrumView)
};

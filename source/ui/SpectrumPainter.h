#pragma once

#include "ui/SpectrumViewData.h"

#include <juce_graphics/juce_graphics.h>

#include <functional>

/** Draws the spectrum plot: two 30-band third-octave curves, mix and reference, on a common
    60 dB scale that follows the loudest band; or, with showDifference, one bar per band of
    how much louder the mix is (up, red) or quieter (down) than the reference, within ±12 dB,
    with the tonal match's correction drawn over the bars when there is one.

    Plain drawing with no component, so that the window's spectrum view and the command-line
    tool's comparison picture draw the very same pixels.
*/
class SpectrumPainter
{
public:
    /** The pixel face at a height, as the look-and-feel of the drawing's owner gives it. */
    using DisplayFont = std::function<juce::Font (float height)>;

    /** Paints data into a box of width by height pixels at the origin. */
    static void paint (juce::Graphics& g, int width, int height, const SpectrumViewData& data, bool showDifference,
                       const DisplayFont& displayFont);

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

    /** The plot rectangle of a box of the given size, inside the margins for the labels. */
    static juce::Rectangle<float> plotArea (int width, int height);

    /** The x position of a band's centre within a plot. */
    static float bandX (juce::Rectangle<float> plot, int band);

    static constexpr float differenceRangeDb = 12.0f;
    static constexpr float levelRangeDb = 60.0f;

private:
    SpectrumPainter (juce::Graphics& g, int width, int height, const SpectrumViewData& data, bool showDifference,
                     const DisplayFont& displayFont);

    void paintAll() const;
    void paintBandGrid (juce::Rectangle<float> plot) const;
    void paintDifference (juce::Rectangle<float> plot) const;
    void paintClipMarker (juce::Rectangle<float> bar, bool atTop) const;
    void paintMatchCurve (juce::Rectangle<float> plot, float y0, float pixelsPerDb) const;
    void paintLevels (juce::Rectangle<float> plot) const;
    void paintLegend() const;
    void paintCentredMessage (const juce::String& text, juce::Rectangle<float> plot) const;
    void drawLabel (const juce::String& text, juce::Rectangle<float> area, juce::Justification justification) const;
    static juce::Path curvePath (const SpectrumBands& bands, float offsetDb, float top, juce::Rectangle<float> plot);

    juce::Graphics& g;
    const int width, height;
    const SpectrumViewData& data;
    const bool showDifference;
    const DisplayFont& displayFont;
};

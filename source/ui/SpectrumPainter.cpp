#include "ui/SpectrumPainter.h"

#include "ui/ClippedText.h"
#include "ui/FormatMetric.h"
#include "ui/OrvimoTheme.h"
#include "ui/OrvimoPalette.h"

#include <cmath>

namespace
{
// Ties a band index to the frequency text printed under it.
struct BandLabel
{
    int band;
    const char* text;
};

// The labels are three bands apart and each step doubles the frequency, so a band covers a third
// of an octave. The indices must be changed together with the band layout.
constexpr BandLabel bandLabels[] { { 1, "31" },  { 4, "63" },  { 7, "125" }, { 10, "250" }, { 13, "500" },
                                   { 16, "1k" }, { 19, "2k" }, { 22, "4k" }, { 25, "8k" },  { 28, "16k" } };

// A level equal to top lies on the plot's upper edge and one levelRangeDb lower on its bottom
// edge. The result is not limited, so curvePath clamps it.
float yForLevel (float level, float top, juce::Rectangle<float> plot)
{
    return (top - level) / SpectrumPainter::levelRangeDb * plot.getHeight() + plot.getY();
}
} // namespace

// An empty result means there is enough data to draw. The case with no curve at all is tested
// first, so the hint text wins over the request for both curves in either view.
juce::String SpectrumPainter::centredMessage (const SpectrumViewData& d, bool difference)
{
    if (! d.hasMix && ! d.hasRef)
        return d.hintText.isNotEmpty() ? d.hintText : "REPRODUCI LA MEZCLA Y/O UNA REFERENCIA PARA VER EL ESPECTRO";

    if (difference && ! (d.hasMix && d.hasRef))
        return "HACEN FALTA LAS DOS CURVAS: MEZCLA Y REFERENCIA";

    return {};
}

float SpectrumPainter::scaleTop (const SpectrumViewData& d)
{
    // The start value lies far below ordinary levels, so a curve that is present replaces it.
    auto loudest = -200.0f;
    for (int k = 0; k < numSpectrumBands; ++k)
    {
        if (d.hasMix)
            loudest = juce::jmax (loudest, d.mixBands[(size_t) k] + d.mixOffsetDb);
        if (d.hasRef)
            loudest = juce::jmax (loudest, d.refBands[(size_t) k] + d.refOffsetDb);
    }
    // Rounds up to a multiple of 10 and adds 5, which leaves at least 5 and less than 15 dB above
    // the loudest band. A peak of -23.4 gives -20 + 5 = -15. The steps of 10 also keep the scale
    // still while the peak moves a little.
    return std::ceil (loudest / 10.0f) * 10.0f + 5.0f;
}

namespace
{
// Positive means the mix is louder. A mix band at -20 with offset 0 against a reference at -26
// with offset 2 gives -20 - (-24) = 4 dB.
float unlimitedDifference (const SpectrumViewData& d, int band)
{
    const auto k = (size_t) band;
    return (d.mixBands[k] + d.mixOffsetDb) - (d.refBands[k] + d.refOffsetDb);
}
} // namespace

float SpectrumPainter::bandDifference (const SpectrumViewData& d, int band)
{
    return juce::jlimit (-differenceRangeDb, differenceRangeDb, unlimitedDifference (d, band));
}

bool SpectrumPainter::isDifferenceClipped (const SpectrumViewData& d, int band)
{
    // Uses the value before limiting, since the limited one can never exceed the range. A
    // difference of exactly the range fits and is not marked.
    return std::abs (unlimitedDifference (d, band)) > differenceRangeDb;
}

// Takes an 8 px margin on every side, then 30 px at the left for level labels, 16 at the top for
// the legend and 18 at the bottom for frequencies. A 400 x 200 view gives x 38, y 24, width 354
// and height 150. The margins shrink when space runs out, so the size reaches 0 but never goes
// negative: a view 40 wide has 24 left, and all of it goes to the left margin.
juce::Rectangle<float> SpectrumPainter::plotArea (int width, int height)
{
    const auto a = juce::jmax (0, width - 16);
    const auto usableHeight = juce::jmax (0, height - 16);
    const auto b = usableHeight - juce::jmin (18, usableHeight);
    const auto left = juce::jmin (30, a);
    const auto top = juce::jmin (16, b);
    return { (float) (8 + left), (float) (8 + top), (float) (a - left), (float) (b - top) };
}

// Returns the centre of the band's column, so band 0 lies half a column inside the left edge.
float SpectrumPainter::bandX (juce::Rectangle<float> plot, int band)
{
    return ((float) band + 0.5f) * plot.getWidth() / (float) numSpectrumBands + plot.getX();
}

//==============================================================================
void SpectrumPainter::paint (juce::Graphics& g, int width, int height, const SpectrumViewData& data,
                             bool showDifference, const DisplayFont& displayFont)
{
    if (width > 0 && height > 0)
        SpectrumPainter (g, width, height, data, showDifference, displayFont).paintAll();
}

SpectrumPainter::SpectrumPainter (juce::Graphics& graphics, int w, int h, const SpectrumViewData& d,
                                  bool difference, const DisplayFont& font)
    : g (graphics)
    , width (w)
    , height (h)
    , data (d)
    , showDifference (difference)
    , displayFont (font)
{
}

void SpectrumPainter::drawLabel (const juce::String& text, juce::Rectangle<float> area,
                                 juce::Justification justification) const
{
    drawClippedText (g, text, area, justification, { width, height });
}

void SpectrumPainter::paintAll() const
{
    g.setColour (OrvimoPalette::track);
    g.fillRoundedRectangle (juce::Rectangle<int> (width, height).toFloat(), OrvimoPalette::displayCornerRadius);

    const auto plot = plotArea (width, height);
    // The grid comes first so that curves, bars and messages lie over it, and so that the
    // frequency labels appear even without data.
    paintBandGrid (plot);

    if (! data.hasMix && ! data.hasRef)
    {
        paintCentredMessage (centredMessage (data, showDifference), plot);
        return;
    }

    if (showDifference)
        paintDifference (plot);
    else
        paintLevels (plot);
}

void SpectrumPainter::paintBandGrid (juce::Rectangle<float> plot) const
{
    g.setFont (displayFont (14.0f));
    for (const auto& label : bandLabels)
    {
        const auto x = bandX (plot, label.band);
        // A plot of no width would stack every line on its left edge, which may lie beyond a narrow view.
        if (plot.getWidth() > 0.0f)
        {
            g.setColour (OrvimoPalette::textDim.withAlpha ((juce::uint8) 46));
            // Dropping the fraction puts the 1 px line on a whole coordinate, so it is not smeared
            // over two columns.
            g.fillRect (juce::Rectangle<float> ((float) (int) x, plot.getY(), 1.0f, plot.getHeight()));
        }
        g.setColour (OrvimoPalette::textDim);
        drawLabel (label.text, { x - 20.0f, plot.getBottom() + 2.0f, 40.0f, 14.0f }, juce::Justification::centred);
    }
}

void SpectrumPainter::paintCentredMessage (const juce::String& text, juce::Rectangle<float> plot) const
{
    g.setFont (displayFont (18.0f));
    g.setColour (OrvimoPalette::textDim);
    drawLabel (text, plot, juce::Justification::centred);
}

void SpectrumPainter::paintDifference (juce::Rectangle<float> plot) const
{
    g.setFont (displayFont (14.0f));
    g.setColour (OrvimoPalette::textDim);
    drawLabel ("DIFERENCIA POR BANDA (MEZCLA - REF)   arriba = la mezcla tiene mas",
               { 10.0f, 2.0f, (float) juce::jmax (0, width - 20), (float) juce::jmin (16, juce::jmax (0, height - 4)) },
               juce::Justification::centredLeft);

    if (const auto message = centredMessage (data, true); message.isNotEmpty())
    {
        paintCentredMessage (message, plot);
        return;
    }

    if (plot.isEmpty())
        return;

    const auto y0 = plot.getY() + plot.getHeight() / 2.0f;
    const auto pixelsPerDb = (plot.getHeight() / 2.0f) / differenceRangeDb;

    g.setColour (OrvimoPalette::textDim.withAlpha (0.5f));
    g.fillRect (juce::Rectangle<float> (plot.getX(), (float) (int) y0, plot.getWidth(), 1.0f));

    for (const auto v : { -12.0f, -6.0f, 6.0f, 12.0f })
    {
        const auto y = y0 - v * pixelsPerDb;
        g.setColour (OrvimoPalette::textDim.withAlpha ((juce::uint8) 38));
        g.fillRect (juce::Rectangle<float> (plot.getX(), (float) (int) y, plot.getWidth(), 1.0f));
        g.setColour (OrvimoPalette::textDim);
        drawLabel (formatMetric (v, 0, true), { 4.0f, y - 7.0f, 28.0f, 14.0f }, juce::Justification::centredRight);
    }

    // Bands this close are the same level; a bar would read as "the mix has more".
    constexpr float sameLevelDb = 0.05f;
    const auto barWidth = 0.7f * plot.getWidth() / (float) numSpectrumBands;
    for (int k = 0; k < numSpectrumBands; ++k)
    {
        const auto d = bandDifference (data, k);

        if (std::abs (d) <= sameLevelDb)
            continue;

        const auto extent = std::abs (d) * pixelsPerDb;
        const auto barTop = d >= 0.0f ? y0 - extent : y0;
        const juce::Rectangle<float> bar (bandX (plot, k) - barWidth / 2.0f, barTop, barWidth, juce::jmax (1.0f, extent));
        g.setColour (d >= 0.0f ? OrvimoPalette::alertRed : OrvimoThemeColours::accentSoft);
        g.fillRect (bar);

        if (isDifferenceClipped (data, k))
            paintClipMarker (bar, d >= 0.0f);
    }

    if (data.hasMatchCurve)
        paintMatchCurve (plot, y0, pixelsPerDb);
}

void SpectrumPainter::paintMatchCurve (juce::Rectangle<float> plot, float y0, float pixelsPerDb) const
{
    const auto yOf = [&] (float db) { return y0 - juce::jlimit (-differenceRangeDb, differenceRangeDb, db) * pixelsPerDb; };

    // Where each of several references would take the mix, as a shade around their average.
    if (data.hasMatchSpread)
    {
        juce::Path spread;
        spread.startNewSubPath (bandX (plot, 0), yOf (data.matchSpreadHighDb[0]));
        for (int k = 1; k < numSpectrumBands; ++k)
            spread.lineTo (bandX (plot, k), yOf (data.matchSpreadHighDb[(size_t) k]));
        for (int k = numSpectrumBands - 1; k >= 0; --k)
            spread.lineTo (bandX (plot, k), yOf (data.matchSpreadLowDb[(size_t) k]));
        spread.closeSubPath();
        g.setColour (OrvimoPalette::text.withAlpha ((juce::uint8) 40));
        g.fillPath (spread);
    }

    // Heard, the curve is drawn whole; only shown, it is fainter.
    const auto colour = OrvimoPalette::text.withAlpha ((juce::uint8) (data.matchCurveHeard ? 240 : 130));
    juce::Path curve;
    curve.startNewSubPath (bandX (plot, 0), yOf (data.matchCurveDb[0]));
    for (int k = 1; k < numSpectrumBands; ++k)
        curve.lineTo (bandX (plot, k), yOf (data.matchCurveDb[(size_t) k]));

    g.setColour (colour);
    g.strokePath (curve, juce::PathStrokeType (data.matchCurveHeard ? 2.2f : 1.4f));

    for (int k = 0; k < numSpectrumBands; ++k)
        g.fillEllipse (bandX (plot, k) - 2.0f, yOf (data.matchCurveDb[(size_t) k]) - 2.0f, 4.0f, 4.0f);

    g.setFont (displayFont (14.0f));
    drawLabel (data.matchCurveLabel,
               { 10.0f, 2.0f, (float) juce::jmax (0, width - 20), (float) juce::jmin (16, juce::jmax (0, height - 4)) },
               juce::Justification::centredRight);
}

// The tip sits at the end away from the zero line, the top for positive bars and the bottom for
// negative ones. The depth is limited to the bar's height so that the arrow stays inside the bar.
void SpectrumPainter::paintClipMarker (juce::Rectangle<float> bar, bool atTop) const
{
    // An arrow at the bar's cut end: the band differs by more than the scale shows.
    const auto depth = juce::jmin (7.0f, bar.getHeight());
    const auto tip = atTop ? bar.getY() : bar.getBottom();
    const auto base = atTop ? tip + depth : tip - depth;
    juce::Path arrow;
    arrow.addTriangle (bar.getCentreX(), tip, bar.getX(), base, bar.getRight(), base);
    g.setColour (OrvimoPalette::text);
    g.fillPath (arrow);
}

juce::Path SpectrumPainter::curvePath (const SpectrumBands& bands, float offsetDb, float top,
                                       juce::Rectangle<float> plot)
{
    juce::Path curve;
    for (int k = 0; k < numSpectrumBands; ++k)
    {
        // Bands quieter than the scale run along the bottom edge of the plot and do not cross the
        // frequency labels.
        const auto y =
            juce::jlimit (plot.getY(), plot.getBottom(), yForLevel (bands[(size_t) k] + offsetDb, top, plot));
        const juce::Point<float> point (bandX (plot, k), y);
        if (k == 0)
            curve.startNewSubPath (point);
        else
            curve.lineTo (point);
    }
    return curve;
}

void SpectrumPainter::paintLevels (juce::Rectangle<float> plot) const
{
    const auto top = scaleTop (data);

    g.setFont (displayFont (14.0f));
    for (int i = 0; i < 6; ++i)
    {
        // Six lines at 10 dB steps, counted down from the top: a top of -15 labels -15, -25 and so
        // on to -65.
        const auto v = top - 10.0f * (float) i;
        const auto y = yForLevel (v, top, plot);
        // Without a plot area only the line is skipped; the labels and the legend are still drawn.
        if (! plot.isEmpty())
        {
            g.setColour (OrvimoPalette::textDim.withAlpha ((juce::uint8) 38));
            g.fillRect (juce::Rectangle<float> (plot.getX(), (float) (int) y, plot.getWidth(), 1.0f));
        }
        g.setColour (OrvimoPalette::textDim);
        drawLabel (formatMetric (v, 0, false), { 2.0f, y - 7.0f, 30.0f, 14.0f }, juce::Justification::centredRight);
    }

    if (! plot.isEmpty())
    {
        if (data.hasRef)
        {
            // The reference is drawn before the mix, so the mix curve stays on top where they
            // cross.
            const auto curve = curvePath (data.refBands, data.refOffsetDb, top, plot);
            // The fill works on a copy that is closed along the bottom edge. The original stays
            // open, otherwise the stroke would also outline the sides and the base.
            auto area = curve;
            area.lineTo (bandX (plot, numSpectrumBands - 1), plot.getBottom());
            area.lineTo (bandX (plot, 0), plot.getBottom());
            area.closeSubPath();
            g.setColour (OrvimoPalette::text.withAlpha ((juce::uint8) 26));
            g.fillPath (area);
            g.setColour (OrvimoPalette::text.withAlpha ((juce::uint8) 230));
            g.strokePath (curve.createPathWithRoundedCorners (6.0f), juce::PathStrokeType (2.0f));
        }

        if (data.hasMix)
        {
            g.setColour (OrvimoThemeColours::accent);
            g.strokePath (curvePath (data.mixBands, data.mixOffsetDb, top, plot).createPathWithRoundedCorners (6.0f),
                          juce::PathStrokeType (2.6f));
        }
    }

    paintLegend();
}

// The mix label gets up to 150 px and the reference label up to 320 of what remains. A view 400
// wide has 380 for text, split into 150 and 230; at 120 wide the mix takes all 100 and the
// reference gets 0.
void SpectrumPainter::paintLegend() const
{
    const auto textWidth = juce::jmax (0, width - 20);
    const auto mixWidth = juce::jmin (150, textWidth);
    const auto legendHeight = (float) juce::jmin (16, juce::jmax (0, height - 4));

    g.setFont (displayFont (15.0f));
    g.setColour (OrvimoThemeColours::accent);
    drawLabel (data.mixLabel, { 10.0f, 2.0f, (float) mixWidth, legendHeight }, juce::Justification::centredLeft);
    g.setColour (OrvimoPalette::text);
    drawLabel (data.refLabel,
               { 10.0f + (float) mixWidth, 2.0f, (float) juce::jmin (320, textWidth - mixWidth), legendHeight },
               juce::Justification::centredLeft);
}

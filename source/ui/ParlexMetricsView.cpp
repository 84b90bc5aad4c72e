#include "ui/ParlexMetricsView.h"

#include "ui/ClippedText.h"
#include "ui/FormatMetric.h"
#include "ui/OrvimoLookAndFeel.h"
#include "ui/OrvimoPalette.h"

#include <optional>

namespace
{
constexpr float rowHeight = 22.0f;
const juce::String missing { "--" };

/** A level counts as measured above -99 dB; -100 stands for "nothing yet". */
bool isLevel (float value)
{
    return value > -99.0f;
}

ParlexMetricsView::Row makeRow (const juce::String& label, std::optional<float> mix, std::optional<float> ref,
                                int decimals)
{
    const auto text = [decimals] (std::optional<float> value)
    { return value.has_value() ? formatMetric (*value, decimals, false) : missing; };

    const auto diff = mix.has_value() && ref.has_value() ? formatMetric (*mix - *ref, decimals, true) : missing;
    return { label, text (mix), text (ref), diff };
}

std::optional<float> when (bool available, float value)
{
    return available ? std::optional<float> (value) : std::nullopt;
}

/** One side's seven values, or nothing where a value is not available. */
struct SideValues
{
    std::optional<float> integrated, shortTerm, truePeak, plr, range, width, correlation;
};

SideValues sideValues (bool has, float integrated, float shortTerm, float truePeak, float range, float width,
                       float correlation)
{
    const auto integratedAvailable = has && isLevel (integrated);
    return { when (integratedAvailable, integrated),
             when (has && isLevel (shortTerm), shortTerm),
             when (has && isLevel (truePeak), truePeak),
             when (integratedAvailable && isLevel (truePeak), truePeak - integrated),
             when (integratedAvailable && isLevel (range), range),
             when (has, width),
             when (has, correlation) };
}
} // namespace

std::array<ParlexMetricsView::Row, ParlexMetricsView::numRows> ParlexMetricsView::rowsFor (const MetricsViewData& d)
{
    const auto mix =
        sideValues (d.hasMix, d.mixIntegrated, d.mixShortTerm, d.mixTruePeak, d.mixRange, d.mixWidth, d.mixCorrelation);
    const auto ref =
        sideValues (d.hasRef, d.refIntegrated, d.refShortTerm, d.refTruePeak, d.refRange, d.refWidth, d.refCorrelation);

    return { makeRow ("LUFS-I", mix.integrated, ref.integrated, 1), makeRow ("LUFS-S", mix.shortTerm, ref.shortTerm, 1),
             makeRow ("TRUE PK", mix.truePeak, ref.truePeak, 1),    makeRow ("PLR dB", mix.plr, ref.plr, 1),
             makeRow ("LRA LU", mix.range, ref.range, 1),           makeRow ("WIDTH %", mix.width, ref.width, 0),
             makeRow ("CORR", mix.correlation, ref.correlation, 2) };
}

juce::String ParlexMetricsView::matchLineFor (const MetricsViewData& d)
{
    if (! d.hasRef)
        return "SIN REFERENCIA CARGADA";

    const auto gain = formatMetric (d.matchGainDb, 1, true);
    if (d.matchEnabled)
        return d.refTitle + " " + gain + " dB PARA IGUALAR VOLUMEN";

    return "IGUALADO APAGADO  (trim " + gain + " dB)";
}

juce::String ParlexMetricsView::peakLimitText()
{
    return "LIMITADO POR PICO (no pasa de 0 dBFS)";
}

//==============================================================================
void ParlexMetricsView::drawCell (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area,
                                  juce::Justification justification, juce::Colour colour) const
{
    g.setColour (colour);
    drawClippedText (g, text, area, justification, getLocalBounds());
}

void ParlexMetricsView::paintRow (juce::Graphics& g, juce::Rectangle<float> row, const Row& texts, float labelWidth,
                                  float columnWidth) const
{
    drawCell (g, texts.label, row.removeFromLeft (labelWidth), juce::Justification::centredLeft,
              OrvimoPalette::textDim);
    drawCell (g, texts.mix, row.removeFromLeft (columnWidth), juce::Justification::centredRight,
              OrvimoThemeColours::accent);
    drawCell (g, texts.ref, row.removeFromLeft (columnWidth), juce::Justification::centredRight, OrvimoPalette::text);
    drawCell (g, texts.diff, row.removeFromLeft (columnWidth), juce::Justification::centredRight,
              OrvimoPalette::textDim);
}

void ParlexMetricsView::paint (juce::Graphics& g)
{
    if (getLocalBounds().isEmpty())
        return;

    g.setColour (OrvimoPalette::track);
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 6.0f);

    auto area = juce::Rectangle<float> (10.0f, 8.0f, (float) juce::jmax (0, getWidth() - 20),
                                        (float) juce::jmax (0, getHeight() - 16));
    const auto labelWidth = 0.34f * area.getWidth();
    const auto columnWidth = (area.getWidth() - labelWidth) / 3.0f;

    g.setFont (OrvimoLookAndFeel::displayFontFor (*this, 18.0f));

    auto heading = area.removeFromTop (rowHeight);
    heading.removeFromLeft (labelWidth);
    drawCell (g, data.mixTitle, heading.removeFromLeft (columnWidth), juce::Justification::centredRight,
              OrvimoThemeColours::accent);
    drawCell (g, data.refTitle, heading.removeFromLeft (columnWidth), juce::Justification::centredRight,
              OrvimoPalette::text);
    drawCell (g, "DIFF", heading.removeFromLeft (columnWidth), juce::Justification::centredRight,
              OrvimoPalette::textDim);

    for (const auto& row : rowsFor (data))
        paintRow (g, area.removeFromTop (rowHeight), row, labelWidth, columnWidth);

    area.removeFromTop (6.0f);
    g.setFont (OrvimoLookAndFeel::displayFontFor (*this, 16.0f));
    g.setColour (OrvimoPalette::textDim);
    {
        const auto matchArea = area.removeFromTop (36.0f).toNearestInt();
        juce::Graphics::ScopedSaveState keepTextInside (g);
        g.reduceClipRegion (getLocalBounds());
        g.drawFittedText (matchLineFor (data), matchArea, juce::Justification::topLeft, 2);
    }

    if (data.hasRef && data.peakLimited)
        drawCell (g, peakLimitText(), area.removeFromTop (18.0f), juce::Justification::centredLeft,
                  OrvimoPalette::alertRed);
}

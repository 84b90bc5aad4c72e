#include "ui/ParlexMetricsView.h"

#include "ui/ClippedText.h"
#include "ui/FormatMetric.h"
#include "ui/OrvimoLookAndFeel.h"
#include "ui/OrvimoPalette.h"

#include <limits>
#include <optional>
#include <utility>

namespace
{
// These heights are for a text scale of 1; getLayout multiplies them by the window's scale before
// using them.
constexpr float fullRowHeight = 22.0f;
constexpr float smallestRowHeight = 15.0f;
constexpr float noteLineHeight = 18.0f;

/** How far the rows and the notes' lines close up in a view too short for them all, before
    a line would fall off its foot (a preview of a codec with what it takes away, wrapped, and
    its warning at the smallest window). */
constexpr float tightestRowHeight = 13.0f;
constexpr float tightestNoteLineHeight = 13.0f;
// This is the text drawn for an absent value. MetricsViewData::missing, used further down, is a
// number that marks an absent level, so the two are not interchangeable.
const juce::String missing { "--" };

/** A level counts as measured above -99 dB; -100 stands for "nothing yet". */
bool isLevel (float value)
{
    return value > -99.0f;
}

// The difference is mix minus reference, so a positive figure means the mix is higher. It is taken
// before rounding and can differ from the shown cells in the last digit: -14.04 and -9.96 show as
// -14.0 and -10.0, but their difference is -4.08, shown as -4.1.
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

// Applies one availability rule to both sides. The peak-to-loudness ratio needs both of its
// inputs: a true peak of -1 and an integrated loudness of -14 give 13. The range is shown only
// when the integrated loudness is. Width and correlation depend on has alone, because they are not
// levels and the -99 threshold means nothing for them.
SideValues sideValues (bool has, float integrated, float shortTerm, float truePeak, float range, float width,
                       float correlation)
{
    const auto integratedAvailable = has && isLevel (integrated);
    // The values fill SideValues by position, and all seven have the same type, so a swapped pair
    // would compile and put figures in the wrong rows.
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

    // The last argument is the number of decimals: none for the width percentage, two for
    // correlation, one for the rest. The array order is the drawing order, and getLayout reserves
    // numRows boxes for it.
    return { makeRow ("LUFS-I", mix.integrated, ref.integrated, 1), makeRow ("LUFS-S", mix.shortTerm, ref.shortTerm, 1),
             makeRow ("TRUE PK", mix.truePeak, ref.truePeak, 1),    makeRow ("PLR dB", mix.plr, ref.plr, 1),
             makeRow ("LRA LU", mix.range, ref.range, 1),           makeRow ("WIDTH %", mix.width, ref.width, 0),
             makeRow ("CORR", mix.correlation, ref.correlation, 2) };
}

juce::String ParlexMetricsView::matchLineFor (const MetricsViewData& d)
{
    if (d.nullListening)
        return "NULO A-B: " + (d.hasNullDepth ? formatMetric (-d.nullDepthDb, 1, false) : juce::String ("--")) +
               " dB vs A, B " + formatMetric (d.nullGainDb, 2, true) + " dB" + (d.nullInverted ? " INV" : "") +
               (d.hasOffset ? "\ndesfase " + formatMetric (d.offsetSamples, 2, false) + " muestras" +
                                  juce::String::fromUTF8 (" \xc2\xb7 deriva ") + formatMetric (d.driftPpm, 2, true) + " ppm"
                            : juce::String());

    if (d.platformName.isNotEmpty())
        return previewLineFor (d);

    if (! d.hasRef)
        return "SIN REFERENCIA CARGADA";

    // The gain that matches: what the cap lets the reference play at is the red note's.
    const auto matching = formatMetric (d.matchGainDb + (isHeldByTheCap (d) ? d.capHoldsDownDb : 0.0f), 1, true);

    if (! d.matchEnabled)
        return "IGUALADO APAGADO  (trim " + matching + " dB)";

    if (! d.matchMeasured)
        return d.refTitle + ": ESPERANDO LA MEZCLA PARA IGUALAR VOLUMEN";

    return d.refTitle + " " + matching + " dB PARA IGUALAR VOLUMEN";
}

bool ParlexMetricsView::isHeldByTheCap (const MetricsViewData& d)
{
    // Less than shows with one decimal is not worth a figure of its own.
    return d.capHoldsDownDb >= 0.05f;
}

// Builds the service line, then one line for each side, and a fourth for the peaks after decoding
// when a lossy codec is previewed. getLayout counts these newlines to reserve height, so adding a
// line here also takes space from the table.
juce::String ParlexMetricsView::previewLineFor (const MetricsViewData& d)
{
    // Each side: the gain the service gives it, the loudness it ends at, and why it is held.
    const auto side = [&d] (const juce::String& title, bool has, float gainDb, float lufs, bool learning, bool held)
    {
        if (! has)
            return title + " --";

        // While a side is learning, its gain is shown without a resulting loudness. This test
        // comes before the loudness is read, and the reference passes false, so it never shows
        // this state.
        if (learning)
            return title + " " + formatMetric (gainDb, 1, true) + " dB: APRENDIENDO SU SONORIDAD";

        // The resulting loudness is the measured one plus the gain: -9.2 LUFS with a gain of -4.8
        // dB ends at -14.0. The comparison with the missing marker keeps the gain from being added
        // to a placeholder.
        const auto ends = lufs > MetricsViewData::missing ? formatMetric (lufs + gainDb, 1, false) : juce::String ("--");
        return title + " " + formatMetric (gainDb, 1, true) + juce::String::fromUTF8 (" dB \xc2\xbb ") + ends +
               " LUFS" + (held ? " (TECHO " + formatMetric (d.platformCeilingDb, 0, false) + " dBTP)" : juce::String());
    };

    const auto dot = juce::String::fromUTF8 (" \xc2\xb7 ");
    // A mix title other than "A" is replaced by the word for the mix. codecWarningFor repeats this
    // rule, so both must change together for a side to keep one name in the notes.
    const auto sideATitle = d.mixTitle == "A" ? juce::String ("A") : juce::String ("MEZCLA");
    const auto codec = d.codecLabel.isEmpty() ? juce::String()
                                              : dot + d.codecLabel + (d.codecArtefacts ? " ARTEFACTOS" : "");
    const auto lines = d.platformName.toUpperCase() + dot + "OBJETIVO " + formatMetric (d.platformTargetLufs, 0, false)
                     + " LUFS" + codec + "\n"
                     + side (sideATitle, d.hasMix, d.platformGainSideADb, d.mixIntegrated, d.platformSideALearning,
                             d.platformSideAHeld)
                     + "\n" + side (d.refTitle, d.hasRef, d.matchGainDb, d.refIntegrated, false, d.platformRefHeld);

    return d.codecLabel.isEmpty() || d.codecLossless ? lines : lines + "\n" + codecLineFor (d, sideATitle);
}

juce::String ParlexMetricsView::codecLineFor (const MetricsViewData& d, const juce::String& sideATitle)
{
    const auto peak = [] (float peakDb)
    { return peakDb > MetricsViewData::missing ? formatMetric (peakDb, 1, true) : juce::String ("--"); };

    // The largest peak since the song or RESET PROMEDIO started it again, as a meter's hold.
    return juce::String::fromUTF8 ("MÁX. TRAS EL CÓDEC: ") + sideATitle + " " + peak (d.codecPeakSideADb)
         + juce::String::fromUTF8 (" \xc2\xb7 ") + d.refTitle + " " + peak (d.codecPeakRefDb) + " dBTP";
}

juce::String ParlexMetricsView::codecWarningFor (const MetricsViewData& d)
{
    // With no codec, or a lossless one, there is no lossy decode to warn about, so the peak fields
    // are not read.
    if (d.codecLabel.isEmpty() || d.codecLossless)
        return {};

    // A decode past full scale clips on the listener's player: the trim brings the master
    // down until its decode stays under the service's ceiling.
    juce::StringArray trims;
    const auto sideATitle = d.mixTitle == "A" ? juce::String ("A") : juce::String ("MEZCLA");

    // A side is listed only when its decode goes above 0 dB, not merely above the ceiling. With a
    // ceiling of -1, a peak of +0.8 asks for a trim of -1.8 dB, while a peak of -0.5 is left out.
    // The jmin keeps the advice from ever being a boost.
    for (const auto& [title, peakDb] : { std::pair<juce::String, float> { sideATitle, d.codecPeakSideADb },
                                         std::pair<juce::String, float> { d.refTitle, d.codecPeakRefDb } })
        if (peakDb > 0.0f)
            trims.add (title + " " + formatMetric (juce::jmin (0.0f, d.platformCeilingDb - peakDb), 1, true));

    if (trims.isEmpty())
        return {};

    return juce::String::fromUTF8 ("\xc2\xa1SATURA! RECORTE ")
         + trims.joinIntoString (juce::String::fromUTF8 (" \xc2\xb7 ")) + " dB";
}

// The peak note and the codec warning are drawn in the same box, limitNote. Turning the note off
// while a platform is named leaves that box to the warning.
bool ParlexMetricsView::showsPeakLimitNote (const MetricsViewData& d)
{
    return d.platformName.isEmpty();
}

juce::String ParlexMetricsView::brokenBetweenParts (const juce::String& text, const juce::Font& font, float width)
{
    const auto separator = juce::String::fromUTF8 (" \xc2\xb7 ");
    juce::StringArray parts;
    for (auto rest = text; rest.isNotEmpty();)
    {
        parts.add (rest.upToFirstOccurrenceOf (separator, false, false));
        rest = rest.fromFirstOccurrenceOf (separator, false, false);
    }

    juce::StringArray lines;
    for (const auto& part : parts)
    {
        if (! lines.isEmpty() && font.getStringWidthFloat (lines[lines.size() - 1] + separator + part) <= width)
            lines.set (lines.size() - 1, lines[lines.size() - 1] + separator + part);
        else
            lines.add (part);
    }

    return lines.joinIntoString ("\n");
}

int ParlexMetricsView::matchLineCount (const juce::String& text, const juce::Font& font, float width)
{
    // The lines word wrapping gives, as drawFittedText breaks them.
    juce::GlyphArrangement glyphs;
    glyphs.addJustifiedText (font, text, 0.0f, font.getAscent(), juce::jmax (1.0f, width), juce::Justification::left);

    auto count = 0;
    auto lastBaseline = std::numeric_limits<float>::lowest();
    for (const auto& glyph : glyphs)
    {
        if (glyph.getBaselineY() > lastBaseline + 0.5f)
            ++count;
        lastBaseline = juce::jmax (lastBaseline, glyph.getBaselineY());
    }

    return juce::jlimit (1, maxMatchLines, count);
}

juce::String ParlexMetricsView::peakLimitText (const MetricsViewData& d)
{
    if (isHeldByTheCap (d))
        return "LIMITADO A " + formatMetric (d.matchGainDb, 1, true) + " dB POR PICO (TOPE 0 dBTP)";

    return "LIMITADO POR PICO (no pasa de 0 dBFS)";
}

//==============================================================================
void ParlexMetricsView::drawCell (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area,
                                  juce::Justification justification, juce::Colour colour) const
{
    g.setColour (colour);
    drawClippedText (g, text, area, justification, getLocalBounds());
}

ParlexMetricsView::Layout ParlexMetricsView::getLayout() const
{
    Layout layout;
    auto area = juce::Rectangle<float> (10.0f, 8.0f, (float) juce::jmax (0, getWidth() - 20),
                                        (float) juce::jmax (0, getHeight() - 16));
    layout.labelWidth = 0.34f * area.getWidth();
    layout.columnWidth = (area.getWidth() - layout.labelWidth) / 3.0f;
    layout.noteFont = OrvimoLookAndFeel::displayFontFor (*this, 16.0f);

    // Rows grow with the texts of a large window.
    const auto textScale = OrvimoLookAndFeel::textScaleFor (*this);

    // The match line takes a second line only when it does not fit on one; the peak note's
    // line is always kept, so the table does not jump when the note comes and goes. A
    // streaming preview says on its own lines what holds each side.
    const auto matchLines = matchLineCount (matchLineFor (data), layout.noteFont, area.getWidth());
    const auto limitLines = showsPeakLimitNote (data) || codecWarningFor (data).isNotEmpty() ? 1 : 0;
    layout.toneText = brokenBetweenParts (data.toneLine, layout.noteFont, area.getWidth());
    const auto toneLines = layout.toneText.isEmpty() ? 0 : matchLineCount (layout.toneText, layout.noteFont, area.getWidth());
    const auto noteLines = (float) (matchLines + limitLines + toneLines);
    const auto tableAtSmallest = smallestRowHeight * textScale * (float) (numRows + 1);
    const auto noteLine = juce::jlimit (tightestNoteLineHeight * textScale, noteLineHeight * textScale,
                                        (area.getHeight() - 6.0f - tableAtSmallest) / juce::jmax (1.0f, noteLines));
    // Lines closed up take a font no taller than their pitch, so that a wrapped match line
    // never runs into the warning under it.
    layout.noteFont = OrvimoLookAndFeel::displayFontFor (*this, juce::jmin (16.0f, noteLine / textScale));
    const auto notesHeight = 6.0f + noteLine * noteLines;
    const auto rowHeight = juce::jlimit (tightestRowHeight * textScale, fullRowHeight * textScale,
                                         (area.getHeight() - notesHeight) / (float) (numRows + 1));
    layout.tableFont = OrvimoLookAndFeel::displayFontFor (*this, juce::jmin (18.0f, rowHeight / textScale - 1.0f));

    layout.heading = area.removeFromTop (rowHeight);
    for (auto& row : layout.rows)
        row = area.removeFromTop (rowHeight);

    area.removeFromTop (6.0f);
    layout.matchLine = area.removeFromTop (noteLine * (float) matchLines);
    layout.limitNote = area.removeFromTop (noteLine * (float) limitLines);
    layout.toneLine = area.removeFromTop (noteLine * (float) toneLines);
    return layout;
}

// Cuts the row from left to right, so the order of these statements is the order of the columns.
// The row is taken by value, which leaves the caller's rectangle whole.
std::array<juce::Rectangle<float>, 4> ParlexMetricsView::cellsOf (juce::Rectangle<float> row, const Layout& layout)
{
    const auto label = row.removeFromLeft (layout.labelWidth);
    const auto mix = row.removeFromLeft (layout.columnWidth);
    const auto ref = row.removeFromLeft (layout.columnWidth);
    return { label, mix, ref, row.removeFromLeft (layout.columnWidth) };
}

// The first text is empty because nothing heads the label column; getShownTexts skips it and paint
// starts at index 1.
std::array<juce::String, 4> ParlexMetricsView::headingTexts() const
{
    return { juce::String(), data.mixTitle, data.refTitle, "DIFF" };
}

std::vector<ShownText> ParlexMetricsView::getShownTexts() const
{
    const auto layout = getLayout();
    std::vector<ShownText> texts;

    const auto addRow = [&] (juce::Rectangle<float> row, const std::array<juce::String, 4>& cells)
    {
        const auto areas = cellsOf (row, layout);
        for (size_t i = 0; i < cells.size(); ++i)
            if (cells[i].isNotEmpty())
                texts.push_back ({ cells[i], layout.tableFont, areas[i] });
    };

    addRow (layout.heading, headingTexts());
    const auto rows = rowsFor (data);
    for (size_t i = 0; i < rows.size(); ++i)
        addRow (layout.rows[i], { rows[i].label, rows[i].mix, rows[i].ref, rows[i].diff });

    texts.push_back ({ matchLineFor (data), layout.noteFont, layout.matchLine, maxMatchLines });
    if (data.hasRef && data.peakLimited && showsPeakLimitNote (data))
        texts.push_back ({ peakLimitText (data), layout.noteFont, layout.limitNote });

    if (const auto warning = codecWarningFor (data); warning.isNotEmpty())
        texts.push_back ({ warning, layout.noteFont, layout.limitNote });

    if (layout.toneText.isNotEmpty())
        texts.push_back ({ layout.toneText, layout.noteFont, layout.toneLine, maxMatchLines });

    return texts;
}

void ParlexMetricsView::paint (juce::Graphics& g)
{
    if (getLocalBounds().isEmpty())
        return;

    g.setColour (OrvimoPalette::track);
    g.fillRoundedRectangle (getLocalBounds().toFloat(), OrvimoPalette::displayCornerRadius);

    const auto layout = getLayout();
    const auto left = juce::Justification::centredLeft;
    const auto right = juce::Justification::centredRight;
    g.setFont (layout.tableFont);

    const auto heading = cellsOf (layout.heading, layout);
    const auto titles = headingTexts();
    drawCell (g, titles[1], heading[1], right, OrvimoThemeColours::accent);
    drawCell (g, titles[2], heading[2], right, OrvimoPalette::text);
    drawCell (g, titles[3], heading[3], right, OrvimoPalette::textDim);

    const auto rows = rowsFor (data);
    for (size_t i = 0; i < rows.size(); ++i)
    {
        const auto cells = cellsOf (layout.rows[i], layout);
        drawCell (g, rows[i].label, cells[0], left, OrvimoPalette::textDim);
        drawCell (g, rows[i].mix, cells[1], right, OrvimoThemeColours::accent);
        drawCell (g, rows[i].ref, cells[2], right, OrvimoPalette::text);
        drawCell (g, rows[i].diff, cells[3], right, OrvimoPalette::textDim);
    }

    g.setFont (layout.noteFont);
    g.setColour (OrvimoPalette::textDim);
    {
        juce::Graphics::ScopedSaveState keepTextInside (g);
        g.reduceClipRegion (getLocalBounds());
        g.drawFittedText (matchLineFor (data), layout.matchLine.toNearestInt(), juce::Justification::topLeft,
                          maxMatchLines, ShownText::wrapRatherThanSqueeze);
    }

    if (data.hasRef && data.peakLimited && showsPeakLimitNote (data))
        drawCell (g, peakLimitText (data), layout.limitNote, left, OrvimoPalette::alertRed);

    if (const auto warning = codecWarningFor (data); warning.isNotEmpty())
        drawCell (g, warning, layout.limitNote, left, OrvimoPalette::alertRed);

    if (layout.toneText.isNotEmpty())
    {
        juce::Graphics::ScopedSaveState keepTextInside (g);
        g.reduceClipRegion (getLocalBounds());
        g.setColour (OrvimoPalette::text);
        g.drawFittedText (layout.toneText, layout.toneLine.toNearestInt(), juce::Justification::topLeft, maxMatchLines,
                          ShownText::wrapRatherThanSqueeze);
    }
}

#pragma once

#include "ui/MetricsViewData.h"
#include "ui/ShownText.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <vector>

/** The table of loudness and dynamics figures: one row per measurement with the mix value,
    the reference value and their difference, then a line about the level match. Passive:
    the owner writes `data` and repaints. */
class ParlexMetricsView : public juce::Component,
                          public juce::SettableTooltipClient
{
public:
    ParlexMetricsView() = default;

    /** The figures shown; written directly by the owner, who then calls repaint(). */
    MetricsViewData data;

    /** The texts of one table row; "--" stands for a value that is not available. */
    struct Row
    {
        juce::String label, mix, ref, diff;
    };

    static constexpr int numRows = 7;

    /** The seven measurement rows, top to bottom, as they are drawn. */
    static std::array<Row, numRows> rowsFor (const MetricsViewData& data);

    /** The sentence under the table about the gain applied to the reference, or, while a
        streaming service is previewed, previewLineFor. */
    static juce::String matchLineFor (const MetricsViewData& data);

    /** The service and its target, then for each side the gain the service gives it, the
        loudness it ends at and why it is held; one line each. */
    static juce::String previewLineFor (const MetricsViewData& data);

    /** The codec preview's line: the largest true peak each side decoded at so far. */
    static juce::String codecLineFor (const MetricsViewData& data, const juce::String& sideATitle);

    /** The warning, in red where the peak note goes, for a side whose decode passes full
        scale, with the trim that keeps it under the service's ceiling; empty for none. */
    static juce::String codecWarningFor (const MetricsViewData& data);

    /** The match line takes up to five lines: a preview's four, one of them wrapped. */
    static constexpr int maxMatchLines = 5;

    /** A text of parts joined by " · ", broken into lines between parts so that each line
        fits width in font, as far as one part does. */
    static juce::String brokenBetweenParts (const juce::String& text, const juce::Font& font, float width);

    /** The lines text takes in font, word-wrapped at width; maxMatchLines at most. */
    static int matchLineCount (const juce::String& text, const juce::Font& font, float width);

    /** Shown under the match line when the match gain was capped by a song's true peak,
        unless a streaming preview says on its own lines what holds each side: the gain the
        cap lets the reference play at, when it is the reference that is held. */
    static juce::String peakLimitText (const MetricsViewData& data);
    static bool showsPeakLimitNote (const MetricsViewData& data);

    /** The cap holds the reference down by a tenth of a decibel or more. */
    static bool isHeldByTheCap (const MetricsViewData& data);

    /** Where the table's parts go at the view's size. The rows give up height, down to a
        smaller font, so that the match line and the peak note always stay inside. */
    struct Layout
    {
        juce::Font tableFont, noteFont;
        juce::Rectangle<float> heading;
        std::array<juce::Rectangle<float>, numRows> rows;
        juce::Rectangle<float> matchLine, limitNote, toneLine;
        /** The tone line broken between its moves where it does not fit on one line. */
        juce::String toneText;
        float labelWidth = 0.0f, columnWidth = 0.0f;
    };

    Layout getLayout() const;

    /** Every text the view draws for its current data, with its font and box. */
    std::vector<ShownText> getShownTexts() const;

    void paint (juce::Graphics& g) override;

private:
    void drawCell (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area,
                   juce::Justification justification, juce::Colour colour) const;
    static std::array<juce::Rectangle<float>, 4> cellsOf (juce::Rectangle<float> row, const Layout& layout);
    std::array<juce::String, 4> headingTexts() const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ParlexMetricsView)
};

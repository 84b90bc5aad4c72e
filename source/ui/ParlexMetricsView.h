#pragma once

#include "ui/MetricsViewData.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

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

    /** The sentence under the table about the gain applied to the reference. */
    static juce::String matchLineFor (const MetricsViewData& data);

    /** Shown under the match line when the match gain was capped by the reference's true peak. */
    static juce::String peakLimitText();

    void paint (juce::Graphics& g) override;

private:
    void drawCell (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area,
                   juce::Justification justification, juce::Colour colour) const;
    void paintRow (juce::Graphics& g, juce::Rectangle<float> row, const Row& texts, float labelWidth,
                   float columnWidth) const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ParlexMetricsView)
};

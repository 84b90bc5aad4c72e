#pragma once

#include "ui/OrvimoLadderMeter.h"
#include "ui/OrvimoLedStackSelector.h"
#include "ui/ParlexPanel.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <memory>

/** The five level and monitoring sections along the bottom: MATCH (with the match basis),
    TRIM B, MONITOR, BANDA and OUTPUT (the output trim beside the output level's ladder). */
class ParlexLevelsPanel : public ParlexPanel
{
public:
    explicit ParlexLevelsPanel (OrvimolParlexProcessor& processor);

    void show (const WindowPresenter::Shown& shown) override;
    void registerTips (OrvimoTooltips& tips) override;
    void paintBackground (juce::Graphics& g) const override;
    void resized() override;

    /** The panel's width with its sections at a proportion (0 to 1) of their full widths, at
        a text scale. */
    static int widthAt (float proportion, float textScale);

    /** The OUTPUT section, in the panel's coordinates. */
    juce::Rectangle<int> getOutputArea() const noexcept { return sections[output]; }

private:
    enum Section
    {
        match,
        trim,
        monitor,
        band,
        output,
        numSections
    };

    static constexpr std::array<int, numSections> fullWidths { 150, 130, 130, 130, 130 };
    static constexpr int gap = 8;

    static int fullWidthOfSections();
    void setupSelector (OrvimoLedStackSelector& selector, const juce::StringArray& items, const juce::String& id,
                        const juce::String& paramID);
    void layoutSelectorSection (juce::Rectangle<int> section, OrvimoLedStackSelector& selector, juce::Label& header,
                                int selectorHeight);

    std::array<juce::Rectangle<int>, numSections> sections;

    OrvimoLedStackSelector matchSelector, basisSelector, monitorSelector, bandSelector;
    juce::Slider trimKnob, outputFader;
    OrvimoLadderMeter outputLadder;
    juce::Label matchHeader, trimHeader, monitorHeader, bandHeader, outputHeader;

    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> trimAttachment, outputTrimAttachment;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ParlexLevelsPanel)
};

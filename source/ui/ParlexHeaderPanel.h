#pragma once

#include "ui/OrvimoVuArc.h"
#include "ui/ParlexPanel.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

/** The header: the product's title, the streaming preview's platform list, the output level's
    arc and the bypass switch. */
class ParlexHeaderPanel : public ParlexPanel
{
public:
    explicit ParlexHeaderPanel (OrvimolParlexProcessor& processor);

    void show (const WindowPresenter::Shown& shown) override;
    void registerTips (OrvimoTooltips& tips) override;
    std::vector<const juce::Component*> getDisplays() const override { return { &outputArc }; }
    void paintBackground (juce::Graphics& g) const override;
    void resized() override;

    /** Where the logo, the wordmark and the name are drawn, in the panel's coordinates. */
    juce::Rectangle<int> getTitleArea() const noexcept { return titleArea; }

private:
    void paintTitle (juce::Graphics& g) const;

    juce::Image wordmarkImage, logoImage;
    juce::Rectangle<int> titleArea;

    juce::ComboBox platformBox, codecBox;
    OrvimoVuArc outputArc;
    juce::ToggleButton bypassToggle;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> bypassAttachment;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ParlexHeaderPanel)
};

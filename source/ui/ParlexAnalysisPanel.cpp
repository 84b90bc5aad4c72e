#include "ui/ParlexAnalysisPanel.h"

#include "core/OrvimolParlexProcessor.h"
#include "core/ParameterIds.h"

#include <array>
#include <utility>

ParlexAnalysisPanel::ParlexAnalysisPanel (OrvimolParlexProcessor& p)
    : ParlexPanel (p, false)
{
    const std::array<std::pair<OrvimoPillButton*, const char*>, 3> modeButtons {
        { { &averageButton, "average" }, { &liveButton, "live" }, { &differenceButton, "difference" } }
    };

    for (int mode = 0; mode < (int) modeButtons.size(); ++mode)
    {
        auto& button = *modeButtons[(size_t) mode].first;
        button.setClickingTogglesState (false);
        button.onClick = [this, mode] { setSpectrumMode (mode); };
        addNamed (button, modeButtons[(size_t) mode].second);
    }

    resetAverageButton.setClickingTogglesState (false);
    resetAverageButton.onClick = [this] { processor.requestMixMeterReset(); };
    addNamed (resetAverageButton, "resetAverage");

    addNamed (spectrumView, "spectrum");
    addNamed (metricsView, "metrics");

    using ButtonAttachment = juce::AudioProcessorValueTreeState::ButtonAttachment;
    addNamed (tonalMatchButton, "tonalMatch");
    tonalMatchAttachment = std::make_unique<ButtonAttachment> (processor.apvts, ParameterIds::tonalMatch, tonalMatchButton);
    addNamed (tonalTargetButton, "tonalTarget");
    tonalTargetAttachment = std::make_unique<ButtonAttachment> (processor.apvts, ParameterIds::tonalTarget, tonalTargetButton);
    tonalAmountSlider.setSliderStyle (juce::Slider::LinearHorizontal);
    tonalAmountSlider.setTextValueSuffix (" %");
    addNamed (tonalAmountSlider, "tonalAmount");
    tonalAmountAttachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (
        processor.apvts, ParameterIds::tonalAmount, tonalAmountSlider);

    setSpectrumMode (processor.editorView.getSpectrumMode());
}

void ParlexAnalysisPanel::setSpectrumMode (int mode)
{
    spectrumMode = mode;
    processor.editorView.setSpectrumMode (mode);
    averageButton.setToggleState (mode == 0, juce::dontSendNotification);
    liveButton.setToggleState (mode == 1, juce::dontSendNotification);
    differenceButton.setToggleState (mode == 2, juce::dontSendNotification);
    spectrumView.showDifference = mode == 2;
    spectrumView.repaint();
    // Only the live mode disables the reset: modes 0 and 2 leave it enabled.
    resetAverageButton.setEnabled (mode != 1);
}

void ParlexAnalysisPanel::show (const WindowPresenter::Shown& shown)
{
    spectrumView.setData (shown.spectrum);

    // Refreshes come many times a second, so the table is repainted only when its figures have
    // changed.
    if (shown.metrics != metricsView.data)
    {
        metricsView.data = shown.metrics;
        metricsView.repaint();
    }
}

void ParlexAnalysisPanel::registerTips (OrvimoTooltips& tips)
{
    addTip (tips, averageButton, ParlexTipTexts::average());
    addTip (tips, liveButton, ParlexTipTexts::live());
    addTip (tips, differenceButton, ParlexTipTexts::difference());
    addTip (tips, resetAverageButton, ParlexTipTexts::resetAverage());
    addTip (tips, spectrumView, ParlexTipTexts::spectrum());
    addTip (tips, metricsView, ParlexTipTexts::metrics());
    addTip (tips, tonalMatchButton, ParlexTipTexts::tonalMatch());
    addTip (tips, tonalTargetButton, ParlexTipTexts::tonalTarget());
    addTip (tips, tonalAmountSlider, ParlexTipTexts::tonalAmount());
}

void ParlexAnalysisPanel::resized()
{
    auto analysis = getLocalBounds().reduced (scaled (8));
    metricsView.setBounds (analysis.removeFromRight (scaled (330)));
    analysis.removeFromRight (scaled (8));
    auto modeRow = analysis.removeFromTop (scaled (28));
    resetAverageButton.setBounds (modeRow.removeFromRight (scaled (170)));
    placeFromLeft (modeRow, averageButton, scaled (110), scaled (6));
    placeFromLeft (modeRow, liveButton, scaled (130), scaled (6));
    placeFromLeft (modeRow, differenceButton, scaled (130), 0);
    analysis.removeFromTop (scaled (6));
    auto toneRow = analysis.removeFromBottom (scaled (28));
    analysis.removeFromBottom (scaled (6));
    spectrumView.setBounds (analysis);
    placeFromLeft (toneRow, tonalMatchButton, scaled (130), scaled (6));
    placeFromLeft (toneRow, tonalTargetButton, scaled (80), scaled (12));
    tonalAmountSlider.setTextBoxStyle (juce::Slider::TextBoxRight, false, scaled (56), toneRow.getHeight());
    tonalAmountSlider.setBounds (toneRow.removeFromLeft (scaled (300)));
}

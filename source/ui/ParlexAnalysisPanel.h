#pragma once

#include "ui/OrvimoPillButton.h"
#include "ui/ParlexMetricsView.h"
#include "ui/ParlexPanel.h"
#include "ui/ParlexSpectrumView.h"

/** The analysis: the spectrum with its three modes and the reset of the average, beside the
    table of loudness figures, and under it the tonal match: on or off, its target and its
    amount. */
class ParlexAnalysisPanel : public ParlexPanel
{
public:
    /** Opens in the spectrum mode the processor remembers. */
    explicit ParlexAnalysisPanel (OrvimolParlexProcessor& processor);

    void show (const WindowPresenter::Shown& shown) override;
    void registerTips (OrvimoTooltips& tips) override;
    std::vector<const juce::Component*> getDisplays() const override { return { &spectrumView, &metricsView }; }
    void resized() override;

    /** 0 average, 1 live, 2 difference. */
    int getSpectrumMode() const noexcept { return spectrumMode; }

private:
    void setSpectrumMode (int mode);

    OrvimoPillButton averageButton { "PROMEDIO" }, liveButton { "TIEMPO REAL" }, differenceButton { "DIFERENCIA" },
        resetAverageButton { "RESET PROMEDIO" };
    OrvimoPillButton tonalMatchButton { "IGUALAR TONO" }, tonalTargetButton { "TODAS" };
    juce::Slider tonalAmountSlider;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> tonalMatchAttachment, tonalTargetAttachment;
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> tonalAmountAttachment;
    ParlexSpectrumView spectrumView;
    ParlexMetricsView metricsView;
    int spectrumMode = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ParlexAnalysisPanel)
};

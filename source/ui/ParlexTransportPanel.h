#pragma once

#include "ui/OrvimoPillButton.h"
#include "ui/ParlexPanel.h"
#include "ui/ParlexWaveformView.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

/** The transport: PLAY, HOST SYNC, LOOP, the section search and the null test, the time of B,
    the message line and B's waveform, where a click seeks and a drag sets the loop. */
class ParlexTransportPanel : public ParlexPanel
{
public:
    explicit ParlexTransportPanel (OrvimolParlexProcessor& processor);

    void show (const WindowPresenter::Shown& shown) override;
    void registerTips (OrvimoTooltips& tips) override;
    std::vector<const juce::Component*> getDisplays() const override { return { &waveformView }; }
    void resized() override;

    /** Shows a message on the line at once, before the next refresh brings it. */
    void showMessage (const juce::String& message);

private:
    OrvimoPillButton playButton { "PLAY" }, hostSyncButton { "HOST SYNC" }, loopButton { "LOOP" },
        alignButton { "ALINEAR SECCION" }, nullButton { "NULO A-B" };
    juce::Label messageLabel, trackInfoLabel;
    ParlexWaveformView waveformView;

    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> followHostAttachment, loopAttachment,
        nullAttachment;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ParlexTransportPanel)
};

#pragma once

#include "ui/OrvimoPillButton.h"
#include "ui/ParlexPanel.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <utility>
#include <vector>

/** The listening panel: the big A and B buttons, the choice of what side A plays and the ABX
    blind test, whose X button, answers, reset and score show while it is on. */
class ParlexListeningPanel : public ParlexPanel
{
public:
    explicit ParlexListeningPanel (OrvimolParlexProcessor& processor);

    void show (const WindowPresenter::Shown& shown) override;
    void registerTips (OrvimoTooltips& tips) override;
    void resized() override;

    /** What the A and B buttons (and their keys) do: choose the side heard, or, in the blind
        test, choose A or B to compare with X. */
    void listenToA();
    void listenToB();

    /** Chooses X to hear; false, doing nothing, outside the blind test. */
    bool listenToX();

private:
    bool isBlindTestOn() const;
    void showSourceABox (const WindowPresenter::Shown& shown);
    void showBlindTest (const WindowPresenter::Shown& shown);

    OrvimoPillButton listenAButton { "A" }, listenBButton { "B" }, listenXButton { "X" };
    OrvimoPillButton abxButton { "TEST CIEGO ABX" }, answerAButton { "X ES A" }, answerBButton { "X ES B" },
        abxResetButton { "RESET" };
    juce::Label abxResultLabel, sourceALabel, listenHeader;
    juce::ComboBox sourceABox;
    std::vector<std::pair<int, juce::String>> sourceAItems;
    bool blindTestShown = false;

    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> abxAttachment;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ParlexListeningPanel)
};

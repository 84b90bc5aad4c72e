#pragma once

#include "analysis/MixReadings.h"
#include "analysis/SpectrumBands.h"
#include "core/EditorViewState.h"
#include "references/ReferenceSlot.h"
#include "ui/OrvimoLadderMeter.h"
#include "ui/OrvimoLedStackSelector.h"
#include "ui/OrvimoLookAndFeel.h"
#include "ui/OrvimoPillButton.h"
#include "ui/OrvimoTooltips.h"
#include "ui/OrvimoVuArc.h"
#include "ui/ParlexMetricsView.h"
#include "ui/ParlexSlotButton.h"
#include "ui/ParlexSpectrumView.h"
#include "ui/ParlexWaveformView.h"
#include "ui/WindowPresenter.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <memory>
#include <utility>
#include <vector>

class OrvimolParlexProcessor;

/** The plug-in window: the slot buttons, the transport and waveform, the spectrum and
    metrics views, the listening panel with the blind test and the level and monitoring
    controls, laid out like a rack unit.

    The editor receives no callbacks from the processor: its timer pulls everything it shows
    about 30 times a second. It writes only parameters and the processor's request atomics.
    Message thread only.
*/
class OrvimolParlexEditor : public juce::AudioProcessorEditor,
                            public juce::FileDragAndDropTarget,
                            public juce::Timer
{
public:
    /** The tips' language and the dialog's folder are read from and stored in settings files
        inside applicationDataFolder (tests pass a folder of their own). The window opens at
        the size and spectrum mode the processor remembers. */
    explicit OrvimolParlexEditor (
        OrvimolParlexProcessor& processor,
        const juce::File& applicationDataFolder = TipLanguageSettings::defaultApplicationDataFolder());
    ~OrvimolParlexEditor() override;

    //==============================================================================
    void paint (juce::Graphics& g) override;
    void resized() override;
    bool keyPressed (const juce::KeyPress& key) override;
    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;

    /** One refresh from the processor; the editor's timer calls it every 33 ms. */
    void timerCallback() override;

    //==============================================================================
    /** Whether a file's name ends in one of the audio extensions the editor offers;
        the file need not exist. */
    static bool isSupportedAudioFile (const juce::File& file);

    /** The context menu of a slot (0 to 7) in the given state, under a header naming it:
        1 loads or replaces, 2 removes. */
    static juce::PopupMenu buildSlotMenu (int slotIndex, const ReferenceSlot& slot, bool lockedToTimeline);

    /** The panel rectangles computed by the last layout. */
    struct PanelAreas
    {
        juce::Rectangle<int> header, slots, transport, analysis, title, listen, match, trim, monitor, band, output;
    };

    PanelAreas getPanelAreas() const;

    /** What the open-file dialog does with its result for a slot: a regular file is loaded
        into it (and the slot becomes B when selectAsB is set); anything else, a Cancel
        among them, changes nothing. */
    void loadChosenFile (int slot, const juce::File& file, bool selectAsB);

    /** Puts the outcome of something the user did on the message line, where it stays
        until another message replaces it or another slot becomes B. */
    void tell (const juce::String& message);

    /** The open-file dialog currently or last shown, or nullptr when none was opened. */
    const juce::FileChooser* getFileChooser() const noexcept { return fileChooser.get(); }

    /** The folder the open-file dialog starts in: the one the user last chose a file from,
        remembered per user, or the music folder. */
    juce::File getChooserFolder() const;

    static constexpr int defaultWidth = EditorViewState::defaultWidth;
    static constexpr int defaultHeight = EditorViewState::defaultHeight;
    static constexpr int minWidth = EditorViewState::minWidth;
    static constexpr int minHeight = EditorViewState::minHeight;
    static constexpr int maxWidth = EditorViewState::maxWidth;
    static constexpr int maxHeight = EditorViewState::maxHeight;

private:
    //==============================================================================
    void setParameterValue (const juce::String& paramID, float value);
    bool isBlindTestOn() const;
    void selectSlotAsB (int index);
    int currentSlotB() const;

    void setupSelector (OrvimoLedStackSelector& selector, const juce::StringArray& items, const juce::String& paramID);
    void makeHeaderLabel (juce::Label& label, const juce::String& text);
    void layoutSelectorPanel (juce::Rectangle<int> panel, OrvimoLedStackSelector& selector, juce::Label& header,
                              int selectorHeight);
    void layoutListenPanel();

    void createSlotButtons();
    void createTransportControls();
    void createSpectrumControls();
    void createListenControls();
    void createLevelControls();
    void createAttachments();
    void registerTips();
    void setSpectrumMode (int mode);

    void paintBackground (juce::Graphics& g) const;
    void paintTitle (juce::Graphics& g) const;
    void paintFooter (juce::Graphics& g) const;

    WindowPresenter::Inputs gatherInputs() const;
    void show (const WindowPresenter::Shown& shown);
    void showSlots (const WindowPresenter::Shown& shown);
    void showSourceABox (const WindowPresenter::Shown& shown);
    void showBlindTest (const WindowPresenter::Shown& shown);
    void refreshOutputMeters();

    void onSlotClicked (int slot);
    void showSlotMenu (int slot);
    void lockSlotToMixInTheBackground (int slot);
    void openFileChooser (int slot, bool selectAsB);
    static void keepKeyboardFocusOnTheEditor (juce::Component& parent);
    void takeKeyboardFocusBack();

    //==============================================================================
    OrvimolParlexProcessor& processor;
    OrvimoLookAndFeel lookAndFeel;

    /** Works out what each refresh shows. */
    WindowPresenter presenter;
    juce::Image wordmarkImage, logoImage;

    /** The rack face, panels, title and footer as last drawn, at the screen's pixel scale. */
    juce::Image background;

    juce::Rectangle<int> headerArea, slotArea, transportArea, analysisArea, titleArea, listenArea, matchArea, trimArea,
        monitorArea, bandArea, outputArea;

    std::array<std::unique_ptr<ParlexSlotButton>, 8> slotButtons;
    std::array<WindowPresenter::SlotShown, 8> shownSlots;

    OrvimoPillButton playButton { "PLAY" }, hostSyncButton { "HOST SYNC" }, loopButton { "LOOP" },
        alignButton { "ALINEAR SECCION" }, nullButton { "NULO A-B" };
    juce::Label alignStatusLabel, trackInfoLabel;

    ParlexWaveformView waveformView;
    ParlexSpectrumView spectrumView;
    ParlexMetricsView metricsView;

    OrvimoPillButton averageButton { "PROMEDIO" }, liveButton { "TIEMPO REAL" }, differenceButton { "DIFERENCIA" },
        resetAverageButton { "RESET PROMEDIO" };
    int spectrumMode = 0;

    OrvimoPillButton listenAButton { "A" }, listenBButton { "B" }, listenXButton { "X" };
    OrvimoPillButton abxButton { "TEST CIEGO ABX" }, answerAButton { "X ES A" }, answerBButton { "X ES B" },
        abxResetButton { "RESET" };
    juce::Label abxResultLabel, sourceALabel;
    juce::ComboBox sourceABox;
    juce::ComboBox platformBox;
    std::vector<std::pair<int, juce::String>> sourceAItems;
    bool lastAbxMode = false;

    juce::Slider trimKnob, outputFader;
    juce::Label listenHeader, matchHeader, trimHeader, monitorHeader, bandHeader, outputHeader;
    OrvimoLedStackSelector matchSelector, basisSelector, monitorSelector, bandSelector;
    juce::ToggleButton bypassToggle;
    OrvimoLadderMeter outputLadder;
    OrvimoVuArc outputArc;

    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> trimAttachment, outputTrimAttachment;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> bypassAttachment, followHostAttachment,
        loopAttachment, abxAttachment, nullAttachment;

    std::unique_ptr<juce::FileChooser> fileChooser;
    OrvimoTooltips tooltips;
    const juce::File chooserFolderFile;

    /** Runs the search for a version's offset away from the message thread. Declared last,
        so that closing the window first waits for a search under way. */
    juce::ThreadPool offsetSearch { 1 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OrvimolParlexEditor)
};

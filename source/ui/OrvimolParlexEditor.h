#pragma once

#include "core/EditorViewState.h"
#include "ui/OrvimoLookAndFeel.h"
#include "ui/OrvimoTooltips.h"
#include "ui/ParlexAnalysisPanel.h"
#include "ui/ParlexHeaderPanel.h"
#include "ui/ParlexLevelsPanel.h"
#include "ui/ParlexListeningPanel.h"
#include "ui/ParlexSlotsPanel.h"
#include "ui/ParlexTransportPanel.h"
#include "ui/WindowPresenter.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <optional>

class OrvimolParlexProcessor;

/** The plug-in window, laid out like a rack unit: the header, the slots, the transport, the
    analysis, and along the bottom the listening panel beside the level controls. Each is a
    panel of its own; the editor lays them out, draws the rack face behind them, owns the
    tips and the keys, and refreshes every panel from one presentation of what the processor
    publishes.

    The editor receives no callbacks from the processor: its timer pulls everything it shows
    about 30 times a second. Message thread only.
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
    void fileDragEnter (const juce::StringArray& files, int x, int y) override;
    void fileDragMove (const juce::StringArray& files, int x, int y) override;
    void fileDragExit (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;

    /** One refresh from the processor; the editor's timer calls it every 33 ms. */
    void timerCallback() override;

    //==============================================================================
    /** The panels' rectangles computed by the last layout, in the editor's coordinates. */
    struct PanelAreas
    {
        juce::Rectangle<int> header, slots, transport, analysis, listen, output;
    };

    PanelAreas getPanelAreas() const;

    /** Puts the outcome of something the user did on the message line, where it stays
        until another message replaces it or another slot becomes B. */
    void tell (const juce::String& message);

    static constexpr int defaultWidth = EditorViewState::defaultWidth;
    static constexpr int defaultHeight = EditorViewState::defaultHeight;
    static constexpr int minWidth = EditorViewState::minWidth;
    static constexpr int minHeight = EditorViewState::minHeight;
    static constexpr int maxWidth = EditorViewState::maxWidth;
    static constexpr int maxHeight = EditorViewState::maxHeight;

private:
    std::array<ParlexPanel*, 6> getPanels() noexcept;
    std::array<const ParlexPanel*, 6> getPanels() const noexcept;

    WindowPresenter::Inputs gatherInputs();
    void paintBackground (juce::Graphics& g) const;
    void excludeDisplayInteriors (juce::Graphics& g) const;
    void paintFooter (juce::Graphics& g) const;

    static void keepKeyboardFocusOnTheEditor (juce::Component& parent);
    static juce::TextEditor* findBoxBeingTypedInto (juce::Component& parent);
    static bool hostTakesTheOpeningSizeAsTheSmallest (juce::AudioProcessor::WrapperType wrapper);
    void restoreTheRememberedSizeOnceShown();
    static bool isControl (const juce::Component& component);
    static void bufferControlsToImages (juce::Component& parent);
    static void repaintControls (juce::Component& parent);
    void takeKeyboardFocusBack();
    std::optional<int> slotUnder (int x, int y) const;

    //==============================================================================
    OrvimolParlexProcessor& processor;
    OrvimoLookAndFeel lookAndFeel;

    /** Works out what each refresh shows. */
    WindowPresenter presenter;

    /** The rack face with every panel's face, as last drawn, at the screen's pixel scale. */
    juce::Image background;

    ParlexHeaderPanel headerPanel;
    ParlexSlotsPanel slotsPanel;
    ParlexTransportPanel transportPanel;
    ParlexAnalysisPanel analysisPanel;
    ParlexListeningPanel listeningPanel;
    ParlexLevelsPanel levelsPanel;

    OrvimoTooltips tooltips;

    /** Where the window opened at its smallest for a host that would never let it shrink
        below its opening size: the size it is to have once the host has shown it. */
    std::optional<juce::Point<int>> sizeToRestore;
    int ticksShownBeforeRestoring = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OrvimolParlexEditor)
};

#include "ui/OrvimolParlexEditor.h"

#include "BinaryData.h"
#include "core/OrvimolParlexProcessor.h"
#include "core/ParameterIds.h"
#include "engine/StreamingPlatforms.h"
#include "references/AudioFileOpener.h"
#include "ui/ChooserFolderSettings.h"
#include "ui/OrvimoPalette.h"
#include "ui/MixMetricsColumn.h"
#include "ui/OrvimoPanelDrawing.h"
#include "ui/ParlexMessages.h"
#include "ui/ParlexTheme.h"
#include "ui/ParlexTipTexts.h"
#include "ui/StandaloneAudioDevice.h"

#include <cwctype>
#include <optional>

namespace
{
constexpr int numSlots = 8;
constexpr int footerHeight = 22;

/** The same component ID a test or an accessibility tool finds the control by. */
void addNamed (juce::Component& parent, juce::Component& child, const juce::String& id, bool visible = true)
{
    child.setComponentID (id);
    parent.addChildComponent (child);
    child.setVisible (visible);
}

/** The audio file extensions offered by the open dialog and accepted by a drop, in lower case. */
const juce::StringArray& supportedExtensions()
{
    static const juce::StringArray extensions { ".wav", ".aif", ".aiff", ".flac", ".mp3", ".ogg",
                                                ".m4a", ".mp4", ".aac", ".opus", ".wv" };
    return extensions;
}

/** The text after the last "." of the name (after the last path separator), dot included. */
juce::String extensionOf (const juce::String& path)
{
    const auto name = path.fromLastOccurrenceOf ("/", false, false).fromLastOccurrenceOf ("\\", false, false);
    const auto dot = name.lastIndexOfChar ('.');
    return dot < 0 ? juce::String() : name.substring (dot);
}

/** Gives a component the next width pixels from the left of a row, then skips a gap. */
void placeFromLeft (juce::Rectangle<int>& row, juce::Component& component, int width, int gapAfter)
{
    component.setBounds (row.removeFromLeft (width));
    row.removeFromLeft (gapAfter);
}
} // namespace

//==============================================================================
OrvimolParlexEditor::OrvimolParlexEditor (OrvimolParlexProcessor& p, const juce::File& applicationDataFolder)
    : juce::AudioProcessorEditor (p)
    , processor (p)
    , lookAndFeel (parlexTheme)
    , tooltips (*this, applicationDataFolder)
    , chooserFolderFile (ChooserFolderSettings::settingsFileIn (applicationDataFolder))
{
    setLookAndFeel (&lookAndFeel);
    setWantsKeyboardFocus (true);
    setOpaque (true);

    wordmarkImage =
        juce::ImageCache::getFromMemory (BinaryData::parlexwordmark_png, BinaryData::parlexwordmark_pngSize);
    logoImage = juce::ImageCache::getFromMemory (BinaryData::zivuvuvirulogo_png, BinaryData::zivuvuvirulogo_pngSize);

    createSlotButtons();
    createTransportControls();
    createSpectrumControls();
    createListenControls();
    createLevelControls();
    createAttachments();

    addNamed (*this, tooltips.getSwitch(), "language");
    registerTips();

    setSpectrumMode (processor.editorView.getSpectrumMode());
    setSize (processor.editorView.getWidth(), processor.editorView.getHeight());
    setResizable (true, true);
    setResizeLimits (minWidth, minHeight, maxWidth, maxHeight);
    keepKeyboardFocusOnTheEditor (*this);
    timerCallback();
    startTimer (33);
}

OrvimolParlexEditor::~OrvimolParlexEditor()
{
    stopTimer();
    setLookAndFeel (nullptr);
}

//==============================================================================
void OrvimolParlexEditor::createSlotButtons()
{
    for (int i = 0; i < numSlots; ++i)
    {
        auto button = std::make_unique<ParlexSlotButton> (i);
        button->onClick = [this, i] { onSlotClicked (i); };
        button->onRightClick = [this, i] { showSlotMenu (i); };
        addNamed (*this, *button, "slot" + juce::String (i + 1));
        slotButtons[(size_t) i] = std::move (button);
    }
}

void OrvimolParlexEditor::createTransportControls()
{
    playButton.setClickingTogglesState (false);
    playButton.onClick = [this] { processor.toggleFreePlay(); };
    addNamed (*this, playButton, "play");

    hostSyncButton.setClickingTogglesState (true);
    addNamed (*this, hostSyncButton, "hostSync");
    loopButton.setClickingTogglesState (true);
    addNamed (*this, loopButton, "loop");

    alignButton.setClickingTogglesState (false);
    alignButton.onClick = [this] { tell (ParlexMessages::alignment (processor.alignSectionToMix())); };
    addNamed (*this, alignButton, "align");

    nullButton.setClickingTogglesState (true);
    addNamed (*this, nullButton, "nullListen");

    alignStatusLabel.setJustificationType (juce::Justification::centredLeft);
    alignStatusLabel.setColour (juce::Label::textColourId, OrvimoThemeColours::accent);
    addNamed (*this, alignStatusLabel, "alignStatus");
    trackInfoLabel.setJustificationType (juce::Justification::centredRight);
    trackInfoLabel.setColour (juce::Label::textColourId, OrvimoPalette::textDim);
    addNamed (*this, trackInfoLabel, "trackInfo");

    waveformView.onSeek = [this] (double seconds) { processor.seekToSeconds (seconds); };
    waveformView.onLoopSelected = [this] (double start, double end)
    {
        processor.setLoopRegion (currentSlotB(), start, end);
        setParameterValue (ParameterIds::loopEnabled, end > start ? 1.0f : 0.0f);
    };
    addNamed (*this, waveformView, "waveform");
}

void OrvimolParlexEditor::createSpectrumControls()
{
    const std::array<std::pair<OrvimoPillButton*, const char*>, 3> modeButtons {
        { { &averageButton, "average" }, { &liveButton, "live" }, { &differenceButton, "difference" } }
    };

    for (int mode = 0; mode < (int) modeButtons.size(); ++mode)
    {
        auto& button = *modeButtons[(size_t) mode].first;
        button.setClickingTogglesState (false);
        button.onClick = [this, mode] { setSpectrumMode (mode); };
        addNamed (*this, button, modeButtons[(size_t) mode].second);
    }

    resetAverageButton.setClickingTogglesState (false);
    resetAverageButton.onClick = [this] { processor.requestMixMeterReset(); };
    addNamed (*this, resetAverageButton, "resetAverage");

    addNamed (*this, spectrumView, "spectrum");
    addNamed (*this, metricsView, "metrics");
}

void OrvimolParlexEditor::createListenControls()
{
    for (auto* button : { &listenAButton, &listenBButton, &listenXButton })
    {
        button->isLarge = true;
        button->setClickingTogglesState (false);
    }

    listenAButton.onClick = [this]
    {
        if (isBlindTestOn())
            processor.getAbxSession().select (AbxSession::a);
        else
            setParameterValue (ParameterIds::refActive, 0.0f);
    };
    listenBButton.onClick = [this]
    {
        if (isBlindTestOn())
            processor.getAbxSession().select (AbxSession::b);
        else
            setParameterValue (ParameterIds::refActive, 1.0f);
    };
    listenXButton.onClick = [this] { processor.getAbxSession().select (AbxSession::x); };
    addNamed (*this, listenAButton, "listenA");
    addNamed (*this, listenBButton, "listenB");
    addNamed (*this, listenXButton, "listenX", false);

    abxButton.setClickingTogglesState (true);
    addNamed (*this, abxButton, "abx");

    for (auto* button : { &answerAButton, &answerBButton, &abxResetButton })
        button->setClickingTogglesState (false);
    answerAButton.onClick = [this] { processor.answerAbx (false); };
    answerBButton.onClick = [this] { processor.answerAbx (true); };
    abxResetButton.onClick = [this] { processor.resetAbxTest(); };
    addNamed (*this, answerAButton, "answerA", false);
    addNamed (*this, answerBButton, "answerB", false);
    addNamed (*this, abxResetButton, "abxReset", false);

    abxResultLabel.setJustificationType (juce::Justification::centredLeft);
    abxResultLabel.setColour (juce::Label::textColourId, OrvimoPalette::text);
    abxResultLabel.setFont (juce::Font (14.0f));
    addNamed (*this, abxResultLabel, "abxResult", false);

    sourceALabel.setText ("A =", juce::dontSendNotification);
    sourceALabel.setJustificationType (juce::Justification::centredRight);
    sourceALabel.setColour (juce::Label::textColourId, OrvimoPalette::textDim);
    addNamed (*this, sourceALabel, "sourceALabel");

    // Items carry the parameter's value plus one as their ID, so the list can leave out the
    // slots that cannot play (which a stock attachment, going by position, could not).
    sourceABox.onChange = [this]
    {
        if (const auto id = sourceABox.getSelectedId(); id > 0)
            setParameterValue (ParameterIds::sourceA, (float) (id - 1));

        takeKeyboardFocusBack();
    };
    addNamed (*this, sourceABox, "sourceA");

    makeHeaderLabel (listenHeader, "ESCUCHAR   teclas A / B / X, 1-8 = slot B");

    // The streaming preview: item IDs are the parameter's value plus one.
    platformBox.addItem ("Sin streaming", 1);
    for (size_t i = 0; i < StreamingPlatforms::all().size(); ++i)
        platformBox.addItem (StreamingPlatforms::all()[i].name, (int) i + 2);

    platformBox.onChange = [this]
    {
        if (const auto id = platformBox.getSelectedId(); id > 0)
            setParameterValue (ParameterIds::platform, (float) (id - 1));

        takeKeyboardFocusBack();
    };
    addNamed (*this, platformBox, "platform");
}

void OrvimolParlexEditor::createLevelControls()
{
    setupSelector (matchSelector, { "Auto LUFS", "Off" }, ParameterIds::matchMode);
    setupSelector (basisSelector, { "Integrado", "Corto 3 s" }, ParameterIds::matchBasis);
    setupSelector (monitorSelector, { "Stereo", "Mono", "Side" }, ParameterIds::monitor);
    setupSelector (bandSelector, { "Full", "Low", "Mid", "High" }, ParameterIds::band);
    matchSelector.setComponentID ("matchMode");
    basisSelector.setComponentID ("matchBasis");
    monitorSelector.setComponentID ("monitor");
    bandSelector.setComponentID ("band");

    makeHeaderLabel (matchHeader, "MATCH");
    makeHeaderLabel (monitorHeader, "MONITOR");
    makeHeaderLabel (bandHeader, "BANDA");
    makeHeaderLabel (trimHeader, "TRIM B");
    makeHeaderLabel (outputHeader, "OUTPUT");

    trimKnob.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    trimKnob.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 70, 18);
    addNamed (*this, trimKnob, "trim");
    outputFader.setSliderStyle (juce::Slider::LinearVertical);
    outputFader.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 56, 18);
    addNamed (*this, outputFader, "outputTrim");

    addNamed (*this, outputLadder, "outputLadder");
    addNamed (*this, outputArc, "outputArc");
    addNamed (*this, bypassToggle, "bypass");
}

void OrvimolParlexEditor::createAttachments()
{
    using Apvts = juce::AudioProcessorValueTreeState;
    auto& state = processor.apvts;

    trimAttachment = std::make_unique<Apvts::SliderAttachment> (state, ParameterIds::trim, trimKnob);
    outputTrimAttachment = std::make_unique<Apvts::SliderAttachment> (state, ParameterIds::outputTrim, outputFader);
    bypassAttachment = std::make_unique<Apvts::ButtonAttachment> (state, ParameterIds::bypass, bypassToggle);
    followHostAttachment = std::make_unique<Apvts::ButtonAttachment> (state, ParameterIds::followHost, hostSyncButton);
    loopAttachment = std::make_unique<Apvts::ButtonAttachment> (state, ParameterIds::loopEnabled, loopButton);
    abxAttachment = std::make_unique<Apvts::ButtonAttachment> (state, ParameterIds::abxMode, abxButton);
    nullAttachment = std::make_unique<Apvts::ButtonAttachment> (state, ParameterIds::nullListen, nullButton);
}

void OrvimolParlexEditor::registerTips()
{
    const auto add = [this] (auto& control, const ParlexTipTexts::Tip& tip)
    { tooltips.add (control, tip.english, tip.spanish); };

    for (int i = 0; i < numSlots; ++i)
        add (*slotButtons[(size_t) i], ParlexTipTexts::slotButton (i + 1));

    add (playButton, ParlexTipTexts::play());
    add (hostSyncButton, ParlexTipTexts::hostSync());
    add (loopButton, ParlexTipTexts::loop());
    add (nullButton, ParlexTipTexts::nullListen());
    add (alignButton, ParlexTipTexts::alignSection());
    add (waveformView, ParlexTipTexts::waveform());
    add (averageButton, ParlexTipTexts::average());
    add (liveButton, ParlexTipTexts::live());
    add (differenceButton, ParlexTipTexts::difference());
    add (resetAverageButton, ParlexTipTexts::resetAverage());
    add (spectrumView, ParlexTipTexts::spectrum());
    add (metricsView, ParlexTipTexts::metrics());
    add (listenAButton, ParlexTipTexts::listenA());
    add (listenBButton, ParlexTipTexts::listenB());
    add (listenXButton, ParlexTipTexts::listenX());
    add (abxButton, ParlexTipTexts::abxTest());
    add (answerAButton, ParlexTipTexts::answerA());
    add (answerBButton, ParlexTipTexts::answerB());
    add (abxResetButton, ParlexTipTexts::abxReset());
    add (sourceABox, ParlexTipTexts::sourceA());
    add (platformBox, ParlexTipTexts::platform());
    add (matchSelector, ParlexTipTexts::matchMode());
    add (basisSelector, ParlexTipTexts::matchBasis());
    add (trimKnob, ParlexTipTexts::trim());
    add (monitorSelector, ParlexTipTexts::monitor());
    add (bandSelector, ParlexTipTexts::band());
    add (outputFader, ParlexTipTexts::outputTrim());
    add (bypassToggle, ParlexTipTexts::bypass());
}

//==============================================================================
void OrvimolParlexEditor::setParameterValue (const juce::String& paramID, float value)
{
    // A whole gesture, as a control's drag would be: hosts that record automation only
    // between its begin and end would miss the user's move otherwise.
    if (auto* parameter = processor.apvts.getParameter (paramID))
    {
        parameter->beginChangeGesture();
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
        parameter->endChangeGesture();
    }
}

bool OrvimolParlexEditor::isBlindTestOn() const
{
    return processor.getBlockParameters().abxMode;
}

void OrvimolParlexEditor::selectSlotAsB (int index)
{
    setParameterValue (ParameterIds::slot, (float) (index + 1));
}

int OrvimolParlexEditor::currentSlotB() const
{
    return processor.getBlockParameters().slotB;
}

void OrvimolParlexEditor::setupSelector (OrvimoLedStackSelector& selector, const juce::StringArray& items,
                                         const juce::String& paramID)
{
    selector.setItems (items);
    addAndMakeVisible (selector);
    selector.onChange = [this, paramID] (int index) { setParameterValue (paramID, (float) index); };
}

void OrvimolParlexEditor::makeHeaderLabel (juce::Label& label, const juce::String& text)
{
    label.setText ("[ " + text + " ]", juce::dontSendNotification);
    label.setJustificationType (juce::Justification::centred);
    label.setColour (juce::Label::textColourId, OrvimoPalette::text);
    addAndMakeVisible (label);
}

void OrvimolParlexEditor::setSpectrumMode (int mode)
{
    spectrumMode = mode;
    processor.editorView.setSpectrumMode (mode);
    averageButton.setToggleState (mode == 0, juce::dontSendNotification);
    liveButton.setToggleState (mode == 1, juce::dontSendNotification);
    differenceButton.setToggleState (mode == 2, juce::dontSendNotification);
    spectrumView.showDifference = mode == 2;
    spectrumView.repaint();
    resetAverageButton.setEnabled (mode != 1);
}

//==============================================================================
OrvimolParlexEditor::PanelAreas OrvimolParlexEditor::getPanelAreas() const
{
    return { headerArea, slotArea, transportArea, analysisArea, titleArea, listenArea,
             matchArea,  trimArea, monitorArea,   bandArea,     outputArea };
}

void OrvimolParlexEditor::resized()
{
    processor.editorView.setSize (getWidth(), getHeight());
    tooltips.getSwitch().setBounds (getLocalBounds().removeFromBottom (footerHeight).withSizeKeepingCentre (60, 17));

    auto work = getLocalBounds().reduced (22, 18);
    work.removeFromBottom (8);

    headerArea = work.removeFromTop (54);
    work.removeFromTop (8);
    slotArea = work.removeFromTop (62);
    work.removeFromTop (8);
    auto bottomRow = work.removeFromBottom (176);
    work.removeFromBottom (8);
    // A short window takes height from the waveform first, so that the metrics keep room.
    transportArea = work.removeFromTop (juce::jlimit (130, 150, 150 - (defaultHeight - getHeight()) / 2));
    work.removeFromTop (8);
    analysisArea = work;

    auto header = headerArea.reduced (10, 8);
    bypassToggle.setBounds (header.removeFromRight (110));
    outputArc.setBounds (header.removeFromRight (96).reduced (2));
    header.removeFromRight (10);
    platformBox.setBounds (header.removeFromRight (160).withSizeKeepingCentre (160, 26));
    header.removeFromRight (10);
    titleArea = header;

    auto slots = slotArea.reduced (8);
    const auto slotWidth = juce::jmax (0, (slots.getWidth() - 42) / numSlots);
    for (auto& button : slotButtons)
        placeFromLeft (slots, *button, slotWidth, 6);

    auto transport = transportArea.reduced (8);
    auto transportRow = transport.removeFromTop (30);
    placeFromLeft (transportRow, playButton, 90, 6);
    placeFromLeft (transportRow, hostSyncButton, 130, 6);
    placeFromLeft (transportRow, loopButton, 80, 16);
    placeFromLeft (transportRow, alignButton, 170, 8);
    placeFromLeft (transportRow, nullButton, 100, 8);
    trackInfoLabel.setBounds (transportRow);

    // The message line has a row of its own, so that a whole sentence fits at any width.
    transport.removeFromTop (4);
    alignStatusLabel.setBounds (transport.removeFromTop (18));
    transport.removeFromTop (4);
    waveformView.setBounds (transport);

    auto analysis = analysisArea.reduced (8);
    metricsView.setBounds (analysis.removeFromRight (330));
    analysis.removeFromRight (8);
    auto modeRow = analysis.removeFromTop (28);
    resetAverageButton.setBounds (modeRow.removeFromRight (170));
    placeFromLeft (modeRow, averageButton, 110, 6);
    placeFromLeft (modeRow, liveButton, 130, 6);
    placeFromLeft (modeRow, differenceButton, 130, 0);
    analysis.removeFromTop (6);
    spectrumView.setBounds (analysis);

    // The listening panel keeps the width its texts need; on a narrow window the five
    // control panels give up width in proportion instead.
    constexpr int listenPanelMinWidth = 366, controlPanelsWidth = 670, gaps = 5 * 8;
    const auto controlScale = juce::jlimit (0.0f, 1.0f,
                                            (float) (bottomRow.getWidth() - listenPanelMinWidth - gaps) /
                                                (float) controlPanelsWidth);
    const auto takeControlPanel = [&bottomRow, controlScale] (int fullWidth)
    {
        const auto panel = bottomRow.removeFromRight (juce::roundToInt ((float) fullWidth * controlScale));
        bottomRow.removeFromRight (8);
        return panel;
    };

    outputArea = takeControlPanel (130);
    bandArea = takeControlPanel (130);
    monitorArea = takeControlPanel (130);
    trimArea = takeControlPanel (130);
    matchArea = takeControlPanel (150);
    listenArea = bottomRow;

    layoutListenPanel();

    layoutSelectorPanel (matchArea, matchSelector, matchHeader, 48);
    // The match basis takes the room between the match choice and the panel's header.
    const auto basisRoom = juce::Rectangle<int>::leftTopRightBottom (
        matchSelector.getX(), matchSelector.getBottom() + 6, matchSelector.getRight(), matchHeader.getY() - 4);
    basisSelector.setBounds (basisRoom.withHeight (juce::jlimit (0, 48, basisRoom.getHeight())));
    layoutSelectorPanel (monitorArea, monitorSelector, monitorHeader, 56);
    layoutSelectorPanel (bandArea, bandSelector, bandHeader, 76);

    auto trim = trimArea.reduced (10);
    trimHeader.setBounds (trim.removeFromBottom (20));
    trimKnob.setBounds (trim);

    auto output = outputArea.reduced (10);
    outputHeader.setBounds (output.removeFromBottom (20));
    outputLadder.setBounds (output.removeFromLeft (16));
    outputFader.setBounds (output);
}

void OrvimolParlexEditor::layoutSelectorPanel (juce::Rectangle<int> panel, OrvimoLedStackSelector& selector,
                                               juce::Label& header, int selectorHeight)
{
    auto inner = panel.reduced (10);
    header.setBounds (inner.removeFromBottom (20));
    inner.removeFromTop (4);
    selector.setBounds (inner.removeFromTop (selectorHeight));
}

void OrvimolParlexEditor::layoutListenPanel()
{
    const bool abx = isBlindTestOn();

    // The answer row keeps the height of the score's two lines; the listening buttons take
    // what is left.
    auto inner = listenArea.reduced (10);
    listenHeader.setBounds (inner.removeFromBottom (20));
    inner.removeFromTop (4);
    auto answerRow = inner.removeFromBottom (40);
    inner.removeFromBottom (6);
    auto sourceRow = inner.removeFromBottom (30);
    inner.removeFromBottom (6);
    auto choiceRow = inner;

    if (abx)
    {
        const auto w = juce::jmax (0, (choiceRow.getWidth() - 16) / 3);
        listenAButton.setBounds (choiceRow.removeFromLeft (w));
        choiceRow.removeFromLeft (8);
        listenBButton.setBounds (choiceRow.removeFromLeft (w));
        choiceRow.removeFromLeft (8);
        listenXButton.setBounds (choiceRow);
    }
    else
    {
        const auto w = juce::jmax (0, (choiceRow.getWidth() - 8) / 2);
        listenAButton.setBounds (choiceRow.removeFromLeft (w));
        choiceRow.removeFromLeft (8);
        listenBButton.setBounds (choiceRow);
        listenXButton.setBounds ({});
    }

    // In a narrow panel the blind-test pill gives up width so that the side-A box never vanishes.
    const auto abxWidth = juce::jmin (150, juce::jmax (0, (sourceRow.getWidth() - 42) / 2));
    abxButton.setBounds (sourceRow.removeFromLeft (abxWidth));
    sourceRow.removeFromLeft (8);
    sourceALabel.setBounds (sourceRow.removeFromLeft (34));
    sourceABox.setBounds (sourceRow);

    // The answer pills stay inside their row so that they never cover the panel's header, and
    // in a narrow panel they give up to 30 % of their width so that the score keeps some room.
    const auto pillHeight = juce::jmin (30, juce::jmax (0, answerRow.getHeight() - 6));
    const auto pill = [pillHeight] (juce::Rectangle<int> slot)
    { return slot.withTrimmedTop (6).withHeight (pillHeight); };
    const auto shrink = juce::jlimit (0.7f, 1.0f, (float) (answerRow.getWidth() - 20 - 60) / 186.0f);
    const auto answerWidth = juce::roundToInt (64.0f * shrink);

    answerAButton.setBounds (pill (answerRow.removeFromLeft (answerWidth)));
    answerRow.removeFromLeft (6);
    answerBButton.setBounds (pill (answerRow.removeFromLeft (answerWidth)));
    answerRow.removeFromLeft (8);
    abxResetButton.setBounds (pill (answerRow.removeFromRight (juce::roundToInt (58.0f * shrink))));
    answerRow.removeFromRight (6);
    abxResultLabel.setBounds (answerRow);
}

//==============================================================================
void OrvimolParlexEditor::paint (juce::Graphics& g)
{
    // The rack face never changes between layouts, and its gradients are most of the cost of
    // a repaint with the software renderer, so it is drawn once per size and scale.
    const auto scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    const auto cacheWidth = juce::roundToInt ((float) getWidth() * scale);
    const auto cacheHeight = juce::roundToInt ((float) getHeight() * scale);
    if (cacheWidth <= 0 || cacheHeight <= 0)
        return;

    if (background.getWidth() != cacheWidth || background.getHeight() != cacheHeight)
    {
        // Opaque, so that blitting it is a copy: the rounded corners of the rack face show
        // black, as the window behind an editor is.
        background = juce::Image (juce::Image::RGB, cacheWidth, cacheHeight, true);
        juce::Graphics cacheGraphics (background);
        cacheGraphics.addTransform (juce::AffineTransform::scale (scale));
        paintBackground (cacheGraphics);
    }

    if (cacheWidth == getWidth() && cacheHeight == getHeight())
        g.drawImageAt (background, 0, 0);
    else
        g.drawImage (background, getLocalBounds().toFloat());
}

void OrvimolParlexEditor::paintBackground (juce::Graphics& g) const
{
    const auto bounds = getLocalBounds().toFloat();
    drawPanel (g, bounds, 14.0f);
    drawRails (g, bounds);
    drawScrews (g, bounds, 12.0f);

    const std::array<std::pair<juce::Rectangle<int>, bool>, 10> sections { {
        { headerArea, false },
        { slotArea, true },
        { transportArea, false },
        { analysisArea, false },
        { listenArea, true },
        { matchArea, false },
        { trimArea, true },
        { monitorArea, false },
        { bandArea, false },
        { outputArea, true },
    } };

    for (const auto& [area, highlighted] : sections)
        drawSection (g, area.toFloat(), highlighted, 8.0f);

    paintTitle (g);
    paintFooter (g);
}

void OrvimolParlexEditor::paintTitle (juce::Graphics& g) const
{
    auto area = titleArea;
    const auto placement = juce::RectanglePlacement::centred | juce::RectanglePlacement::onlyReduceInSize;

    if (logoImage.isValid())
    {
        g.drawImage (logoImage, area.removeFromLeft (area.getHeight()).toFloat(), placement);
        area.removeFromLeft (8);
    }

    if (wordmarkImage.isValid())
    {
        const auto wordmarkArea = area.removeFromLeft (juce::jmin (200, area.getWidth())).reduced (0, 7);
        g.drawImage (wordmarkImage, wordmarkArea.toFloat(),
                     juce::RectanglePlacement::xLeft | juce::RectanglePlacement::yMid);
        area.removeFromLeft (18);
    }

    g.setFont (lookAndFeel.getDisplayFont (22.0f));
    g.setColour (OrvimoThemeColours::accent);
    g.drawText ("PARLEX  (AB)", area, juce::Justification::centredLeft, true);
}

void OrvimolParlexEditor::paintFooter (juce::Graphics& g) const
{
    const auto f = juce::jmin (getHeight(), footerHeight);
    const juce::Rectangle<int> box (16, getHeight() - f + 3, juce::jmax (0, getWidth() - 32), juce::jmax (0, f - 6));

    g.setFont (lookAndFeel.getDisplayFont (13.0f));
    g.setColour (OrvimoPalette::textDim);
    g.drawText ("ZIVUVUVIRU PARLEX (AB) " JucePlugin_VersionString, box, juce::Justification::centredLeft, true);
    g.drawText ("zivuvuviru.com", box, juce::Justification::centredRight, true);
}

//==============================================================================
void OrvimolParlexEditor::timerCallback()
{
    const auto inputs = gatherInputs();
    double loopStart = 0.0, loopEnd = 0.0;
    processor.getLoopRegion (inputs.parameters.slotB, loopStart, loopEnd);
    show (presenter.present (inputs, { loopStart, loopEnd }));
    refreshOutputMeters();
    bypassToggle.repaint();
    tooltips.hideTipOutsideTheEditor (juce::Desktop::getMousePosition());
}

WindowPresenter::Inputs OrvimolParlexEditor::gatherInputs() const
{
    WindowPresenter::Inputs in;
    in.parameters = processor.getBlockParameters();
    in.playback = processor.getPlaybackReadings();
    in.mix = processor.getMixReadings();
    in.sampleRate = processor.getCurrentSampleRate();

    for (int i = 0; i < numSlots; ++i)
    {
        in.slots[(size_t) i] = processor.getSlot (i);
        in.timelineOffsets[(size_t) i] = processor.getTimelineOffset (i);
    }

    in.trackB = processor.getTrack (in.parameters.slotB);
    if (const auto a = in.parameters.sourceA; a >= 0 && in.slots[(size_t) a].hasTrack)
        in.trackA = processor.getTrack (a);

    in.freePlay = processor.freePlay.load();
    const auto& session = processor.getAbxSession();
    in.abxSelection = session.getSelection();
    in.abxCorrect = session.getCorrect();
    in.abxTrials = session.getTrials();
    in.spectrumMode = spectrumMode;
    in.standalone = processor.wrapperType == juce::AudioProcessor::wrapperType_Standalone;
    in.audioDeviceOpen = standaloneHasAnAudioDevice();
    return in;
}

void OrvimolParlexEditor::show (const WindowPresenter::Shown& shown)
{
    showSlots (shown);
    showSourceABox (shown);

    if (platformBox.getSelectedId() != shown.platformId)
        platformBox.setSelectedId (shown.platformId, juce::dontSendNotification);

    waveformView.setTrack (shown.waveformTrack);
    waveformView.setOverlayText (shown.waveformOverlay);
    waveformView.setPlayheadSeconds (shown.playheadSeconds);
    waveformView.setLoop (shown.loopStart, shown.loopEnd, shown.loopEnabled);

    playButton.setToggleState (shown.playLit, juce::dontSendNotification);
    trackInfoLabel.setText (shown.trackInfo, juce::dontSendNotification);
    alignStatusLabel.setText (shown.messageLine, juce::dontSendNotification);

    showBlindTest (shown);

    matchSelector.setSelectedIndex (shown.matchIndex);
    basisSelector.setSelectedIndex (shown.basisIndex);
    monitorSelector.setSelectedIndex (shown.monitorIndex);
    bandSelector.setSelectedIndex (shown.bandIndex);

    spectrumView.setData (shown.spectrum);
    metricsView.data = shown.metrics;
    metricsView.repaint();
}

void OrvimolParlexEditor::showSlots (const WindowPresenter::Shown& shown)
{
    for (int i = 0; i < numSlots; ++i)
    {
        const auto& slot = shown.slots[(size_t) i];

        if (slot == shownSlots[(size_t) i])
            continue;

        shownSlots[(size_t) i] = slot;
        auto& button = *slotButtons[(size_t) i];
        button.displayName = slot.name;
        button.filePath = slot.path;
        button.fileFacts = slot.facts;
        button.timelineNote = slot.timelineNote;
        button.hasTrack = slot.hasTrack;
        button.isLoading = slot.isLoading;
        button.hasError = slot.hasError;
        button.isSelected = slot.isSelected;
        button.isIncomplete = slot.isIncomplete;
        button.repaint();
    }
}

void OrvimolParlexEditor::showSourceABox (const WindowPresenter::Shown& shown)
{
    if (shown.sourceAItems != sourceAItems)
    {
        sourceAItems = shown.sourceAItems;
        sourceABox.clear (juce::dontSendNotification);

        for (const auto& [id, text] : sourceAItems)
            sourceABox.addItem (text, id);
    }

    if (sourceABox.getSelectedId() != shown.sourceAId)
        sourceABox.setSelectedId (shown.sourceAId, juce::dontSendNotification);
}

void OrvimolParlexEditor::showBlindTest (const WindowPresenter::Shown& shown)
{
    if (shown.blindTest != lastAbxMode)
    {
        lastAbxMode = shown.blindTest;
        for (auto* component : std::initializer_list<juce::Component*> { &listenXButton, &answerAButton, &answerBButton,
                                                                         &abxResetButton, &abxResultLabel })
            component->setVisible (shown.blindTest);
        layoutListenPanel();
    }

    listenAButton.setToggleState (shown.listenALit, juce::dontSendNotification);
    listenBButton.setToggleState (shown.listenBLit, juce::dontSendNotification);

    if (shown.blindTest)
    {
        listenXButton.setToggleState (shown.listenXLit, juce::dontSendNotification);
        abxResultLabel.setText (shown.abxResult, juce::dontSendNotification);
    }
}

void OrvimolParlexEditor::refreshOutputMeters()
{
    // The largest peak since the last tick, so that no block's transient goes unseen.
    const auto level = processor.takeOutputPeakDb();
    outputLadder.value = level;
    outputArc.value = level;
    outputLadder.repaint();
    outputArc.repaint();
}

//==============================================================================
bool OrvimolParlexEditor::isSupportedAudioFile (const juce::File& file)
{
    return supportedExtensions().contains (extensionOf (file.getFullPathName()).toLowerCase());
}

juce::PopupMenu OrvimolParlexEditor::buildSlotMenu (int slotIndex, const ReferenceSlot& slot, bool lockedToTimeline)
{
    // The menu may open over neighbouring slots, so it says which one it is for.
    juce::PopupMenu menu;
    menu.addSectionHeader ("SLOT " + juce::String (slotIndex + 1));
    menu.addItem (1, slot.hasTrack ? "Reemplazar por otro archivo..." : "Cargar archivo...", true);
    menu.addItem (2, "Quitar referencia", slot.hasTrack || slot.isLoading || slot.error != LoadError::none);

    if (lockedToTimeline)
        menu.addItem (4, juce::String::fromUTF8 ("Soltar de la línea de tiempo"), true);
    else
        menu.addItem (3, juce::String::fromUTF8 ("Fijar a la línea de tiempo (versión de la mezcla)"), slot.hasTrack);

    return menu;
}

void OrvimolParlexEditor::tell (const juce::String& message)
{
    presenter.tell (message, processor.getSlotIndexB());
    alignStatusLabel.setText (message, juce::dontSendNotification);
}

void OrvimolParlexEditor::lockSlotToMixInTheBackground (int slot)
{
    tell (ParlexMessages::timelineLockSearching());

    juce::Component::SafePointer<OrvimolParlexEditor> editor (this);
    auto& owner = processor;
    offsetSearch.addJob (
        [editor, &owner, slot]
        {
            const auto outcome = owner.lockSlotToMix (slot);
            juce::MessageManager::callAsync (
                [editor, outcome]
                {
                    if (editor != nullptr)
                        editor->tell (ParlexMessages::timelineLock (outcome.result, outcome.offsetSeconds));
                });
        });
}

void OrvimolParlexEditor::onSlotClicked (int slot)
{
    // A slot with nothing to play becomes B only once a file is chosen for it, so that a
    // Cancel leaves what is heard as it was.
    const auto s = processor.getSlot (slot);

    if (s.hasTrack || s.isLoading)
        selectSlotAsB (slot);
    else
        openFileChooser (slot, true);
}

void OrvimolParlexEditor::showSlotMenu (int slot)
{
    juce::Component::SafePointer<OrvimolParlexEditor> editor (this);
    buildSlotMenu (slot, processor.getSlot (slot), processor.getTimelineOffset (slot).has_value())
        .showMenuAsync (juce::PopupMenu::Options().withMousePosition(),
                        [editor, slot] (int result)
                        {
                            if (editor == nullptr)
                                return;
                            if (result == 1)
                                editor->openFileChooser (slot, false);
                            else if (result == 2)
                                editor->processor.clearSlot (slot);
                            else if (result == 3)
                                editor->lockSlotToMixInTheBackground (slot);
                            else if (result == 4)
                                editor->processor.unlockSlotFromTimeline (slot);

                            editor->takeKeyboardFocusBack();
                        });
}

void OrvimolParlexEditor::openFileChooser (int slot, bool selectAsB)
{
    fileChooser = std::make_unique<juce::FileChooser> ("Elegi una cancion de referencia", getChooserFolder(),
                                                       "*" + supportedExtensions().joinIntoString (";*"));

    juce::Component::SafePointer<OrvimolParlexEditor> editor (this);
    fileChooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                              [editor, slot, selectAsB] (const juce::FileChooser& chooser)
                              {
                                  if (editor == nullptr)
                                      return;

                                  editor->loadChosenFile (slot, chooser.getResult(), selectAsB);
                                  editor->takeKeyboardFocusBack();
                              });
}

juce::File OrvimolParlexEditor::getChooserFolder() const
{
    return ChooserFolderSettings::readFolder (chooserFolderFile);
}

void OrvimolParlexEditor::keepKeyboardFocusOnTheEditor (juce::Component& parent)
{
    // The keys (A, B, X, 1 to 8) are the editor's: a click on a control must not take the
    // focus from it, or the keys would do nothing until the user clicked on the background.
    for (auto* child : parent.getChildren())
    {
        child->setWantsKeyboardFocus (false);
        child->setMouseClickGrabsKeyboardFocus (false);
        keepKeyboardFocusOnTheEditor (*child);
    }
}

void OrvimolParlexEditor::takeKeyboardFocusBack()
{
    if (isShowing())
        grabKeyboardFocus();
}

void OrvimolParlexEditor::loadChosenFile (int slot, const juce::File& file, bool selectAsB)
{
    // A Cancel gives no file; devices and pipes would block the loader.
    if (! AudioFileOpener::existsAsRegularFile (file))
        return;

    // A folder that cannot be remembered only means the next dialog opens elsewhere.
    ChooserFolderSettings::writeFolder (chooserFolderFile, file.getParentDirectory());
    slot = juce::jlimit (0, numSlots - 1, slot);

    if (selectAsB)
        selectSlotAsB (slot);

    processor.loadReferenceFile (slot, file);
}

//==============================================================================
bool OrvimolParlexEditor::isInterestedInFileDrag (const juce::StringArray& files)
{
    for (const auto& path : files)
        if (isSupportedAudioFile (juce::File (path)))
            return true;

    return false;
}

void OrvimolParlexEditor::filesDropped (const juce::StringArray& files, int, int)
{
    juce::Array<juce::File> accepted;
    for (const auto& path : files)
        if (isSupportedAudioFile (juce::File (path)))
            accepted.add (juce::File (path));

    if (accepted.isEmpty())
        return;

    const auto b = currentSlotB();
    if (accepted.size() == 1)
    {
        processor.loadReferenceFile (b, accepted.getFirst());
        return;
    }

    int next = 0;
    for (int d = 0; d < numSlots && next < accepted.size(); ++d)
    {
        const auto index = (b + d) % numSlots;
        const auto s = processor.getSlot (index);
        if (! s.hasTrack && ! s.isLoading)
            processor.loadReferenceFile (index, accepted[next++]);
    }
}

bool OrvimolParlexEditor::keyPressed (const juce::KeyPress& key)
{
    const auto c = (juce::juce_wchar) std::towlower ((wint_t) key.getTextCharacter());

    if (c == 'a' && listenAButton.onClick != nullptr)
    {
        listenAButton.onClick();
        return true;
    }

    if (c == 'b' && listenBButton.onClick != nullptr)
    {
        listenBButton.onClick();
        return true;
    }

    if (c == 'x')
    {
        if (! isBlindTestOn())
            return false;

        processor.getAbxSession().select (AbxSession::x);
        return true;
    }

    if (c >= '1' && c <= '8')
    {
        selectSlotAsB ((int) (c - '1'));
        return true;
    }

    return false;
}

#include "ui/OrvimolParlexEditor.h"

#include "core/OrvimolParlexProcessor.h"
#include "ui/OrvimoLedStackSelector.h"
#include "ui/OrvimoPalette.h"
#include "ui/OrvimoPanelDrawing.h"
#include "ui/ParlexTheme.h"
#include "ui/StandaloneAudioDevice.h"

#include <cmath>
#include <cwctype>

namespace
{
constexpr int footerHeight = 22;
constexpr int panelGap = 8;

/** The listening panel's least width, which its texts need; the level controls give up
    width before it does. */
constexpr int listeningMinWidth = 366;

/** How far texts grow in a window larger than the default in both directions. */
constexpr float largestTextScale = 1.25f;

float textScaleAtSize (int width, int height)
{
    const auto growth = juce::jmin ((float) width / (float) EditorViewState::defaultWidth,
                                    (float) height / (float) EditorViewState::defaultHeight);
    return juce::jlimit (1.0f, largestTextScale, growth);
}
} // namespace

//==============================================================================
OrvimolParlexEditor::OrvimolParlexEditor (OrvimolParlexProcessor& p, const juce::File& applicationDataFolder)
    : juce::AudioProcessorEditor (p)
    , processor (p)
    , lookAndFeel (parlexTheme)
    , headerPanel (p)
    , slotsPanel (p, applicationDataFolder)
    , transportPanel (p)
    , analysisPanel (p)
    , listeningPanel (p)
    , levelsPanel (p)
    , tooltips (*this, applicationDataFolder)
{
    setLookAndFeel (&lookAndFeel);
    setWantsKeyboardFocus (true);
    setOpaque (true);

    const juce::StringArray ids { "headerPanel", "slotsPanel",     "transportPanel",
                                  "analysisPanel", "listeningPanel", "levelsPanel" };
    for (size_t i = 0; i < getPanels().size(); ++i)
    {
        auto& panel = *getPanels()[i];
        panel.setComponentID (ids[(int) i]);
        panel.onMessage = [this] (const juce::String& message) { tell (message); };
        panel.onControlDone = [this] { takeKeyboardFocusBack(); };
        panel.registerTips (tooltips);
        addAndMakeVisible (panel);
    }

    tooltips.getSwitch().setComponentID ("language");
    addAndMakeVisible (tooltips.getSwitch());

    const juce::Point<int> remembered (processor.editorView.getWidth(), processor.editorView.getHeight());
    if (hostTakesTheOpeningSizeAsTheSmallest (processor.wrapperType))
        sizeToRestore = remembered;

    setSize (sizeToRestore.has_value() ? minWidth : remembered.x, sizeToRestore.has_value() ? minHeight : remembered.y);
    setResizable (true, true);
    setResizeLimits (minWidth, minHeight, maxWidth, maxHeight);
    keepKeyboardFocusOnTheEditor (*this);
    bufferControlsToImages (*this);
    timerCallback();
    startTimer (33);
}

OrvimolParlexEditor::~OrvimolParlexEditor()
{
    stopTimer();
    setLookAndFeel (nullptr);
}

std::array<ParlexPanel*, 6> OrvimolParlexEditor::getPanels() noexcept
{
    return { &headerPanel, &slotsPanel, &transportPanel, &analysisPanel, &listeningPanel, &levelsPanel };
}

std::array<const ParlexPanel*, 6> OrvimolParlexEditor::getPanels() const noexcept
{
    return { &headerPanel, &slotsPanel, &transportPanel, &analysisPanel, &listeningPanel, &levelsPanel };
}

//==============================================================================
OrvimolParlexEditor::PanelAreas OrvimolParlexEditor::getPanelAreas() const
{
    return { headerPanel.getBounds(),
             slotsPanel.getBounds(),
             transportPanel.getBounds(),
             analysisPanel.getBounds(),
             listeningPanel.getBounds(),
             levelsPanel.getOutputArea() + levelsPanel.getPosition() };
}

void OrvimolParlexEditor::resized()
{
    // The smallest size a host is shown first is not the user's.
    if (! sizeToRestore.has_value())
        processor.editorView.setSize (getWidth(), getHeight());

    const auto textScale = textScaleAtSize (getWidth(), getHeight());
    const auto textScaleChanged = textScale != lookAndFeel.getTextScale();
    lookAndFeel.setTextScale (textScale);
    const auto scaled = [textScale] (int pixels) { return juce::roundToInt ((float) pixels * textScale); };

    tooltips.getSwitch().setBounds (getLocalBounds()
                                        .removeFromBottom (scaled (footerHeight))
                                        .withSizeKeepingCentre (scaled (60), scaled (17)));

    auto work = getLocalBounds().reduced (22, 18);
    // The footer's row below the panels grows with its texts.
    work.removeFromBottom (panelGap + scaled (footerHeight) - footerHeight);
    const auto gap = scaled (panelGap);

    headerPanel.setBounds (work.removeFromTop (scaled (54)));
    work.removeFromTop (gap);
    slotsPanel.setBounds (work.removeFromTop (scaled (62)));
    work.removeFromTop (gap);
    auto bottomRow = work.removeFromBottom (scaled (176));
    work.removeFromBottom (gap);
    // A short window takes height from the waveform first, so that the metrics keep room.
    transportPanel.setBounds (
        work.removeFromTop (scaled (juce::jlimit (130, 150, 150 - (defaultHeight - getHeight()) / 2))));
    work.removeFromTop (gap);
    analysisPanel.setBounds (work);

    const auto levelsRoom = bottomRow.getWidth() - scaled (listeningMinWidth) - gap;
    const auto narrowest = ParlexLevelsPanel::widthAt (0.0f, textScale);
    const auto widest = ParlexLevelsPanel::widthAt (1.0f, textScale);
    const auto levelsProportion =
        juce::jlimit (0.0f, 1.0f, (float) (levelsRoom - narrowest) / (float) (widest - narrowest));
    levelsPanel.setBounds (bottomRow.removeFromRight (ParlexLevelsPanel::widthAt (levelsProportion, textScale)));
    bottomRow.removeFromRight (gap);
    listeningPanel.setBounds (bottomRow);

    // A panel whose size stayed the same still lays out its controls for the new texts, and
    // a control whose size stayed the same draws its text again at the new size.
    if (textScaleChanged)
    {
        for (auto* panel : getPanels())
            panel->resized();

        repaintControls (*this);
    }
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

    excludeDisplayInteriors (g);

    if (cacheWidth == getWidth() && cacheHeight == getHeight())
        g.drawImageAt (background, 0, 0);
    else
        g.drawImage (background, getLocalBounds().toFloat());
}

void OrvimolParlexEditor::excludeDisplayInteriors (juce::Graphics& g) const
{
    // A display paints over all of its bounds but its rounded corners, so the rack face under
    // the rest would only be painted over: about half the window at its largest. Its outermost
    // pixels are left to the blit, as antialiasing leaves them a trace short of opaque.
    const auto corner = (int) std::ceil (OrvimoPalette::displayCornerRadius);

    for (const auto* panel : getPanels())
    {
        if (! panel->isVisible())
            continue;

        for (const auto* display : panel->getDisplays())
        {
            if (! display->isVisible() || display->getParentComponent() != panel)
                continue;

            const auto area = display->getBounds() + panel->getPosition();
            g.excludeClipRegion (area.reduced (corner, 1));
            g.excludeClipRegion (area.reduced (1, corner));
        }
    }
}

void OrvimolParlexEditor::paintBackground (juce::Graphics& g) const
{
    const auto bounds = getLocalBounds().toFloat();
    drawPanel (g, bounds, 14.0f);
    drawRails (g, bounds);
    drawScrews (g, bounds, 12.0f);

    for (const auto* panel : getPanels())
    {
        const juce::Graphics::ScopedSaveState state (g);
        g.setOrigin (panel->getPosition());
        panel->paintBackground (g);
    }

    paintFooter (g);
}

void OrvimolParlexEditor::paintFooter (juce::Graphics& g) const
{
    const auto f = juce::jmin (getHeight(), juce::roundToInt ((float) footerHeight * lookAndFeel.getTextScale()));
    const juce::Rectangle<int> box (16, getHeight() - f + 3, juce::jmax (0, getWidth() - 32), juce::jmax (0, f - 6));

    g.setFont (lookAndFeel.getDisplayFont (13.0f));
    g.setColour (OrvimoPalette::textDim);
    g.drawText ("ZIVUVUVIRU PARLEX (AB) " JucePlugin_VersionString, box, juce::Justification::centredLeft, true);
    g.drawText ("zivuvuviru.com", box, juce::Justification::centredRight, true);
}

//==============================================================================
bool OrvimolParlexEditor::hostTakesTheOpeningSizeAsTheSmallest (juce::AudioProcessor::WrapperType wrapper)
{
    // Ardour asks a resizable VST 3 view for its size once, as it attaches it, and requests
    // that size of its window for good, which makes it the smallest the window can take.
    return wrapper == juce::AudioProcessor::wrapperType_VST3 && juce::PluginHostType().isArdour();
}

void OrvimolParlexEditor::restoreTheRememberedSizeOnceShown()
{
    // The host has the window once it is on the screen and has sized it; the remembered size
    // then goes to it as a resize of the editor's own, which the host follows. A host that
    // sizes its window late may put it back, so the size is asked again until it holds, for
    // about a second.
    constexpr int ticksToSettle = 6, ticksToGiveUp = 30;

    if (! sizeToRestore.has_value() || getPeer() == nullptr || ++ticksShownBeforeRestoring < ticksToSettle)
        return;

    const auto holds = getWidth() == sizeToRestore->x && getHeight() == sizeToRestore->y;

    if (! holds && ticksShownBeforeRestoring < ticksToGiveUp)
    {
        setSize (sizeToRestore->x, sizeToRestore->y);
        return;
    }

    sizeToRestore.reset();
    processor.editorView.setSize (getWidth(), getHeight());
}

void OrvimolParlexEditor::timerCallback()
{
    restoreTheRememberedSizeOnceShown();

    const auto inputs = gatherInputs();
    double loopStart = 0.0, loopEnd = 0.0;
    processor.getLoopRegion (inputs.parameters.slotB, loopStart, loopEnd);
    const auto shown = presenter.present (inputs, { loopStart, loopEnd });

    for (auto* panel : getPanels())
        panel->show (shown);

    // Asking where the pointer is waits for the window system, so only while a tip shows.
    if (tooltips.isShowingTip())
        tooltips.hideTipOutsideTheEditor (juce::Desktop::getMousePosition());
}

WindowPresenter::Inputs OrvimolParlexEditor::gatherInputs()
{
    WindowPresenter::Inputs in;
    in.parameters = processor.getBlockParameters();
    in.playback = processor.getPlaybackReadings();
    in.mix = processor.getMixReadings();
    in.sampleRate = processor.getCurrentSampleRate();

    for (int i = 0; i < WindowPresenter::numSlots; ++i)
    {
        in.slots[(size_t) i] = processor.getSlot (i);
        in.timelineOffsets[(size_t) i] = processor.getTimelineOffset (i);
        in.timelineInverted[(size_t) i] = processor.isTimelineInverted (i);
        in.timelineDrifts[(size_t) i] = processor.getTimelineDrift (i);
    }

    in.heardCodec = processor.getHeardCodec();
    in.decodedPeakA = processor.getDecodedPeakDb (false);
    in.decodedPeakB = processor.getDecodedPeakDb (true);
    in.trackB = processor.getTrack (in.parameters.slotB);
    if (const auto a = in.parameters.sourceA; a >= 0 && in.slots[(size_t) a].hasTrack)
        in.trackA = processor.getTrack (a);

    in.freePlay = processor.freePlay.load();
    const auto& session = processor.getAbxSession();
    in.abxSelection = session.getSelection();
    in.abxCorrect = session.getCorrect();
    in.abxTrials = session.getTrials();
    in.spectrumMode = analysisPanel.getSpectrumMode();
    in.standalone = processor.wrapperType == juce::AudioProcessor::wrapperType_Standalone;
    in.audioDeviceOpen = standaloneHasAnAudioDevice();
    // The largest peak since the last refresh, so that no block's transient goes unseen.
    in.outputPeakDb = processor.takeOutputPeakDb();
    in.tonalMatchCurve = processor.getTonalMatchCurve();
    return in;
}

void OrvimolParlexEditor::tell (const juce::String& message)
{
    presenter.tell (message, processor.getSlotIndexB());
    transportPanel.showMessage (message);
}

//==============================================================================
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

bool OrvimolParlexEditor::isControl (const juce::Component& component)
{
    return dynamic_cast<const juce::Button*> (&component) != nullptr || dynamic_cast<const juce::Slider*> (&component) != nullptr
        || dynamic_cast<const juce::ComboBox*> (&component) != nullptr || dynamic_cast<const juce::Label*> (&component) != nullptr
        || dynamic_cast<const OrvimoLedStackSelector*> (&component) != nullptr;
}

void OrvimolParlexEditor::bufferControlsToImages (juce::Component& parent)
{
    // A control looks the same until its state changes, and every change repaints it: kept
    // as an image, a repaint of the window around it copies the image instead of drawing its
    // shadows, gradients and text again. The views and meters change every refresh and draw
    // straight to the window.
    for (auto* child : parent.getChildren())
    {
        if (isControl (*child))
            child->setBufferedToImage (true);
        else
            bufferControlsToImages (*child);
    }
}

void OrvimolParlexEditor::repaintControls (juce::Component& parent)
{
    for (auto* child : parent.getChildren())
    {
        if (isControl (*child))
            child->repaint();
        else
            repaintControls (*child);
    }
}

void OrvimolParlexEditor::takeKeyboardFocusBack()
{
    if (isShowing())
        grabKeyboardFocus();
}

bool OrvimolParlexEditor::isInterestedInFileDrag (const juce::StringArray& files)
{
    for (const auto& path : files)
        if (ParlexSlotsPanel::isSupportedAudioFile (juce::File (path)))
            return true;

    return false;
}

std::optional<int> OrvimolParlexEditor::slotUnder (int x, int y) const
{
    return slotsPanel.slotAt (slotsPanel.getLocalPoint (this, juce::Point<int> (x, y)));
}

void OrvimolParlexEditor::fileDragEnter (const juce::StringArray& files, int x, int y)
{
    fileDragMove (files, x, y);
}

void OrvimolParlexEditor::fileDragMove (const juce::StringArray&, int x, int y)
{
    slotsPanel.showDropTarget (slotUnder (x, y));
}

void OrvimolParlexEditor::fileDragExit (const juce::StringArray&)
{
    slotsPanel.showDropTarget (std::nullopt);
}

void OrvimolParlexEditor::filesDropped (const juce::StringArray& files, int x, int y)
{
    slotsPanel.showDropTarget (std::nullopt);
    slotsPanel.loadDroppedFiles (files, slotUnder (x, y));
}

juce::TextEditor* OrvimolParlexEditor::findBoxBeingTypedInto (juce::Component& parent)
{
    for (auto* child : parent.getChildren())
    {
        if (auto* box = dynamic_cast<juce::TextEditor*> (child); box != nullptr && box->isShowing())
            return box;

        if (auto* box = findBoxBeingTypedInto (*child))
            return box;
    }

    return nullptr;
}

bool OrvimolParlexEditor::keyPressed (const juce::KeyPress& key)
{
    // While a value is typed into a box, every key is the box's. A box with the keyboard
    // passes on only what it does not use, which must not pick a slot either. A box opened
    // while the window did not have the keyboard yet is left without it by the framework,
    // so the window gets the keys: they go on to the box, which takes the keyboard from then on.
    if (auto* box = findBoxBeingTypedInto (*this))
    {
        if (box->hasKeyboardFocus (false))
            return false;

        box->grabKeyboardFocus();
        return box->keyPressed (key);
    }

    const auto c = (juce::juce_wchar) std::towlower ((wint_t) key.getTextCharacter());

    if (c == 'a')
        listeningPanel.listenToA();
    else if (c == 'b')
        listeningPanel.listenToB();
    else if (c == 'x')
        return listeningPanel.listenToX();
    else if (c >= '1' && c <= '8')
        slotsPanel.selectSlotAsB ((int) (c - '1'));
    else
        return false;

    return true;
}

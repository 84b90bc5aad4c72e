/*
 * Connects the transport controls to the processor and arranges them around the waveform. User
 * input leaves by two paths: HOST SYNC, LOOP and the null test go through parameter attachments,
 * while PLAY, the section search and the waveform gestures call the processor from lambdas. State
 * comes back through show(), which hands one snapshot to the widgets. The waveform keeps no result
 * of its own gestures, so a seek or a new loop appears there once a later show() brings it.
 */
#include "ui/ParlexTransportPanel.h"

#include "core/OrvimolParlexProcessor.h"
#include "core/ParameterIds.h"
#include "ui/OrvimoPalette.h"
#include "ui/OrvimoTheme.h"
#include "ui/ParlexMessages.h"

ParlexTransportPanel::ParlexTransportPanel (OrvimolParlexProcessor& p)
    : ParlexPanel (p, false)
{
    // The click only asks the processor to toggle; the lit state comes from show(), so the button
    // follows playback and not the number of clicks.
    playButton.setClickingTogglesState (false);
    playButton.onClick = [this] { processor.toggleFreePlay(); };
    addNamed (playButton, "play");

    hostSyncButton.setClickingTogglesState (true);
    addNamed (hostSyncButton, "hostSync");
    loopButton.setClickingTogglesState (true);
    addNamed (loopButton, "loop");

    alignButton.setClickingTogglesState (false);
    alignButton.onClick = [this] { tell (ParlexMessages::alignment (processor.alignSectionToMix())); };
    addNamed (alignButton, "align");

    nullButton.setClickingTogglesState (true);
    addNamed (nullButton, "nullListen");

    messageLabel.setJustificationType (juce::Justification::centredLeft);
    messageLabel.setColour (juce::Label::textColourId, OrvimoThemeColours::accent);
    addNamed (messageLabel, "alignStatus");
    trackInfoLabel.setJustificationType (juce::Justification::centredRight);
    trackInfoLabel.setColour (juce::Label::textColourId, OrvimoPalette::textDim);
    addNamed (trackInfoLabel, "trackInfo");

    waveformView.onSeek = [this] (double seconds) { processor.seekToSeconds (seconds); };
    waveformView.onLoopSelected = [this] (double start, double end)
    {
        // The region goes to whichever slot is B at this moment, and it is set before looping is
        // switched on so that the loop never starts with the old bounds. A drag giving (12, 20)
        // enables the loop; the (0, 0) of a double-click disables it.
        processor.setLoopRegion (processor.getBlockParameters().slotB, start, end);
        setParameterValue (ParameterIds::loopEnabled, end > start ? 1.0f : 0.0f);
    };
    addNamed (waveformView, "waveform");

    using Attachment = juce::AudioProcessorValueTreeState::ButtonAttachment;
    auto& state = processor.apvts;
    // An attachment refers to its button, which must outlive it. The header declares the
    // attachments after the buttons, so they are destroyed first.
    followHostAttachment = std::make_unique<Attachment> (state, ParameterIds::followHost, hostSyncButton);
    loopAttachment = std::make_unique<Attachment> (state, ParameterIds::loopEnabled, loopButton);
    nullAttachment = std::make_unique<Attachment> (state, ParameterIds::nullListen, nullButton);
}

void ParlexTransportPanel::show (const WindowPresenter::Shown& shown)
{
    // The waveform setters return early on unchanged values, so calling this repeatedly with the
    // same snapshot causes no repaint there.
    waveformView.setTrack (shown.waveformTrack);
    waveformView.setOverlayText (shown.waveformOverlay);
    waveformView.setPlayheadSeconds (shown.playheadSeconds);
    waveformView.setLoop (shown.loopStart, shown.loopEnd, shown.loopEnabled);

    // A notification here would count as a click and run onClick, toggling playback in response to
    // its own display.
    playButton.setToggleState (shown.playLit, juce::dontSendNotification);
    nullButton.setEnabled (shown.nullEnabled);
    trackInfoLabel.setText (shown.trackInfo, juce::dontSendNotification);
    showMessage (shown.messageLine);
}

void ParlexTransportPanel::showMessage (const juce::String& message)
{
    messageLabel.setText (message, juce::dontSendNotification);
}

void ParlexTransportPanel::registerTips (OrvimoTooltips& tips)
{
    addTip (tips, playButton, ParlexTipTexts::play());
    addTip (tips, hostSyncButton, ParlexTipTexts::hostSync());
    addTip (tips, loopButton, ParlexTipTexts::loop());
    addTip (tips, nullButton, ParlexTipTexts::nullListen());
    addTip (tips, alignButton, ParlexTipTexts::alignSection());
    addTip (tips, waveformView, ParlexTipTexts::waveform());
}

void ParlexTransportPanel::resized()
{
    // Each removeFromTop shortens the remaining area, so the order of the calls is the layout. In
    // unscaled units a panel 200 high loses 16 to margins, 30 and 18 to the rows and 8 to the
    // gaps, leaving 128 for the waveform.
    auto transport = getLocalBounds().reduced (scaled (8));
    auto transportRow = transport.removeFromTop (scaled (30));
    placeFromLeft (transportRow, playButton, scaled (90), scaled (6));
    placeFromLeft (transportRow, hostSyncButton, scaled (130), scaled (6));
    placeFromLeft (transportRow, loopButton, scaled (80), scaled (16));
    placeFromLeft (transportRow, alignButton, scaled (170), scaled (8));
    placeFromLeft (transportRow, nullButton, scaled (100), scaled (8));
    trackInfoLabel.setBounds (transportRow);

    // The message line has a row of its own, so that a whole sentence fits at any width.
    transport.removeFromTop (scaled (4));
    messageLabel.setBounds (transport.removeFromTop (scaled (18)));
    transport.removeFromTop (scaled (4));
    waveformView.setBounds (transport);
}

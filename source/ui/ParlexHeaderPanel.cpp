/*
 * Lets the user choose a streaming service, its codec preview and the bypass, and shows the output
 * level beside the title. The two lists write their parameters from onChange, and show() sets them
 * back from the processor's state without notification, so the parameter stays the one source of
 * truth. The bypass switch needs neither step because its attachment keeps both sides equal.
 * resized() must run before the title is painted, since it leaves in titleArea the room the
 * controls did not take.
 */
#include "ui/ParlexHeaderPanel.h"

#include "BinaryData.h"
#include "core/OrvimolParlexProcessor.h"
#include "core/ParameterIds.h"
#include "engine/StreamingPlatforms.h"
#include "ui/OrvimoLookAndFeel.h"

ParlexHeaderPanel::ParlexHeaderPanel (OrvimolParlexProcessor& p)
    : ParlexPanel (p, false)
{
    wordmarkImage =
        juce::ImageCache::getFromMemory (BinaryData::parlexwordmark_png, BinaryData::parlexwordmark_pngSize);
    logoImage = juce::ImageCache::getFromMemory (BinaryData::zivuvuvirulogo_png, BinaryData::zivuvuvirulogo_pngSize);

    // Item IDs are the parameter's value plus one.
    platformBox.addItem ("Sin streaming", 1);
    // The service at index 0 gets ID 2, which stands for parameter value 1; value 0 belongs to the
    // entry without streaming. IDs start at 1 because a ComboBox reports 0 when nothing is
    // selected.
    for (size_t i = 0; i < StreamingPlatforms::all().size(); ++i)
        platformBox.addItem (StreamingPlatforms::all()[i].name, (int) i + 2);

    platformBox.onChange = [this]
    {
        // With nothing selected the ID is 0, which would send -1 to the parameter.
        if (const auto id = platformBox.getSelectedId(); id > 0)
            setParameterValue (ParameterIds::platform, (float) (id - 1));

        controlDone();
    };
    addNamed (platformBox, "platform");

    codecBox.addItem (juce::String::fromUTF8 ("SIN CÓDEC"), 1);
    codecBox.addItem (juce::String::fromUTF8 ("CÓDEC"), 2);
    codecBox.addItem ("ARTEFACTOS", 3);
    codecBox.onChange = [this]
    {
        if (const auto id = codecBox.getSelectedId(); id > 0)
            setParameterValue (ParameterIds::codecPreview, (float) (id - 1));

        controlDone();
    };
    addNamed (codecBox, "codecPreview");
    addNamed (outputArc, "outputArc");
    addNamed (bypassToggle, "bypass");

    bypassAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (
        processor.apvts, ParameterIds::bypass, bypassToggle);
}

void ParlexHeaderPanel::show (const WindowPresenter::Shown& shown)
{
    // Selecting without notification keeps onChange from running, so a refresh never writes back
    // the parameter it is showing.
    if (platformBox.getSelectedId() != shown.platformId)
        platformBox.setSelectedId (shown.platformId, juce::dontSendNotification);

    if (codecBox.getSelectedId() != shown.codecId)
        codecBox.setSelectedId (shown.codecId, juce::dontSendNotification);

    // The codec is the chosen service's: without one there is none to hear.
    codecBox.setEnabled (shown.platformId > 1);

    if (outputArc.value != shown.outputLevelDb)
    {
        outputArc.value = shown.outputLevelDb;
        outputArc.repaint();
    }

    // Its record LED pulses while the plug-in is heard; bypassed, it stays still.
    if (! bypassToggle.getToggleState())
        bypassToggle.repaint();
}

void ParlexHeaderPanel::registerTips (OrvimoTooltips& tips)
{
    addTip (tips, platformBox, ParlexTipTexts::platform());
    addTip (tips, codecBox, ParlexTipTexts::codec());
    addTip (tips, bypassToggle, ParlexTipTexts::bypass());
}

void ParlexHeaderPanel::resized()
{
    auto header = getLocalBounds().reduced (scaled (10), scaled (8));
    // Controls are cut from the right edge inwards, so their order here is the reverse of what is
    // seen, and a narrow window costs the title its room first.
    bypassToggle.setBounds (header.removeFromRight (scaled (110)));
    outputArc.setBounds (header.removeFromRight (scaled (96)).reduced (scaled (2)));
    header.removeFromRight (scaled (10));
    codecBox.setBounds (header.removeFromRight (scaled (124)).withSizeKeepingCentre (scaled (124), scaled (26)));
    header.removeFromRight (scaled (6));
    platformBox.setBounds (header.removeFromRight (scaled (160)).withSizeKeepingCentre (scaled (160), scaled (26)));
    header.removeFromRight (scaled (10));
    titleArea = header;
}

void ParlexHeaderPanel::paintBackground (juce::Graphics& g) const
{
    ParlexPanel::paintBackground (g);
    paintTitle (g);
}

void ParlexHeaderPanel::paintTitle (juce::Graphics& g) const
{
    // The drawing below cuts pieces off a copy, so titleArea stays whole for the next paint.
    auto area = titleArea;
    const auto placement = juce::RectanglePlacement::centred | juce::RectanglePlacement::onlyReduceInSize;

    // An image that failed to load takes no room, and whatever follows moves left into its place.
    if (logoImage.isValid())
    {
        g.drawImage (logoImage, area.removeFromLeft (area.getHeight()).toFloat(), placement);
        area.removeFromLeft (scaled (8));
    }

    if (wordmarkImage.isValid())
    {
        // The wordmark gets 200 scaled pixels at most, or all that is left when there is less.
        // Unlike the logo, it may also be enlarged to fill its area.
        const auto wordmarkArea =
            area.removeFromLeft (juce::jmin (scaled (200), area.getWidth())).reduced (0, scaled (7));
        g.drawImage (wordmarkImage, wordmarkArea.toFloat(),
                     juce::RectanglePlacement::xLeft | juce::RectanglePlacement::yMid);
        area.removeFromLeft (scaled (18));
    }

    g.setFont (OrvimoLookAndFeel::displayFontFor (*this, 22.0f));
    g.setColour (OrvimoThemeColours::accent);
    g.drawText ("PARLEX  (AB)", area, juce::Justification::centredLeft, true);
}

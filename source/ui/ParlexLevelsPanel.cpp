#include "ui/ParlexLevelsPanel.h"

#include "core/OrvimolParlexProcessor.h"
#include "core/ParameterIds.h"
#include "ui/OrvimoPanelDrawing.h"

#include <numeric>

ParlexLevelsPanel::ParlexLevelsPanel (OrvimolParlexProcessor& p)
    : ParlexPanel (p, false)
{
    setupSelector (matchSelector, { "Auto LUFS", "Off" }, "matchMode", ParameterIds::matchMode);
    setupSelector (basisSelector, { "Integrado", "Corto 3 s" }, "matchBasis", ParameterIds::matchBasis);
    setupSelector (monitorSelector, { "Stereo", "Mono", "Side" }, "monitor", ParameterIds::monitor);
    setupSelector (bandSelector, { "Full", "Low", "Mid", "High" }, "band", ParameterIds::band);

    addHeaderLabel (matchHeader, "MATCH");
    addHeaderLabel (monitorHeader, "MONITOR");
    addHeaderLabel (bandHeader, "BANDA");
    addHeaderLabel (trimHeader, "TRIM B");
    addHeaderLabel (outputHeader, "OUTPUT");

    trimKnob.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    trimKnob.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 70, 18);
    addNamed (trimKnob, "trim");
    outputFader.setSliderStyle (juce::Slider::LinearVertical);
    outputFader.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 56, 18);
    addNamed (outputFader, "outputTrim");
    addNamed (outputLadder, "outputLadder");

    using Attachment = juce::AudioProcessorValueTreeState::SliderAttachment;
    trimAttachment = std::make_unique<Attachment> (processor.apvts, ParameterIds::trim, trimKnob);
    outputTrimAttachment = std::make_unique<Attachment> (processor.apvts, ParameterIds::outputTrim, outputFader);
}

void ParlexLevelsPanel::setupSelector (OrvimoLedStackSelector& selector, const juce::StringArray& items,
                                       const juce::String& id, const juce::String& paramID)
{
    selector.setItems (items);
    selector.onChange = [this, paramID] (int index) { setParameterValue (paramID, (float) index); };
    addNamed (selector, id);
}

void ParlexLevelsPanel::show (const WindowPresenter::Shown& shown)
{
    matchSelector.setSelectedIndex (shown.matchIndex);
    basisSelector.setSelectedIndex (shown.basisIndex);
    monitorSelector.setSelectedIndex (shown.monitorIndex);
    bandSelector.setSelectedIndex (shown.bandIndex);

    outputLadder.value = shown.outputLevelDb;
    outputLadder.repaint();
}

void ParlexLevelsPanel::registerTips (OrvimoTooltips& tips)
{
    addTip (tips, matchSelector, ParlexTipTexts::matchMode());
    addTip (tips, basisSelector, ParlexTipTexts::matchBasis());
    addTip (tips, trimKnob, ParlexTipTexts::trim());
    addTip (tips, monitorSelector, ParlexTipTexts::monitor());
    addTip (tips, bandSelector, ParlexTipTexts::band());
    addTip (tips, outputFader, ParlexTipTexts::outputTrim());
}

void ParlexLevelsPanel::paintBackground (juce::Graphics& g) const
{
    for (int s = 0; s < numSections; ++s)
        drawSection (g, sections[(size_t) s].toFloat(), s == trim || s == output, 8.0f);
}

int ParlexLevelsPanel::widthAt (float proportion)
{
    const auto full = std::accumulate (fullWidths.begin(), fullWidths.end(), 0);
    return juce::roundToInt ((float) full * proportion) + (numSections - 1) * gap;
}

void ParlexLevelsPanel::resized()
{
    // The sections give up width in proportion; MATCH, on the left, takes what rounding leaves.
    const auto full = std::accumulate (fullWidths.begin(), fullWidths.end(), 0);
    const auto proportion = (float) juce::jmax (0, getWidth() - (numSections - 1) * gap) / (float) full;
    auto row = getLocalBounds();

    for (int s = numSections - 1; s > match; --s)
    {
        sections[(size_t) s] = row.removeFromRight (juce::roundToInt ((float) fullWidths[(size_t) s] * proportion));
        row.removeFromRight (gap);
    }
    sections[match] = row;

    layoutSelectorSection (sections[match], matchSelector, matchHeader, 48);
    // The match basis takes the room between the match choice and the section's header.
    const auto basisRoom = juce::Rectangle<int>::leftTopRightBottom (
        matchSelector.getX(), matchSelector.getBottom() + 6, matchSelector.getRight(), matchHeader.getY() - 4);
    basisSelector.setBounds (basisRoom.withHeight (juce::jlimit (0, 48, basisRoom.getHeight())));
    layoutSelectorSection (sections[monitor], monitorSelector, monitorHeader, 56);
    layoutSelectorSection (sections[band], bandSelector, bandHeader, 76);

    auto trimInner = sections[trim].reduced (10);
    trimHeader.setBounds (trimInner.removeFromBottom (20));
    trimKnob.setBounds (trimInner);

    auto outputInner = sections[output].reduced (10);
    outputHeader.setBounds (outputInner.removeFromBottom (20));
    outputLadder.setBounds (outputInner.removeFromLeft (16));
    outputFader.setBounds (outputInner);
}

void ParlexLevelsPanel::layoutSelectorSection (juce::Rectangle<int> section, OrvimoLedStackSelector& selector,
                                               juce::Label& header, int selectorHeight)
{
    auto inner = section.reduced (10);
    header.setBounds (inner.removeFromBottom (20));
    inner.removeFromTop (4);
    selector.setBounds (inner.removeFromTop (selectorHeight));
}

/*
 * Lays out five sections in a row and ties their controls to the processor's parameters. The
 * selectors write a parameter from onChange and are set from the processor's state by show(),
 * while the knob and the fader are kept in step by slider attachments. resized() computes the
 * rectangles in sections, which paintBackground() then draws and getOutputArea() reports.
 * widthAt() answers the opposite question, how wide the panel must be for a given proportion, so
 * its arithmetic and that of resized() have to change together.
 */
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
    addNamed (trimKnob, "trim");
    outputFader.setSliderStyle (juce::Slider::LinearVertical);
    addNamed (outputFader, "outputTrim");
    addNamed (outputLadder, "outputLadder");

    using Attachment = juce::AudioProcessorValueTreeState::SliderAttachment;
    // The attachments are declared after the sliders in the class, so they are destroyed first and
    // never outlive the slider they listen to.
    trimAttachment = std::make_unique<Attachment> (processor.apvts, ParameterIds::trim, trimKnob);
    outputTrimAttachment = std::make_unique<Attachment> (processor.apvts, ParameterIds::outputTrim, outputFader);
}

void ParlexLevelsPanel::setupSelector (OrvimoLedStackSelector& selector, const juce::StringArray& items,
                                       const juce::String& id, const juce::String& paramID)
{
    selector.setItems (items);
    // The chosen index is itself the parameter's value, so the order of the items must match the
    // order of the parameter's choices. paramID is captured by value because the lambda outlives
    // this call.
    selector.onChange = [this, paramID] (int index) { setParameterValue (paramID, (float) index); };
    addNamed (selector, id);
}

void ParlexLevelsPanel::show (const WindowPresenter::Shown& shown)
{
    matchSelector.setSelectedIndex (shown.matchIndex);
    basisSelector.setSelectedIndex (shown.basisIndex);
    monitorSelector.setSelectedIndex (shown.monitorIndex);
    bandSelector.setSelectedIndex (shown.bandIndex);

    // The selectors are set at each refresh, but the ladder is repainted only when the level
    // differs from the one it last drew.
    if (outputLadder.value != shown.outputLevelDb)
    {
        outputLadder.value = shown.outputLevelDb;
        outputLadder.repaint();
    }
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
    // The flag passed to drawSection() is true for the two sections that hold a slider.
    for (int s = 0; s < numSections; ++s)
        drawSection (g, sections[(size_t) s].toFloat(), s == trim || s == output, 8.0f);
}

int ParlexLevelsPanel::fullWidthOfSections()
{
    return std::accumulate (fullWidths.begin(), fullWidths.end(), 0);
}

int ParlexLevelsPanel::widthAt (float proportion, float textScale)
{
    // The gaps follow the text scale but not the proportion. The full widths add up to 670, so at
    // a text scale of 1 the full width is 670 + 4 * 8 = 702, and at half proportion it is 335 + 32
    // = 367.
    return juce::roundToInt ((float) fullWidthOfSections() * proportion * textScale) +
           (numSections - 1) * juce::roundToInt ((float) gap * textScale);
}

void ParlexLevelsPanel::resized()
{
    // The sections give up width in proportion; MATCH, on the left, takes what rounding leaves.
    const auto scaledGap = scaled (gap);
    // This undoes widthAt(): a width of 367 at a text scale of 1 gives (367 - 32) / 670 = 0.5. A
    // panel narrower than its gaps gives 0 instead of a negative proportion, and one wider than
    // the full width gives more than 1, so the sections grow to fill it.
    const auto proportion = (float) juce::jmax (0, getWidth() - (numSections - 1) * scaledGap) /
                            (float) scaled (fullWidthOfSections());
    auto row = getLocalBounds();

    // Going from right to left leaves MATCH for last. At a proportion of 0.5 the other four take
    // 65 each, and of the 335 pixels outside the gaps 75 remain for it.
    for (int s = numSections - 1; s > match; --s)
    {
        sections[(size_t) s] = row.removeFromRight (juce::roundToInt ((float) scaled (fullWidths[(size_t) s]) * proportion));
        row.removeFromRight (scaledGap);
    }
    sections[match] = row;

    // MATCH must be laid out before the basis selector, whose room is measured from the bounds
    // this call gives the selector and the header.
    layoutSelectorSection (sections[match], matchSelector, matchHeader, 48);
    // The match basis takes the room between the match choice and the section's header.
    const auto basisRoom =
        juce::Rectangle<int>::leftTopRightBottom (matchSelector.getX(), matchSelector.getBottom() + scaled (6),
                                                  matchSelector.getRight(), matchHeader.getY() - scaled (4));
    // In a low panel the header can end up above the selector's bottom edge, which makes the
    // room's height negative; the limit turns that into 0.
    basisSelector.setBounds (basisRoom.withHeight (juce::jlimit (0, scaled (48), basisRoom.getHeight())));
    layoutSelectorSection (sections[monitor], monitorSelector, monitorHeader, 56);
    layoutSelectorSection (sections[band], bandSelector, bandHeader, 76);

    trimKnob.setTextBoxStyle (juce::Slider::TextBoxBelow, false, scaled (70), scaled (18));
    auto trimInner = sections[trim].reduced (scaled (10));
    trimHeader.setBounds (trimInner.removeFromBottom (scaled (20)));
    trimKnob.setBounds (trimInner);

    outputFader.setTextBoxStyle (juce::Slider::TextBoxBelow, false, scaled (56), scaled (18));
    auto outputInner = sections[output].reduced (scaled (10));
    outputHeader.setBounds (outputInner.removeFromBottom (scaled (20)));
    // The ladder takes its fixed strip on the left before the fader gets the rest.
    outputLadder.setBounds (outputInner.removeFromLeft (scaled (16)));
    outputFader.setBounds (outputInner);
}

void ParlexLevelsPanel::layoutSelectorSection (juce::Rectangle<int> section, OrvimoLedStackSelector& selector,
                                               juce::Label& header, int selectorHeight)
{
    auto inner = section.reduced (scaled (10));
    // The header is cut off first, so in a low section it keeps its height and the selector is the
    // one that shrinks.
    header.setBounds (inner.removeFromBottom (scaled (20)));
    inner.removeFromTop (scaled (4));
    selector.setBounds (inner.removeFromTop (scaled (selectorHeight)));
}

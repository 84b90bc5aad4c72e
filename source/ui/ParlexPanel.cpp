/*
 * Gives the window's sections their shared base: background box, child set-up, parameter changes,
 * scaled placing and callbacks. Derived panels add their controls through the helpers and lay them
 * out with scaled and placeFromLeft. Results go back through onMessage and onControlDone, which
 * may stay unset.
 */
#include "ui/ParlexPanel.h"

#include "core/OrvimolParlexProcessor.h"
#include "ui/OrvimoLookAndFeel.h"
#include "ui/OrvimoPalette.h"
#include "ui/OrvimoPanelDrawing.h"

ParlexPanel::ParlexPanel (OrvimolParlexProcessor& p, bool highlightedSection)
    : processor (p)
    , highlighted (highlightedSection)
{
    // The panel only groups its controls; clicks between them reach the window, which keeps
    // the keyboard.
    setInterceptsMouseClicks (false, true);
}

void ParlexPanel::paintBackground (juce::Graphics& g) const
{
    drawSection (g, getLocalBounds().toFloat(), highlighted, 8.0f);
}

void ParlexPanel::addNamed (juce::Component& child, const juce::String& id, bool visible)
{
    child.setComponentID (id);
    addChildComponent (child);
    // addChildComponent does not make the child visible, so one meant to start hidden is never
    // shown first.
    child.setVisible (visible);
}

void ParlexPanel::addHeaderLabel (juce::Label& label, const juce::String& name)
{
    label.setText ("[ " + name + " ]", juce::dontSendNotification);
    label.setJustificationType (juce::Justification::centred);
    label.setColour (juce::Label::textColourId, OrvimoPalette::text);
    addAndMakeVisible (label);
}

void ParlexPanel::setParameterValue (const juce::String& paramID, float value)
{
    // Hosts that record automation only between a gesture's begin and end would miss the
    // user's move otherwise.
    if (auto* parameter = processor.apvts.getParameter (paramID))
    {
        parameter->beginChangeGesture();
        // Callers pass the value in the parameter's own units; the host expects 0 to 1, hence the
        // conversion.
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
        parameter->endChangeGesture();
    }
}

int ParlexPanel::scaled (int pixels) const
{
    return juce::roundToInt ((float) pixels * OrvimoLookAndFeel::textScaleFor (*this));
}

void ParlexPanel::placeFromLeft (juce::Rectangle<int>& row, juce::Component& component, int width, int gapAfter)
{
    // The row shrinks with each call: after a width of 40 and a gap of 4, the next component
    // starts at 44.
    component.setBounds (row.removeFromLeft (width));
    row.removeFromLeft (gapAfter);
}

void ParlexPanel::tell (const juce::String& message) const
{
    // Calling an empty std::function throws, so an unset callback is skipped.
    if (onMessage != nullptr)
        onMessage (message);
}

void ParlexPanel::controlDone() const
{
    if (onControlDone != nullptr)
        onControlDone();
}

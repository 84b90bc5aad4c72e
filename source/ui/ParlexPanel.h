#pragma once

#include "ui/OrvimoTooltips.h"
#include "ui/ParlexTipTexts.h"
#include "ui/WindowPresenter.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

class OrvimolParlexProcessor;

/** One section of the window: it owns its controls, lays them out in its own bounds, acts on
    the processor when they are used and shows its share of each refresh the presenter works
    out. It draws nothing over its controls; what never changes (its section box) goes into
    the window's cached background through paintBackground.

    Message thread only.
*/
class ParlexPanel : public juce::Component
{
public:
    ParlexPanel (OrvimolParlexProcessor& processor, bool highlightedSection);

    /** Shows this panel's part of one refresh. */
    virtual void show (const WindowPresenter::Shown& shown) = 0;

    /** Gives each of the panel's controls its hover tips. */
    virtual void registerTips (OrvimoTooltips& tips) = 0;

    /** Draws the panel's unchanging face in its own coordinates: by default, one section box
        over its bounds. */
    virtual void paintBackground (juce::Graphics& g) const;

    /** The panel's displays: each fills its bounds with opaque colours but for corners of
        OrvimoPalette::displayCornerRadius, so the window skips its background under the rest. */
    virtual std::vector<const juce::Component*> getDisplays() const { return {}; }

    /** Puts the outcome of something the user did on the window's message line. */
    std::function<void (const juce::String& message)> onMessage;

    /** Called once a control that may have taken the keyboard (a list, a menu, a dialog) is
        done with, so that the window's keys work again. */
    std::function<void()> onControlDone;

protected:
    /** Adds a child with the component ID that tests and accessibility tools find it by. */
    void addNamed (juce::Component& child, const juce::String& id, bool visible = true);

    /** Adds a panel header: its name in square brackets, centred. */
    void addHeaderLabel (juce::Label& label, const juce::String& name);

    /** Sets a parameter as one whole gesture, as a control's drag would. */
    void setParameterValue (const juce::String& paramID, float value);

    /** Registers a control's tip in both languages. */
    template <typename Control>
    static void addTip (OrvimoTooltips& tips, Control& control, const ParlexTipTexts::Tip& tip)
    {
        tips.add (control, tip.english, tip.spanish);
    }

    /** A length of the default layout at the window's text scale, so that rows grow with their texts. */
    int scaled (int pixels) const;

    /** Gives a component the next width pixels from the left of a row, then skips a gap. */
    static void placeFromLeft (juce::Rectangle<int>& row, juce::Component& component, int width, int gapAfter);

    void tell (const juce::String& message) const;
    void controlDone() const;

    OrvimolParlexProcessor& processor;

private:
    const bool highlighted;

    JUCE_DECLARE_NON_COPYABLE (ParlexPanel)
};

#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** A two-segment EN | ES button that shows which language the hover tips are in.

    It only displays the language; what a click does is set by its owner through onClick.
*/
class OrvimoLangSwitch : public juce::Button
{
public:
    explicit OrvimoLangSwitch (const juce::String& name);

    /** The highlighted segment: 0 = English, 1 = Spanish. Repaints when it changes. */
    void setShownLanguage (int language);
    int getShownLanguage() const noexcept { return shownLanguage; }

    /** The face colour moved about 13 % toward white, used while the mouse is over the switch. */
    static juce::Colour hoverFace (juce::Colour face);

    void paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

private:
    void paintSegment (juce::Graphics& g, const juce::String& caption, juce::Rectangle<float> half,
                       juce::Rectangle<float> highlight, bool shown) const;

    int shownLanguage = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OrvimoLangSwitch)
};

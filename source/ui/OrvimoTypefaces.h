#pragma once

#include <juce_graphics/juce_graphics.h>

/** The three embedded faces, decoded once and shared by every live look-and-feel.

    Held through juce::SharedResourcePointer, so the faces exist only while some
    look-and-feel does and are released before JUCE shuts down (a function-local static
    would outlive the framework).
*/
class OrvimoTypefaces
{
public:
    OrvimoTypefaces();
    ~OrvimoTypefaces();

    /** "Chakra Petch" Regular, or null when the embedded file cannot be read. */
    juce::Typeface::Ptr uiRegular;
    /** "Chakra Petch" Bold. */
    juce::Typeface::Ptr uiBold;
    /** "VT323" Regular, the pixel face. */
    juce::Typeface::Ptr pixel;

private:
    JUCE_DECLARE_NON_COPYABLE (OrvimoTypefaces)
};

#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** A column of 16 segments showing a level from -48 dBFS (none lit) to 0 dBFS (all lit),
    3 dB per segment, with no ballistics of its own. */
class OrvimoLadderMeter : public juce::Component
{
public:
    /** Opaque: it fills its bounds black, so nothing behind it is painted when it repaints. */
    OrvimoLadderMeter() { setOpaque (true); }

    /** The level shown, dBFS; the owner writes it and then repaints. */
    float value = -100.0f;

    static constexpr int numSegments = 16;

    /** How many segments, counted from the bottom, a level lights. */
    static int litSegments (float levelDb);

    /** The colour of segment i (0 = bottom) when lit or unlit. */
    static juce::Colour segmentColour (int i, bool lit);

    /** Height of one segment in a meter h pixels high; segments are separated by 1 px gaps. */
    static int segmentHeight (int h);

    void paint (juce::Graphics& g) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OrvimoLadderMeter)
};

#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** A needle meter on a half-circle scale from -36 dBFS (left) to +3 dBFS (right), red from
    -8.7 dBFS up, with no ballistics of its own. */
class OrvimoVuArc : public juce::Component
{
public:
    OrvimoVuArc() = default;

    /** The level shown, dBFS; the owner writes it and then repaints. */
    float value = -100.0f;

    /** Needle angle in radians clockwise from 12 o'clock: -pi/2 (far left) to +pi/2 (far right). */
    static float needleAngle (float levelDb);

    /** Where the red part of the scale begins, in radians (just below pi/5). */
    static constexpr float redZoneAngle = 0.6283184f;

    /** The needle's pivot and the scale's radius for a widget of the given bounds. */
    struct Geometry
    {
        juce::Point<float> pivot;
        float radius = 0.0f;
    };
    static Geometry geometryFor (juce::Rectangle<float> bounds);

    void paint (juce::Graphics& g) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OrvimoVuArc)
};

#pragma once

#include <juce_graphics/juce_graphics.h>

/** The fixed named colours of the user interface, the same for every theme. */
struct OrvimoPalette
{
    static inline const juce::Colour background { 0xff06070d };
    static inline const juce::Colour panel { 0xff0d0f18 };
    static inline const juce::Colour track { 0xff11131a };
    static inline const juce::Colour text { 0xffc9d2e0 };
    static inline const juce::Colour textDim { 0xff7a87a3 };
    static inline const juce::Colour alertRed { 0xffff5a36 };

    /** The corners of a display (the spectrum, the waveform, the metrics, the output arc): it
        fills its whole bounds with an opaque colour but for these rounded corners. */
    static constexpr float displayCornerRadius = 6.0f;
};

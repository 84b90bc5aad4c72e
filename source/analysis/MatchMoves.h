#pragma once

#include "analysis/MatchCurve.h"

#include <juce_core/juce_core.h>

#include <vector>

/** The largest moves of a match curve, as an engineer says them: "+2.4 dB around 80 Hz",
    "+1.1 dB above 10 kHz".

    Each run of neighbouring bands that move the same way is one move, said at its largest
    band; a run that reaches the top (or bottom) band that carries sound, and still holds
    most of its height there, is a shelf, said from where it reaches half its height. Plain
    data and functions, any thread.
*/
struct MatchMove
{
    enum class Reach
    {
        around,
        above,
        below
    };

    float gainDb = 0.0f;
    double frequency = 0.0;
    Reach reach = Reach::around;

    /** The moves of at least smallestDb, largest first, at most count of them. */
    static std::vector<MatchMove> largestOf (const SpectrumBands& gainsDb,
                                             const std::array<bool, numSpectrumBands>& carried, int count = 3);

    /** The moves in Spanish, as the window says them ("+2.4 dB en 80 Hz · +1.1 dB desde
        10 kHz"), or in English ("+2.4 dB around 80 Hz · +1.1 dB above 10 kHz"); the words
        for a curve with none. */
    static juce::String describe (const std::vector<MatchMove>& moves, bool spanish);

    /** A band centre as a label: "31.5 Hz", "80 Hz", "1 kHz", "3.15 kHz", "12.5 kHz". */
    static juce::String frequencyText (double frequency);

    /** The least a move must be to be said. */
    static constexpr float smallestDb = 0.5f;
};

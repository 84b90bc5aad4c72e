#pragma once

#include "analysis/SpectrumBands.h"

#include <juce_core/juce_core.h>

#include <tuple>

/** What the spectrum view draws: the mix and reference curves with the gains at which each
    side is heard, their legend texts and a hint for when neither curve exists. */
struct SpectrumViewData
{
    bool hasMix = false;
    bool hasRef = false;
    SpectrumBands mixBands {};
    SpectrumBands refBands {};
    /** Added to every mix band before drawing, dB. */
    float mixOffsetDb = 0.0f;
    /** Added to every reference band before drawing, dB. */
    float refOffsetDb = 0.0f;
    juce::String mixLabel { "MEZCLA" };
    juce::String refLabel { "REFERENCIA (volumen igualado)" };
    /** Shown when neither curve is present; a default message when empty. */
    juce::String hintText;

    bool operator== (const SpectrumViewData& other) const
    {
        return std::tie (hasMix, hasRef, mixBands, refBands, mixOffsetDb, refOffsetDb, mixLabel, refLabel, hintText)
            == std::tie (other.hasMix, other.hasRef, other.mixBands, other.refBands, other.mixOffsetDb,
                         other.refOffsetDb, other.mixLabel, other.refLabel, other.hintText);
    }
};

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

    /** The tonal match's correction for side A's mix at its amount, drawn over the difference
        bars; heard or only shown. With several references, how far the lowest and highest
        of them lie from the curve in each band. */
    bool hasMatchCurve = false;
    bool matchCurveHeard = false;
    SpectrumBands matchCurveDb {};
    juce::String matchCurveLabel;
    bool hasMatchSpread = false;
    SpectrumBands matchSpreadLowDb {}, matchSpreadHighDb {};

    bool operator== (const SpectrumViewData& other) const
    {
        return std::tie (hasMix, hasRef, mixBands, refBands, mixOffsetDb, refOffsetDb, mixLabel, refLabel, hintText,
                         hasMatchCurve, matchCurveHeard, matchCurveDb, matchCurveLabel, hasMatchSpread,
                         matchSpreadLowDb, matchSpreadHighDb)
            == std::tie (other.hasMix, other.hasRef, other.mixBands, other.refBands, other.mixOffsetDb,
                         other.refOffsetDb, other.mixLabel, other.refLabel, other.hintText, other.hasMatchCurve,
                         other.matchCurveHeard, other.matchCurveDb, other.matchCurveLabel, other.hasMatchSpread,
                         other.matchSpreadLowDb, other.matchSpreadHighDb);
    }
};

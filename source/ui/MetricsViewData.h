#pragma once

#include <juce_core/juce_core.h>

#include <tuple>

/** The figures of the metrics table: loudness, peaks, range, width and correlation of the
    mix side and the reference side, and the level match applied to the reference.

    Levels of -100 (or anything at or below -99) mean that there is no value yet.
*/
struct MetricsViewData
{
    /** At or below this a level is no value. */
    static constexpr float missing = -99.0f;

    bool hasMix = false;
    bool hasRef = false;
    float mixIntegrated = -100.0f;
    float mixShortTerm = -100.0f;
    float refIntegrated = -100.0f;
    float refShortTerm = -100.0f;
    float mixTruePeak = -100.0f;
    float refTruePeak = -100.0f;
    float mixRange = -100.0f;
    float refRange = -100.0f;
    float mixWidth = 0.0f;
    float refWidth = 0.0f;
    float mixCorrelation = 1.0f;
    float refCorrelation = 1.0f;
    /** Gain applied to the reference, dB: the match gain plus trim, or the trim alone when the match is off. */
    float matchGainDb = 0.0f;
    /** The match gain was capped so that the reference's true peak stays at 0 dBFS. */
    bool peakLimited = false;
    /** How far that cap holds the reference below the gain that would match it (trim
        included), dB; 0 when it does not. */
    float capHoldsDownDb = 0.0f;
    /** The match has a loudness to match to; false until the mix has been measured. */
    bool matchMeasured = true;
    bool matchEnabled = true;
    /** The streaming service previewed, empty when none; then the sides play at its gains:
        the mix side's (or side A's) and the reference's, matchGainDb. */
    juce::String platformName;
    /** Null listening is on: the match line shows how far below the mix what is left lies,
        the gain the version is heard at, its polarity and, for a locked version, its offset
        in samples and its clock's drift in ppm. */
    bool nullListening = false;
    bool hasNullDepth = false;
    float nullDepthDb = 0.0f;
    float nullGainDb = 0.0f;
    bool nullInverted = false;
    bool hasOffset = false;
    double offsetSamples = 0.0;
    double driftPpm = 0.0;
    float platformGainSideADb = 0.0f;
    /** The previewed service's loudness target and the true-peak ceiling its raise stops at;
        whether side A's raise waits for the mix's loudness to settle, and whether either
        side's raise stopped at the ceiling. */
    float platformTargetLufs = 0.0f;
    float platformCeilingDb = 0.0f;
    bool platformSideALearning = false;
    bool platformSideAHeld = false;
    bool platformRefHeld = false;
    /** While the codec preview is on: the service's codec ("AAC 256", "SIN PÉRDIDA"), whether
        what it takes away is heard, and the true peak each side decoded at (missing before
        any). */
    juce::String codecLabel;
    bool codecLossless = false;
    bool codecArtefacts = false;
    float codecPeakSideADb = missing;
    float codecPeakRefDb = missing;
    juce::String mixTitle { "MIX" };
    juce::String refTitle { "REF" };
    /** The tonal match's largest moves in words, or why there are none; empty when the
        match is neither on nor shown. */
    juce::String toneLine;

    /** Every figure and text, so that the view repaints only when one of them changed. */
    auto tied() const
    {
        return std::tie (hasMix, hasRef, mixIntegrated, mixShortTerm, refIntegrated, refShortTerm, mixTruePeak,
                         refTruePeak, mixRange, refRange, mixWidth, refWidth, mixCorrelation, refCorrelation,
                         matchGainDb, peakLimited, capHoldsDownDb, matchMeasured, matchEnabled, platformName, nullListening, hasNullDepth,
                         nullDepthDb, nullGainDb, nullInverted, hasOffset, offsetSamples, driftPpm,
                         platformGainSideADb, platformTargetLufs, platformCeilingDb, platformSideALearning,
                         platformSideAHeld, platformRefHeld, codecLabel, codecLossless, codecArtefacts,
                         codecPeakSideADb, codecPeakRefDb, mixTitle, refTitle, toneLine);
    }

    bool operator== (const MetricsViewData& other) const { return tied() == other.tied(); }
    bool operator!= (const MetricsViewData& other) const { return ! operator== (other); }
};

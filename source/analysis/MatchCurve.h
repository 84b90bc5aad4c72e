#pragma once

#include "analysis/SpectrumBands.h"

#include <array>
#include <vector>

/** A song's whole-song tonal balance: its average third-octave spectrum and the integrated
    loudness it is heard at. */
struct TonalBalance
{
    SpectrumBands bands = silentSpectrumBands();
    float integratedLufs = -100.0f;

    /** Both figures exist: an average and a loudness above the absolute gate. */
    bool isMeasured() const noexcept;
};

/** The correction, band by band, that gives the mix a target's tonal balance when both are
    heard at the same loudness.

    The target is one reference or the average of several, each taken relative to its own
    integrated loudness, so that a loud master does not read as brighter in every band. The
    raw difference is smoothed across neighbouring bands (a 1-2-1 kernel over the bands that
    carry sound), limited to +-rangeDb and left at 0 dB where either side holds no sound:
    a band 60 dB under a song's loudest is noise, not balance. The amount scales it last.
    Plain data, any thread.
*/
struct MatchCurve
{
    static constexpr float rangeDb = 12.0f;

    /** How far under its loudest band a band still counts as carrying sound. */
    static constexpr float carriedRangeDb = 60.0f;

    /** The correction at the full amount, dB per band. */
    SpectrumBands gainsDb {};

    /** Both sides carry sound in the band, so it has a correction. */
    std::array<bool, numSpectrumBands> carried {};

    /** The range held the band's correction back. */
    std::array<bool, numSpectrumBands> limited {};

    /** With several references: how far the lowest and highest of them lie from their
        average in each band, dB (0 with one). */
    SpectrumBands spreadLowDb {}, spreadHighDb {};
    int numReferences = 0;

    /** The mix and at least one target were measured, so the curve means something. */
    bool valid = false;

    /** The curve from the mix to the average balance of the targets; invalid when the mix or
        every target lacks a measure. Targets without one are left out. */
    static MatchCurve between (const TonalBalance& mix, const std::vector<TonalBalance>& targets);

    /** The correction at an amount from 0 to 1. */
    SpectrumBands scaledBy (float amount) const noexcept;
};

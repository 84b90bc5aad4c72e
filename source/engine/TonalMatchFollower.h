#pragma once

#include "analysis/MatchCurve.h"
#include "engine/GraphicEqDesign.h"
#include "engine/MatchEqualiser.h"

#include <optional>
#include <vector>

/** Keeps the match curve up with the averages as they grow, and the filter that plays it.

    Each update takes the mix's balance and the targets', computes the curve, and when the
    curve moved by a change one could hear designs the filter for it and hands it to the
    equaliser, which then glides to it. The window reads the curve it keeps. Message thread
    only, like the averages it reads.
*/
class TonalMatchFollower
{
public:
    explicit TonalMatchFollower (MatchEqualiser& equaliserToFeed) : equaliser (equaliserToFeed) {}

    /** Follows the balances at the processor's rate. */
    void update (const TonalBalance& mix, const std::vector<TonalBalance>& targets, double sampleRate);

    /** The curve at the full amount, from the last update. */
    const MatchCurve& getCurve() const noexcept { return curve; }

    /** The filter handed to the equaliser for that curve. */
    const MatchEqualiser::Design& getDesign() const noexcept { return design; }

    /** The filter for a curve at a rate: the section gains that follow it and the makeup that
        keeps a mix of these band levels at its loudness. Also what the tool plays. */
    static MatchEqualiser::Design designFor (const GraphicEqDesign& eq, const MatchCurve& curve,
                                             const SpectrumBands& mixBands);

    /** A curve that moves by less than this in every band is heard as the same. */
    static constexpr float unheardChangeDb = 0.05f;

private:
    static bool isHeardAlike (const SpectrumBands& a, const SpectrumBands& b) noexcept;

    MatchEqualiser& equaliser;
    std::optional<GraphicEqDesign> eqAtRate;
    MatchCurve curve;
    SpectrumBands designedCurve {};
    MatchEqualiser::Design design;
};

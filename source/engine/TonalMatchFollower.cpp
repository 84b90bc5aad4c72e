#include "engine/TonalMatchFollower.h"

void TonalMatchFollower::update (const TonalBalance& mix, const std::vector<TonalBalance>& targets, double sampleRate)
{
    auto newCurve = MatchCurve::between (mix, targets);
    const auto rateChanged = ! eqAtRate.has_value() || eqAtRate->getSampleRate() != sampleRate;

    if (rateChanged)
        eqAtRate.emplace (sampleRate);

    const auto unchanged = ! rateChanged && newCurve.valid == curve.valid && newCurve.gainsDb == curve.gainsDb
                           && mix.bands == designedMixBands;
    curve = std::move (newCurve);

    if (unchanged)
        return;

    // Without a curve the filter glides back to flat: a reset or an emptied slot is no step.
    design = curve.valid ? designFor (*eqAtRate, curve, mix.bands) : MatchEqualiser::Design {};
    designedMixBands = mix.bands;
    equaliser.setDesign (design);
}

MatchEqualiser::Design TonalMatchFollower::designFor (const GraphicEqDesign& eq, const MatchCurve& curve,
                                                      const SpectrumBands& mixBands)
{
    MatchEqualiser::Design design;
    design.bandGainsDb = eq.gainsFollowing (curve.gainsDb);
    design.makeupDb = eq.loudnessMakeupDb (design.bandGainsDb, mixBands);
    return design;
}

#include "engine/TonalMatchFollower.h"

#include <cmath>

void TonalMatchFollower::update (const TonalBalance& mix, const std::vector<TonalBalance>& targets, double sampleRate)
{
    auto newCurve = MatchCurve::between (mix, targets);
    const auto rateChanged = ! eqAtRate.has_value() || eqAtRate->getSampleRate() != sampleRate;

    if (rateChanged)
        eqAtRate.emplace (sampleRate);

    const auto unchanged = ! rateChanged && newCurve.valid == curve.valid && isHeardAlike (newCurve.gainsDb, designedCurve);
    curve = std::move (newCurve);

    if (unchanged)
        return;

    // Without a curve the filter glides back to flat: a reset or an emptied slot is no step.
    design = curve.valid ? designFor (*eqAtRate, curve, mix.bands) : MatchEqualiser::Design {};
    designedCurve = curve.gainsDb;
    equaliser.setDesign (design);
}

bool TonalMatchFollower::isHeardAlike (const SpectrumBands& a, const SpectrumBands& b) noexcept
{
    for (size_t k = 0; k < a.size(); ++k)
        if (std::abs (a[k] - b[k]) >= unheardChangeDb)
            return false;

    return true;
}

MatchEqualiser::Design TonalMatchFollower::designFor (const GraphicEqDesign& eq, const MatchCurve& curve,
                                                      const SpectrumBands& mixBands)
{
    MatchEqualiser::Design design;
    design.bandGainsDb = eq.gainsFollowing (curve.gainsDb);
    design.makeupDb = eq.loudnessMakeupDb (design.bandGainsDb, mixBands);
    return design;
}

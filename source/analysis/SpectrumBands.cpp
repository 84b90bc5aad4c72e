/*
 * Moves a displayed spectrum one step towards its target in place, so shown carries the state from
 * call to call.
 */
#include "analysis/SpectrumBands.h"

#include <cstddef>

void smoothSpectrum (SpectrumBands& shown, const SpectrumBands& latest, bool hasLatest)
{
    constexpr float fallFraction = 0.25f;

    for (std::size_t band = 0; band < shown.size(); ++band)
    {
        const auto target = hasLatest ? latest[band] : spectrumSilenceDb;

        // Falling from -20 dB towards -60 dB, a band goes to -30, then to -37.5.
        if (target > shown[band])
            shown[band] = target;
        else
            shown[band] += (target - shown[band]) * fallFraction;
    }
}

#pragma once

#include <array>

/** Number of third-octave bands shown and analysed, 25 Hz to 20 kHz. */
inline constexpr int numSpectrumBands = 30;

/** One level in dB per third-octave band, band 0 lowest; spectrumSilenceDb means silence or no data. */
using SpectrumBands = std::array<float, numSpectrumBands>;

/** The level that stands for a silent band or missing data. */
inline constexpr float spectrumSilenceDb = -120.0f;

/** Every band at spectrumSilenceDb: no data. */
constexpr SpectrumBands silentSpectrumBands() noexcept
{
    SpectrumBands bands {};
    for (auto& band : bands)
        band = spectrumSilenceDb;
    return bands;
}

/** Nominal third-octave centre frequencies in Hz (ISO 266), one per band. */
inline constexpr std::array<double, numSpectrumBands> bandCentres {
    25.0,   31.5,   40.0,   50.0,   63.0,   80.0,   100.0,   125.0,   160.0,   200.0,
    250.0,  315.0,  400.0,  500.0,  630.0,  800.0,  1000.0,  1250.0,  1600.0,  2000.0,
    2500.0, 3150.0, 4000.0, 5000.0, 6300.0, 8000.0, 10000.0, 12500.0, 16000.0, 20000.0
};

/** Display ballistics for a live spectrum curve, applied once per refresh.

    Each band rises to a higher target at once and closes a quarter of the gap to a lower
    one. Without new data (hasLatest false) the target is spectrumSilenceDb, so the curve sinks.
*/
void smoothSpectrum (SpectrumBands& shown, const SpectrumBands& latest, bool hasLatest);

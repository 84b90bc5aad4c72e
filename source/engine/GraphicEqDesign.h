#pragma once

#include "analysis/BiquadSection.h"
#include "analysis/SpectrumBands.h"

#include <array>
#include <cstddef>
#include <vector>

/** The filter that plays a match curve: one peaking section per third-octave band, in
    cascade, minimum phase, so it adds no latency. The highest band's section is a high
    shelf: a peaking section returns to 0 dB at half the rate, and near it at 44.1 and
    48 kHz, so only a shelf holds a correction of the top octave up to the band's edge.

    Neighbouring sections overlap, so a section's gain is not its band's response. The
    gains are solved for in least squares over the band centres and the points half-way
    between them, through the sections' interaction at a prototype gain, then refined on the
    cascade's exact response a few times: the response then follows the curve, read as a
    straight line in dB over log frequency between centres, within a fraction of a dB.

    Bands whose upper edge the rate cannot hold get no section. Built for one rate; const
    once built, so any thread may use one it owns or shares read-only.
*/
class GraphicEqDesign
{
public:
    using Section = BiquadSection;

    using BandGains = std::array<float, numSpectrumBands>;

    /** The sections' width: broad enough that the cascade runs smoothly from one centre to
        the next, narrow enough to shape each third of an octave. */
    static constexpr double bandQ = 2.2;

    explicit GraphicEqDesign (double sampleRate);

    double getSampleRate() const noexcept { return sampleRate; }

    /** Whether a band has a section at this rate. */
    bool hasSection (int band) const noexcept { return bands[(std::size_t) band].active; }

    /** A band's section at a gain in dB. No allocation: for the audio thread. */
    Section sectionFor (int band, double gainDb) const noexcept;

    /** The section gains under which the cascade follows a curve. */
    BandGains gainsFollowing (const SpectrumBands& curveDb) const;

    /** The cascade's response at a frequency, dB. */
    double responseDb (const BandGains& gains, double frequency) const noexcept;

    /** The curve as the filter is to follow it between band centres: a straight line in dB
        over log frequency; flat at the end bands' values beyond them. */
    static double curveAt (const SpectrumBands& curveDb, double frequency) noexcept;

    /** The gain that keeps a mix of these average band levels at its integrated loudness
        through the cascade: the K-weighted power of each band, before and after. */
    float loudnessMakeupDb (const BandGains& gains, const SpectrumBands& mixBands) const noexcept;

    /** The frequencies at which the solve holds the response to the curve: the centres of
        the bands with sections and the points half-way between neighbours. */
    const std::vector<double>& getFitFrequencies() const noexcept { return fitFrequencies; }

private:
    struct Band
    {
        bool active = false;
        bool highShelf = false;
        double cosine = 1.0, alpha = 0.0;
    };

    using Sections = std::array<Section, numSpectrumBands>;

    double sectionResponseDb (int band, double gainDb, double frequency) const noexcept;
    Sections sectionsFor (const BandGains& gains) const noexcept;
    double cascadeResponseDb (const Sections& sections, double frequency) const noexcept;
    std::vector<double> responsesAtFitFrequencies (const BandGains& gains) const;

    double sampleRate;
    std::array<Band, numSpectrumBands> bands {};
    std::vector<double> fitFrequencies;

    /** (B'B + lambda I)^-1 B' for the interaction B at the fit frequencies, row per band. */
    std::vector<std::vector<double>> solve;
};

#include "engine/GraphicEqDesign.h"

#include "analysis/LoudnessMeter.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>

namespace
{
/** Bands centred above this share of the rate get no section, as one there would be cramped
    against half the rate; the top shelf below them holds their correction up to it. */
constexpr double highestCentreShareOfRate = 0.4;

/** The gain at which the sections' interaction is taken; their shape in dB barely changes
    with gain, and the refinement takes up the rest. */
constexpr double prototypeGainDb = 12.0;
constexpr int refinements = 4;

/** The top shelf's corner, as a share of its band's centre. */
constexpr double shelfCornerShare = 0.8;
constexpr double regularisation = 1.0e-6;

/** The largest gain a section is given, whatever the curve asks. */
constexpr double largestSectionGainDb = 30.0;

/** Inverts a symmetric positive definite matrix in place by Gauss-Jordan elimination. */
void invert (std::vector<std::vector<double>>& m)
{
    const auto n = m.size();
    std::vector<std::vector<double>> inverse (n, std::vector<double> (n, 0.0));

    for (size_t i = 0; i < n; ++i)
        inverse[i][i] = 1.0;

    for (size_t column = 0; column < n; ++column)
    {
        const auto pivot = m[column][column];

        for (size_t j = 0; j < n; ++j)
        {
            m[column][j] /= pivot;
            inverse[column][j] /= pivot;
        }

        for (size_t row = 0; row < n; ++row)
        {
            if (row == column || m[row][column] == 0.0)
                continue;

            const auto factor = m[row][column];

            for (size_t j = 0; j < n; ++j)
            {
                m[row][j] -= factor * m[column][j];
                inverse[row][j] -= factor * inverse[column][j];
            }
        }
    }

    m = std::move (inverse);
}
} // namespace

GraphicEqDesign::GraphicEqDesign (double rate)
    : sampleRate (rate)
{
    size_t highest = 0;

    for (size_t k = 0; k < bands.size(); ++k)
    {
        bands[k].active = bandCentres[k] < highestCentreShareOfRate * sampleRate;
        highest = bands[k].active ? k : highest;
    }

    bands[highest].highShelf = true;

    for (size_t k = 0; k < bands.size(); ++k)
    {
        const auto corner = bands[k].highShelf ? bandCentres[k] * shelfCornerShare : bandCentres[k];
        const auto omega = juce::MathConstants<double>::twoPi * corner / sampleRate;
        bands[k].cosine = std::cos (omega);
        bands[k].alpha = std::sin (omega) / (bands[k].highShelf ? std::sqrt (2.0) : 2.0 * bandQ);
    }

    for (size_t k = 0; k < bands.size() && bands[k].active; ++k)
    {
        if (k > 0)
            fitFrequencies.push_back (std::sqrt (bandCentres[k - 1] * bandCentres[k]));

        fitFrequencies.push_back (bandCentres[k]);
    }

    const auto numBands = bands.size();
    const auto numPoints = fitFrequencies.size();
    std::vector<std::vector<double>> interaction (numPoints, std::vector<double> (numBands, 0.0));

    for (size_t p = 0; p < numPoints; ++p)
        for (size_t k = 0; k < numBands; ++k)
            if (bands[k].active)
                interaction[p][k] = sectionResponseDb ((int) k, prototypeGainDb, fitFrequencies[p]) / prototypeGainDb;

    std::vector<std::vector<double>> normal (numBands, std::vector<double> (numBands, 0.0));

    for (size_t i = 0; i < numBands; ++i)
    {
        for (size_t j = 0; j < numBands; ++j)
            for (size_t p = 0; p < numPoints; ++p)
                normal[i][j] += interaction[p][i] * interaction[p][j];

        normal[i][i] += bands[i].active ? regularisation : 1.0;
    }

    invert (normal);
    solve.assign (numBands, std::vector<double> (numPoints, 0.0));

    for (size_t k = 0; k < numBands; ++k)
        for (size_t p = 0; p < numPoints; ++p)
            for (size_t j = 0; j < numBands; ++j)
                solve[k][p] += normal[k][j] * interaction[p][j];
}

GraphicEqDesign::Section GraphicEqDesign::sectionFor (int band, double gainDb) const noexcept
{
    const auto& b = bands[(size_t) band];
    const auto amplitude = std::pow (10.0, gainDb / 40.0);

    if (b.highShelf)
    {
        const auto up = amplitude + 1.0, down = amplitude - 1.0, slope = 2.0 * std::sqrt (amplitude) * b.alpha;
        const auto a0 = up - down * b.cosine + slope;
        return { amplitude * (up + down * b.cosine + slope) / a0, -2.0 * amplitude * (down + up * b.cosine) / a0,
                 amplitude * (up + down * b.cosine - slope) / a0, 2.0 * (down - up * b.cosine) / a0,
                 (up - down * b.cosine - slope) / a0 };
    }

    const auto a0 = 1.0 + b.alpha / amplitude;
    const auto middle = -2.0 * b.cosine / a0;
    return { (1.0 + b.alpha * amplitude) / a0, middle, (1.0 - b.alpha * amplitude) / a0, middle,
             (1.0 - b.alpha / amplitude) / a0 };
}

double GraphicEqDesign::sectionResponseDb (int band, double gainDb, double frequency) const noexcept
{
    const auto omega = juce::MathConstants<double>::twoPi * frequency / sampleRate;
    return 10.0 * std::log10 (sectionFor (band, gainDb).powerGainAt (std::cos (omega), std::cos (2.0 * omega)));
}

GraphicEqDesign::Sections GraphicEqDesign::sectionsFor (const BandGains& gains) const noexcept
{
    Sections sections {};

    for (size_t k = 0; k < bands.size(); ++k)
        if (bands[k].active)
            sections[k] = sectionFor ((int) k, gains[k]);

    return sections;
}

double GraphicEqDesign::cascadeResponseDb (const Sections& sections, double frequency) const noexcept
{
    const auto omega = juce::MathConstants<double>::twoPi * frequency / sampleRate;
    const auto cosine = std::cos (omega), cosineOfTwice = std::cos (2.0 * omega);
    auto power = 1.0;

    for (size_t k = 0; k < bands.size(); ++k)
        if (bands[k].active)
            power *= sections[k].powerGainAt (cosine, cosineOfTwice);

    return 10.0 * std::log10 (power);
}

double GraphicEqDesign::responseDb (const BandGains& gains, double frequency) const noexcept
{
    return cascadeResponseDb (sectionsFor (gains), frequency);
}

std::vector<double> GraphicEqDesign::responsesAtFitFrequencies (const BandGains& gains) const
{
    const auto sections = sectionsFor (gains);
    std::vector<double> responses;
    responses.reserve (fitFrequencies.size());

    for (const auto frequency : fitFrequencies)
        responses.push_back (cascadeResponseDb (sections, frequency));

    return responses;
}

GraphicEqDesign::BandGains GraphicEqDesign::gainsFollowing (const SpectrumBands& curveDb) const
{
    std::vector<double> targets;

    for (const auto frequency : fitFrequencies)
        targets.push_back (curveAt (curveDb, frequency));

    std::array<double, numSpectrumBands> gains {};
    BandGains rounded {};
    auto misses = targets;

    for (int pass = 0; pass <= refinements; ++pass)
    {
        for (size_t k = 0; k < gains.size(); ++k)
        {
            for (size_t p = 0; p < misses.size(); ++p)
                gains[k] += solve[k][p] * misses[p];

            gains[k] = std::clamp (gains[k], -largestSectionGainDb, largestSectionGainDb);
            rounded[k] = bands[k].active ? (float) gains[k] : 0.0f;
        }

        const auto responses = responsesAtFitFrequencies (rounded);

        for (size_t p = 0; p < misses.size(); ++p)
            misses[p] = targets[p] - responses[p];
    }

    return rounded;
}

double GraphicEqDesign::curveAt (const SpectrumBands& curveDb, double frequency) noexcept
{
    if (frequency <= bandCentres.front())
        return curveDb.front();

    for (size_t k = 1; k < bandCentres.size(); ++k)
    {
        if (frequency <= bandCentres[k])
        {
            const auto t = std::log (frequency / bandCentres[k - 1]) / std::log (bandCentres[k] / bandCentres[k - 1]);
            return curveDb[k - 1] + t * (curveDb[k] - curveDb[k - 1]);
        }
    }

    return curveDb.back();
}

float GraphicEqDesign::loudnessMakeupDb (const BandGains& gains, const SpectrumBands& mixBands) const noexcept
{
    // Each band's share of the K-weighted power, and that share through the cascade averaged
    // over the band, where a steep curve changes within it.
    constexpr int pointsPerBand = 5;
    const auto sections = sectionsFor (gains);
    auto before = 0.0, after = 0.0;

    for (size_t k = 0; k < mixBands.size(); ++k)
    {
        if (mixBands[k] <= spectrumSilenceDb)
            continue;

        const auto weighted = std::pow (10.0, mixBands[k] / 10.0) * LoudnessMeter::weightingPowerAt (bandCentres[k], sampleRate);
        auto through = 0.0;

        for (int i = 0; i < pointsPerBand; ++i)
        {
            const auto frequency = bandCentres[k] * std::pow (2.0, (i - pointsPerBand / 2) / (3.0 * pointsPerBand));
            through += std::pow (10.0, cascadeResponseDb (sections, frequency) / 10.0) / pointsPerBand;
        }

        before += weighted;
        after += weighted * through;
    }

    return before > 0.0 && after > 0.0 ? (float) (-10.0 * std::log10 (after / before)) : 0.0f;
}

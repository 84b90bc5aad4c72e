#include "analysis/VersionDrift.h"

#include "analysis/CorrelationPeak.h"
#include "analysis/FractionalDelay.h"
#include "analysis/SumOfProducts.h"

#include <cmath>

namespace
{
/** A point this many samples off the line through the others is a window the search misread. */
constexpr double farthestPoint = 1.0;

// Needs at least one point, as n divides the means; fit sees to that.
VersionDrift::Line leastSquares (const std::vector<VersionDrift::Point>& points)
{
    const auto n = (double) points.size();
    auto meanAt = 0.0, meanOffset = 0.0;

    for (const auto& p : points)
    {
        meanAt += p.at / n;
        meanOffset += p.offset / n;
    }

    auto sxx = 0.0, sxy = 0.0;
    for (const auto& p : points)
    {
        sxx += (p.at - meanAt) * (p.at - meanAt);
        sxy += (p.at - meanAt) * (p.offset - meanOffset);
    }

    // What the measure cannot tell from a whole sample plays the samples themselves.
    const auto steady = [] (double offset)
    { return std::abs (offset - std::round (offset)) < 2.0e-4 ? std::round (offset) : offset; };

    // Two points lie exactly on their line and would make n - 2 zero below, so they can prove no
    // drift; sxx is zero when all points share one place.
    if (points.size() < 3 || sxx <= 0.0)
        return { steady (meanOffset), 0.0 };

    const auto slope = sxy / sxx;
    auto residuals = 0.0;
    for (const auto& p : points)
        residuals += juce::square (p.offset - meanOffset - slope * (p.at - meanAt));

    const auto standardError = std::sqrt (residuals / (n - 2.0) / sxx);
    // A slope of 1e-4 with a standard error of 2e-5 counts, being above 6e-5; with an error of
    // 5e-5 it does not.
    const auto drifts = std::abs (slope) <= VersionDrift::largestDrift && std::abs (slope) > 3.0 * standardError;

    if (! drifts)
        return { steady (meanOffset), 0.0 };

    // Takes the line from the middle of the points back to timeline sample 0: a mean offset of 100
    // at sample 480000 with a slope of 1e-4 gives 100 - 48 = 52.
    return { meanOffset - slope * meanAt, slope };
}
} // namespace

std::vector<VersionDrift::Point> VersionDrift::measure (const std::vector<float>& mix, juce::int64 first,
                                                        const VersionOffset::Song& song, double sampleRate,
                                                        const Line& line, int range)
{
    const auto window = (size_t) std::lround (windowSeconds * sampleRate);
    const auto margin = (size_t) (range + CorrelationPeak::reach);
    const float* const channels[] { song.left, song.right };
    const FractionalDelay delay;
    std::vector<float> span (window + 2 * margin);
    std::vector<Point> points;

    for (size_t start = 0; start + window <= mix.size(); start += window)
    {
        const auto windowStart = (double) first + (double) start;

        for (size_t q = 0; q < span.size(); ++q)
        {
            const auto place = line.placeAt (windowStart + (double) q - (double) margin);
            const auto whole = std::floor (place);
            float frame[2];
            delay.read (channels, 2, song.length, (juce::int64) whole, place - whole, frame);
            span[q] = 0.5f * (frame[0] + frame[1]);
        }

        const auto* heard = mix.data() + start;
        const auto products = CorrelationPeak::products (heard, window, span);
        const auto centre = CorrelationPeak::largest (products, (size_t) CorrelationPeak::reach,
                                                      (size_t) CorrelationPeak::reach + 2 * (size_t) range);
        const auto peak = CorrelationPeak::refine (products, CorrelationPeak::energies (window, span), centre);
        const auto energy = sumOfSquares (heard, window) * peak.energy;
        const auto correlation = energy > 1.0e-18 ? std::abs (peak.product) / std::sqrt (energy) : 0.0;
        const auto shift = (double) centre - (double) margin + peak.place;

        if (correlation < VersionOffset::minimumCorrelation || std::abs (shift) >= (double) range)
            continue;

        const auto middle = windowStart + 0.5 * (double) window;
        points.push_back ({ middle, line.placeAt (middle) + shift - middle });
    }

    return points;
}

std::optional<VersionDrift::Line> VersionDrift::fit (const std::vector<Point>& points)
{
    if (points.empty())
        return std::nullopt;

    const auto first = leastSquares (points);
    std::vector<Point> near;

    for (const auto& p : points)
        if (std::abs (p.offset - (first.placeAt (p.at) - p.at)) <= farthestPoint)
            near.push_back (p);

    if (near.empty() || near.size() == points.size())
        return first;

    return leastSquares (near);
}

VersionDrift::Followed VersionDrift::follow (const std::vector<float>& mix, juce::int64 first,
                                             const VersionOffset::Song& song, double sampleRate, const Line& found)
{
    // The search places the stretch as a whole, so its ends may lie half the stretch's drift away.
    const auto wideRange = (int) std::ceil (largestDrift * 0.5 * (double) mix.size()) + narrowRange;
    Followed followed { found, {} };

    for (const auto range : { wideRange, narrowRange })
    {
        auto points = measure (mix, first, song, sampleRate, followed.line, range);

        // A pass without points leaves what came before: the line given, or the wide pass's
        // result.
        if (const auto fitted = fit (points))
            followed = { *fitted, std::move (points) };
    }

    return followed;
}

VersionDrift::Followed VersionDrift::extend (Followed followed, const std::vector<float>& mix, juce::int64 first,
                                             const VersionOffset::Song& song, double sampleRate)
{
    auto& points = followed.points;

    for (const auto& point : measure (mix, first, song, sampleRate, followed.line, narrowRange))
        points.push_back (point);

    // New points go to the back, so the oldest fall out: of 3605 the first five go.
    if (points.size() > mostPoints)
        points.erase (points.begin(), points.end() - (std::ptrdiff_t) mostPoints);

    if (const auto fitted = fit (points))
        followed.line = *fitted;

    return followed;
}

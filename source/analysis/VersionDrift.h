#pragma once

#include "analysis/VersionOffset.h"

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

/** Follows a version whose clock runs a little fast or slow against the mix's (an analog
    master, a bounce at a slightly wrong rate): it places the version to a fraction of a
    sample in windows of a second of the mix, read where a line puts it, and fits a line
    through those places.

    A version 100 ppm off drifts 4.8 samples a second at 48 kHz and 24 ms over four minutes,
    so one offset nulls it only for a moment. Each window is read along the line already
    known, so a drift found once no longer smears the next measure. Plain C++: any thread
    but the audio thread; a window costs a few milliseconds.
*/
class VersionDrift
{
public:
    /** Where a version lies: at mix (timeline) sample t it plays its own sample
        t + offset + drift * t. */
    struct Line
    {
        double offset = 0.0;
        double drift = 0.0;

        double placeAt (double t) const noexcept { return t + offset + drift * t; }
    };

    /** Where the version was found against the middle of one window: the mix's sample and
        the version's place minus it. */
    struct Point
    {
        double at = 0.0;
        double offset = 0.0;
    };

    static constexpr double windowSeconds = 1.0;

    /** Faster or slower than this the version is no drifting copy of the mix. */
    static constexpr double largestDrift = 2.0e-4;

    /** The places of the version in each whole window of a stretch of the mix whose first
        sample is timeline sample first, searched within range samples of the line. A window
        whose match is too weak (silence, a part the versions do not share) gives no point. */
    static std::vector<Point> measure (const std::vector<float>& mix, juce::int64 first, const VersionOffset::Song& song,
                                       double sampleRate, const Line& line, int range);

    /** The least-squares line through the points. The drift counts only when the points tell
        it from none (three standard errors) and it lies within largestDrift; a line with no
        drift through them otherwise, at the whole sample when it lies within 2e-4 of one.
        Nothing without a point. */
    static std::optional<Line> fit (const std::vector<Point>& points);

    struct Followed
    {
        Line line;

        /** The places the line was fitted through. */
        std::vector<Point> points;
    };

    /** A line found by the offset search, followed along a stretch of the mix: measured
        widely once (the drift may have smeared the search by many samples), and again along
        the line that gave. */
    static Followed follow (const std::vector<float>& mix, juce::int64 first, const VersionOffset::Song& song,
                            double sampleRate, const Line& found);

    /** A line followed further: the windows of another stretch of the mix measured along it
        (within narrowRange), and the line fitted again through every point, the newest
        mostPoints at most. */
    static Followed extend (Followed followed, const std::vector<float>& mix, juce::int64 first,
                            const VersionOffset::Song& song, double sampleRate);

    /** How far from the line a window is searched when following a line already measured. */
    static constexpr int narrowRange = 4;

    /** An hour of windows: the line through them stays the song's. */
    static constexpr size_t mostPoints = 3600;
};

#pragma once

#include "analysis/SpectrumBands.h"

#include <vector>

/** Finds the stretch of a reference whose third-octave spectra, frame by frame, best
    match a block of recent mix frames.

    Both blocks are compared with their own mean level removed (after a -90 dB floor), so
    an overall level difference does not count: what counts is the tonal balance and how the
    level moves from frame to frame. A brute-force scan over every offset, with prefix sums
    for each stretch's mean.
*/
class SectionAlignment
{
public:
    struct Match
    {
        int offset = 0;         ///< first reference frame of the best stretch
        double bestScore = 0.0; ///< mean squared difference at that offset
        double meanScore = 0.0; ///< mean of the scores over every offset
    };

    /** Scans referenceFrames (frameCount frames of 30 levels) for mixFrames (mixFrameCount
        frames of 30 levels, oldest first). Requires frameCount >= mixFrameCount >= 1.
        Among equal scores the earliest offset wins. */
    static Match findBestStretch (const float* referenceFrames, int frameCount, const float* mixFrames,
                                  int mixFrameCount);

    /** How clearly the best stretch stands out from the others. */
    enum class Confidence
    {
        high,
        medium,
        low
    };

    /** The confidence from the ratio of the best score to the mean score. */
    static Confidence confidenceOf (const Match& match);

    /** What a search for the mix's section in the B reference came to. */
    struct Outcome
    {
        enum class Kind
        {
            noReference,       ///< no reference in B, or one of only a few seconds
            mixTooShort,       ///< the mix has not played long enough, or was mostly silent
            referenceTooShort, ///< the reference is shorter than the stretch of mix
            jumped             ///< the reference was moved to the end of the best stretch
        };

        Kind kind = Kind::noReference;
        double seconds = 0.0;                  ///< where it jumped to
        Confidence confidence = Confidence::low; ///< of the jump
    };

    /** Levels below this floor are raised to it before comparing, in dB. */
    static constexpr float floorDb = -90.0f;
};

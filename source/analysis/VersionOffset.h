#pragma once

#include <vector>

/** Finds where a stretch of the mix lies in another version of the same song, to a fraction
    of a sample, by cross-correlation.

    The mix is mono, the reference stereo (taken as the mean of its channels), at one rate. A
    coarse search over every lag runs on both decimated (block means down to about 3 kHz),
    the reference read a transform's length at a time so that memory does not grow with the
    song, and each lag normalised by the energy of the stretches it compares; a fine search at the full rate around the coarse peak picks the sample; and
    the correlation read between its lags (CorrelationPeak) is maximised to find the
    fraction, which a version at another rate needs to null. Normalised correlation ignores
    a level difference; an EQ, a lossy encode or a different master lowers the figure but
    keeps the peak where it is, and a version upside down peaks as deep below zero. Plain
    C++: call it on any thread but the audio thread; it allocates and may take a second for
    a long song.
*/
class VersionOffset
{
public:
    struct Result
    {
        enum class Kind
        {
            found,       ///< the lag is where the mix lies in the reference
            tooShort,    ///< too little sound in the mix or the reference to compare
            notAVersion, ///< the best match is too weak: the two are not versions of one song
            ambiguous    ///< the mix matches two places of the reference nearly as well: a repeat
        };

        Kind kind = Kind::tooShort;

        /** The reference sample that mix sample 0 lines up with, or the one before when it
            falls between two (see fraction); may be negative when the mix starts before the
            reference does. */
        long long lag = 0;

        /** How far past lag mix sample 0 falls, 0 to 1. */
        double fraction = 0.0;

        /** The reference is the mix upside down. */
        bool inverted = false;

        /** The size of the normalised correlation at the lag, 0 to 1. */
        double correlation = 0.0;
    };

    /** Below this correlation the two are not taken for versions of one song. Unrelated
        songs score below 0.2; a version through a lossy encoder or an EQ stays above 0.7. */
    static constexpr double minimumCorrelation = 0.5;

    /** A second place whose match comes this close to the best one makes the search refuse,
        rather than lock a copied chorus to the wrong repeat. */
    static constexpr double ambiguousRatio = 0.97;

    /** The mix must hold at least this much sound, in seconds. */
    static constexpr double minimumSeconds = 2.0;

    /** A song read as the mean of its two channels, where it lies: a long song is never copied. */
    struct Song
    {
        const float* left = nullptr;
        const float* right = nullptr;
        long long length = 0;

        float operator[] (long long i) const noexcept { return 0.5f * (left[i] + right[i]); }
    };

    /** Searches every lag at which at least half of the mix overlaps the reference. */
    static Result find (const std::vector<float>& mix, const Song& reference, double sampleRate);
};

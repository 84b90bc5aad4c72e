#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

/** The gain that makes a version locked to the timeline cancel the mix best: the
    least-squares gain of the version against side A's source (before side A's own gain),
    over the last ten seconds or so of null listening. A loudness match compares two stretches' loudness; this
    compares the two signals sample by sample, which is what a null needs.

    The sums fade with a time constant of ten seconds, so the gain follows a version whose
    level differs through the song without following the music, and never pumps. A lock that
    measured its gain starts from it; otherwise the first fit comes after a quarter of a
    second, and the gain heard glides to it from where it was over another quarter. From
    then on it follows the fit within some 20 ms. Audio thread only; no allocation.
*/
class NullGainFit
{
public:
    /** Sets the time constants for the rate and forgets what was measured. */
    void prepare (double sampleRate);

    /** Forgets what was measured: a new slot or lock starts afresh. */
    void reset() noexcept;

    /** Forgets what was measured and holds gain, which the lock measured, as the fit from
        the first sample on; what is heard then refines it. */
    void startFrom (float gain) noexcept;

    /** Adds one stereo frame of side A's source and of the version, both at unity gain. */
    void add (const float* mix, const float* version) noexcept
    {
        blockProduct += (double) mix[0] * version[0] + (double) mix[1] * version[1];
        blockVersionEnergy += (double) version[0] * version[0] + (double) version[1] * version[1];
    }

    /** Folds the block's frames into the fit. Until the fit is ready the gain heard is
        startingGain, from which it then moves to the fitted one. */
    void endBlock (int numSamples, float startingGain) noexcept;

    /** A quarter of a second of the version has been measured. */
    bool isReady() const noexcept { return ready; }

    /** The gain for the next sample, moving toward the fit; negative for a version upside down. */
    float getNextGain() noexcept
    {
        if (glideRemaining > 0)
            heardGain += (fittedGain - heardGain) / (float) glideRemaining--;
        else
            heardGain += followCoefficient * (fittedGain - heardGain);

        return heardGain;
    }

    /** The fitted gain the heard one moves toward. */
    float getTargetGain() const noexcept { return fittedGain; }

private:
    /** A gain beyond ±24 dB is no version of the mix; the fit stays within it. */
    static constexpr float largestGain = 15.85f;

    double decayPerSample = 1.0;
    double product = 0.0, versionEnergy = 0.0;
    double blockProduct = 0.0, blockVersionEnergy = 0.0;
    juce::int64 samplesMeasured = 0, samplesNeeded = 1;
    bool ready = false;

    float heardGain = 1.0f, fittedGain = 1.0f, followCoefficient = 1.0f;
    int glideSamples = 1, glideRemaining = 0;
};

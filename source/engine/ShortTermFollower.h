#pragma once

/** A loudness difference that follows the music as it plays: fed once per block with the
    difference of two short-term (3 s) loudness figures, it moves toward it through a
    one-pole lag of timeConstantSeconds and never faster than maxRateDbPerSecond.

    The 3 s window already averages a bar or two; the lag keeps a drum fill or a single
    loud beat from moving the gain, and the rate limit keeps a verse-to-chorus change from
    sounding like a compressor's release. A difference that cannot be measured (silence on
    either side) holds the gain where it is. Audio thread only; no allocation.
*/
class ShortTermFollower
{
public:
    static constexpr double timeConstantSeconds = 1.0;
    static constexpr double maxRateDbPerSecond = 5.0;

    void prepare (double sampleRate) noexcept;

    /** Starts again from a gain, as when a new song takes over or the basis is chosen. */
    void startFrom (float gainDb) noexcept;

    /** Forgets the gain: the next start decides it. */
    void reset() noexcept { started = false; }

    bool hasStarted() const noexcept { return started; }

    /** Moves by one block of numSamples toward differenceDb, or holds when it is not valid;
        returns the gain in dB. */
    float follow (float differenceDb, bool valid, int numSamples) noexcept;

    float getGainDb() const noexcept { return gainDb; }

private:
    double sampleRate = 44100.0;
    float gainDb = 0.0f;
    bool started = false;
};

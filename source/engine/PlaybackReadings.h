#pragma once

#include "analysis/MixReadings.h"

#include <juce_core/juce_core.h>

/** Every figure the player publishes about one block, for the window and the tool. They
    travel together, so that a refresh never shows the gains of one block beside the play
    line of another. Levels of -100 dB stand for "no value yet".
*/
struct PlaybackReadings
{
    static constexpr float noLevelDb = MixReadings::noLevelDb;

    /** B's play position after the block, in samples at the processor's rate. */
    juce::int64 playheadSamples = 0;

    /** The seeks requested before the block that it took in, counted from the start. */
    juce::uint32 seeksTakenIn = 0;

    /** Whether the block played the reference, for the transport light. */
    bool referencePlaying = false;

    /** The block's gains: B's, the side-A slot's and the host mix's (0 dB unless a
        streaming service is previewed), and whether B's was held down by its true peak. */
    float gainDbB = 0.0f;
    float gainDbA = 0.0f;

    /** B's and the side-A slot's gains as the whole songs' loudness sets them, which the
        short-term match basis leaves to what is heard. */
    float wholeSongGainDbB = 0.0f;
    float wholeSongGainDbA = 0.0f;
    float gainDbMix = 0.0f;
    bool peakLimited = false;

    /** B's gain without the true-peak cap (ReferenceGains::getUncappedGainDbB), and whether
        the match had a loudness to match it to. */
    float uncappedGainDbB = 0.0f;
    bool matchHasTarget = false;

    /** The mix on side A went through the match curve in the block (or rang out from it). */
    bool tonalMatchHeard = false;

    /** A streaming preview holds the mix's raise until its loudness so far is steady. */
    bool previewLearning = false;

    /** The sample peak of the block's output, dBFS. */
    float outputPeakDb = noLevelDb;

    /** B's slot is locked and followed the host's timeline; or it is locked but the host gave
        no position, so it ran on its own clock. */
    bool followingTimeline = false;
    bool timelineMissing = false;

    /** While B follows the timeline: where its song lies against the timeline at the
        block's start, in samples, and how fast that moves, in ppm (its clock's drift). */
    double timelineOffsetSamples = 0.0;
    double timelineDriftPpm = 0.0;

    /** The host gave a position on its timeline with the block, so a version can be locked
        to it; never in the Standalone app. */
    bool hostGivesTimeline = false;

    /** While null listening follows a locked version: the gain fitted to cancel the mix, in
        dB, and whether it turns the version upside down; -100 before the fit is ready. */
    float nullGainDb = noLevelDb;
    bool nullGainInverted = false;

    /** How far below side A what null listening lets through lies, dB (over about 300 ms);
        0 while it is off or side A is silent. */
    float nullDepthDb = 0.0f;
    bool hasNullDepth = false;

    /** The RMS level of what null listening let through, dBFS; -100 while it is off. */
    float residualDb = noLevelDb;

    /** The play position in seconds at the processor's rate; 0 before the rate is known. */
    double playheadSecondsAt (double sampleRate) const noexcept
    {
        return sampleRate > 0.0 ? (double) playheadSamples / sampleRate : 0.0;
    }
};

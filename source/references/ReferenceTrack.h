#pragma once

#include "analysis/SpectrumBands.h"
#include "references/AudioFileFacts.h"
#include "references/LoadError.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <functional>
#include <memory>
#include <vector>

/** One reference song after decoding, conversion to the processor's rate and analysis.

    Created by load() on the loader thread and never modified afterwards, so any thread may
    read a shared track without a lock. Evicting the audio means replacing the track with
    withoutAudio(), never changing it in place.
*/
struct ReferenceTrack
{
    /** Tells one load from every other for the life of the process; withoutAudio() keeps it,
        since the copy is the same song. Compared where "the same song as before" matters: an
        address may be reused by the next load once a track is freed. */
    juce::uint64 loadId = takeNextLoadId();

    /** Full path of the source file. */
    juce::String path;

    /** File name without its extension. */
    juce::String name;

    /** What the file holds, as its stream says (its own rate, channels and depth). */
    AudioFileFacts facts;

    /** The conditioned song: 2 channels at sampleRate, a file of more channels folded by the
        standard downmix; empty when the track is not resident. */
    juce::AudioBuffer<float> audio;

    /** The processor's rate the audio was converted to, in Hz (not the file's rate). */
    double sampleRate = 0.0;

    double lengthSeconds = 0.0;

    /** The file held more than maxSeconds of audio and only the start was kept. */
    bool truncated = false;

    /** The file holds less audio than its header claims (cut short or broken off): the track
        is the audio that is really there. */
    bool incomplete = false;

    /** Integrated loudness in LUFS; -100 when no block passed the gates. */
    float integratedLufs = -100.0f;

    /** The largest momentary (400 ms) loudness in LUFS; -100 when the song is silent or shorter
        than one window. */
    float maxMomentaryLufs = -100.0f;

    /** Loudness range in LU; -100 when the song is too short or quiet for a range. */
    float loudnessRange = -100.0f;

    /** Largest sample magnitude of either channel in dBFS, floor -100. */
    float samplePeakDb = -100.0f;

    /** The larger of the sample peak and the 4x oversampled peak in dBTP, floor -100. */
    float truePeakDb = -100.0f;

    /** Side energy as a share of mid plus side energy, in percent. */
    float widthPercent = 0.0f;

    /** Normalised left/right correlation, -1 to +1. */
    float correlation = 1.0f;

    /** Short-term loudness in LUFS, one value per 100 ms of the song. */
    std::vector<float> shortTermHistory;

    /** Long-term average third-octave levels in dB. */
    SpectrumBands averageSpectrum {};

    /** Waveform overview: overviewColumns pairs of (minimum, maximum). */
    std::vector<float> overview;

    /** frameCount consecutive SpectrumBands frames, one per frameHop() samples. */
    std::vector<float> spectrumFrames;

    int frameCount = 0;

    /** Decodes, converts and analyses a file for a processor running at sampleRate.

        Returns an empty pointer when the file is missing or holds no decodable audio (error then
        says which) or when shouldCancel returned true (error then stays none).
        Runs synchronously and may take seconds; shouldCancel must be cheap and thread-safe.
    */
    static std::shared_ptr<ReferenceTrack> load (const juce::File& file, double sampleRate, LoadError& error,
                                                 const std::function<bool()>& shouldCancel);

    /** A new track with every field copied except the audio, which stays empty. */
    std::shared_ptr<ReferenceTrack> withoutAudio() const;

    /** The 30 levels of the spectrum frame nearest to a time of the song, clamped to the
        first and last frame; nullptr when there is no frame. */
    const float* getFrameAt (double seconds) const;

    /** The short-term loudness of the 100 ms block at a time of the song, clamped to the
        history; -100 when there is no history. */
    float getShortTermAt (double seconds) const;

    /** A load id no track has had before. Any thread. */
    static juce::uint64 takeNextLoadId() noexcept;

    /** Longest stretch of a file that is kept, in seconds. */
    static constexpr double maxSeconds = 900.0;

    /** The lowest level a figure of the track reports, in dB. */
    static constexpr float levelFloorDb = -100.0f;

    /** Number of (minimum, maximum) columns in the waveform overview. */
    static constexpr int overviewColumns = 1200;

    /** Samples between the starts of consecutive spectrum frames: 4096 up to 48 kHz, as
        long in time at every rate. */
    int frameHop() const noexcept;
};

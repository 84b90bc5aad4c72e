#pragma once

#include "FileProblem.h"
#include "engine/StreamingPlatforms.h"
#include "references/AudioFileFacts.h"
#include "references/ReferenceTrack.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

/** Something about a measured file that the figures alone do not tell. */
struct FileWarning
{
    /** "dual-mono", "downmixed", "channels-ignored", "cut" or "incomplete". */
    juce::String code;
    juce::String message;
};

/** The outcome of analysing one file given on the command line, as the plug-in reads it. */
struct FileAnalysis
{
    /** The file argument as the user gave it. */
    juce::String file;

    /** The analysed track without its audio; null when the file could not be used. */
    std::shared_ptr<const ReferenceTrack> track;

    /** Why the file could not be used; empty on success. */
    std::optional<FileProblem> problem;

    AudioFileFacts facts;

    /** The song's length as the file gives it, in seconds: beyond the measured track's own
        when the track was cut at the longest a slot holds. */
    double lengthSeconds = 0.0;

    /** The largest momentary (400 ms) and short-term (3 s) loudness over whole windows, in
        LUFS; -100 when the file is shorter than one window or silent. */
    float maxMomentaryLufs = -100.0f;
    float maxShortTermLufs = -100.0f;

    std::vector<FileWarning> warnings;

    /** With a service asked for: the codec its usual tier delivers in, and the true peak the
        file decodes at after it (the file's own true peak for a lossless tier). */
    const StreamingPlatform* platform = nullptr;
    float postCodecTruePeakDb = -100.0f;

    /** Called now and then during an analysis with the share done so far, 0 to 1. */
    using Progress = std::function<void (double)>;

    /** Loads the file as a reference track for a processor at rate, or at the file's own
        rate when there is none, and measures what the track alone does not hold. */
    static FileAnalysis of (const juce::String& argument, std::optional<double> rate, const Progress& progress,
                            const StreamingPlatform* platform = nullptr);
};

#pragma once

#include "references/ReferenceTrack.h"

#include <juce_core/juce_core.h>

#include <memory>

/** The outcome of analysing one file given on the command line. */
struct FileAnalysis
{
    /** The file argument as the user gave it. */
    juce::String file;

    /** The analysed track without its audio; null when the load failed. */
    std::shared_ptr<const ReferenceTrack> track;

    /** Why the load failed; empty on success. */
    juce::String error;
};

/** One JSON object on one line: every figure of the track plus "ok": true, or file,
    "ok": false and the error. Levels that do not exist are null. */
juce::String toJson (const FileAnalysis& analysis);

/** A readable block of lines, one figure per line, ending in a newline. */
juce::String toTextBlock (const FileAnalysis& analysis);

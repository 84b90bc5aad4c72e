#pragma once

#include "references/AudioFileFacts.h"
#include "references/LoadError.h"

#include <juce_core/juce_core.h>

/** What the editor shows of one reference slot: a message-thread record, copied by value. */
struct ReferenceSlot
{
    /** File name without extension of the last file given to the slot. */
    juce::String name;

    /** Full path of that file, as the saved state stores it. */
    juce::String path;

    /** A track is installed, with or without its audio. */
    bool hasTrack = false;

    /** The installed track's file holds less audio than its header claims. */
    bool incomplete = false;

    /** What the installed track's file holds; empty while there is none. */
    AudioFileFacts facts;

    /** A load has been started and its result is not installed yet. */
    bool isLoading = false;

    /** Why the last load failed; none when it did not. */
    LoadError error = LoadError::none;

    /** When another file was to replace the slot's song and could not be loaded, the slot keeps
        its song, and these tell which file (its name without extension) failed and why. */
    juce::String failedReplacementName;
    LoadError failedReplacementError = LoadError::none;

    /** Whether the last load failed and no other is under way. */
    bool hasFailed() const noexcept { return error != LoadError::none && ! isLoading; }

    /** The name the slot's song goes by: its file's name with the extension, which tells
        versions of one song in different formats apart (whichever separator the path uses),
        or the name it was saved with. */
    juce::String fileName() const
    {
        return path.isNotEmpty() ? path.fromLastOccurrenceOf ("/", false, false).fromLastOccurrenceOf ("\\", false, false)
                                 : name;
    }
};

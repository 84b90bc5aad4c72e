#pragma once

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

    /** A load has been started and its result is not installed yet. */
    bool isLoading = false;

    /** Message of the last failed load, empty otherwise. */
    juce::String error;

    /** When another file was to replace the slot's song and could not be loaded, the slot keeps
        its song and this tells which file failed and why ("name: message"); empty otherwise. */
    juce::String replacementError;
};

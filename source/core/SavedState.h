#pragma once

#include "core/EditorViewState.h"
#include "engine/SlotPlaybackState.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <limits>
#include <memory>
#include <optional>

/** The block of bytes a host stores for a plug-in instance, written and read.

    The block is the framework's binary XML: the parameter tree's document, the window's view
    when it was changed, and last the element "PARLEX_REFS" with one "REF" per slot (its
    "slot", the "path" of its file, its "loopStart" and "loopEnd" in seconds and, only for a
    slot locked to the host's timeline, its "timelineOffset" in seconds, its
    "timelineDrift" when its song's clock runs off the mix's (1e-4 for 100 ppm fast), when
    its song plays inverted "timelinePolarity" = "inverted", and what the lock's search
    measured: "timelineGain", the gain that nulls the song, and "timelineMatch", the decibels
    that match its loudness to the mix's). Reading
    refuses blocks the framework's parser cannot take safely and cleans what a damaged or
    hostile document could otherwise carry into the plug-in.
*/
class SavedState
{
public:
    static constexpr int numSlots = SlotPlaybackState::numSlots;

    /** What the state keeps of one slot. */
    struct Reference
    {
        juce::String path;
        float loopStart = 0.0f;
        float loopEnd = 0.0f;
        double timelineOffset = SlotPlaybackState::unlocked;
        bool timelineInverted = false;
        double timelineDrift = 0.0;
        /** NaN when not measured. */
        double timelineGain = std::numeric_limits<double>::quiet_NaN();
        double timelineMatchDb = std::numeric_limits<double>::quiet_NaN();
    };

    /** Writes the block: the parameters, the view (only when it differs from a fresh
        window's) and the eight references, in slot order. */
    static void write (const juce::ValueTree& parameters, const EditorViewState& view,
                       const std::array<Reference, numSlots>& references, juce::MemoryBlock& destData);

    /** What a readable block restores. */
    struct Restored
    {
        /** The parameter tree's document, without the references and the view. */
        std::unique_ptr<juce::XmlElement> parameters;

        /** The view's element, or nullptr when the block has none. */
        std::unique_ptr<juce::XmlElement> view;

        /** Whether the block lists references; when it does, every slot becomes what it
            says: the slots it names get their loops, and those without a usable path an
            empty file. */
        bool hasReferences = false;
        std::array<bool, numSlots> named {};
        std::array<float, numSlots> loopStarts {};
        std::array<float, numSlots> loopEnds {};
        std::array<double, numSlots> timelineOffsets {};
        std::array<bool, numSlots> timelineInverted {};
        std::array<double, numSlots> timelineDrifts {};
        std::array<double, numSlots> timelineGains {};
        std::array<double, numSlots> timelineMatchesDb {};
        std::array<juce::File, numSlots> files;
    };

    /** The block's contents, or nothing when it holds no document that can be read safely. */
    static std::optional<Restored> read (const void* data, int sizeInBytes);
};

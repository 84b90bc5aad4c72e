#pragma once

#include "analysis/SectionAlignment.h"
#include "engine/VersionLock.h"
#include "references/LoadError.h"

#include <juce_core/juce_core.h>

#include <vector>

/** The window's own words for what the processor reports as values: failed loads, the
    section search and the blind test's score. Always Spanish, like every label on screen. */
namespace ParlexMessages
{
/** Why a file could not be loaded; empty for none. */
juce::String loadError (LoadError error);

/** The message line after a replacement failed and the slot kept its song. */
juce::String failedReplacement (const juce::String& fileName, LoadError error);

/** Where the files of one drop went. */
struct DroppedFiles
{
    /** A file loaded into a slot (0 to 7), and the name of the song it replaced, empty for none. */
    struct Load
    {
        int slot = 0;
        juce::String name, replaced;
    };

    std::vector<Load> loads;

    /** Files that found no empty slot. */
    int leftOut = 0;
};

/** The message line after files were dropped on the window. */
juce::String droppedFiles (const DroppedFiles& drop);

/** The message line after a press of "ALINEAR SECCION". */
juce::String alignment (const SectionAlignment::Outcome& outcome);

/** The message line after a search for the offset of a version of the mix. */
juce::String timelineLock (const VersionLock::Outcome& outcome);

/** The message line after the user moved a locked slot's offset by hand. */
juce::String timelineNudged (double offsetSeconds, double sampleRate);

/** The message line while that search runs. */
juce::String timelineLockSearching();

/** The message line while the host plays a locked slot without giving a position. */
juce::String timelineMissing();

/** The message line of the Standalone app while no audio device is open. */
juce::String noAudioDevice();

/** The message line while null listening plays a B slot not locked to the timeline. */
juce::String nullNeedsLock();

/** The message line of the Standalone app while B is chosen with HOST SYNC on: there is no
    host transport to start it. */
juce::String hostSyncInStandalone();

/** The message line the first time B plays with the host under HOST SYNC, unlocked: it
    follows the host's play and stop, not its position. */
juce::String hostSyncFollowsPlayAndStop();

/** The note under a locked slot's name: its offset to the timeline. */
juce::String timelineNote (double offsetSeconds);

/** The blind test's result label: the instruction before the first answer, then the score,
    the probability with three decimals and the verdict (shown from the eighth answer). */
juce::String abxResult (int correct, int trials);
} // namespace ParlexMessages

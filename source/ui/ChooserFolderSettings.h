#pragma once

#include <juce_core/juce_core.h>

/** The per-user file that remembers the folder the open-file dialog last took a song from.

    The file is `zivuvuviru/parlex-folder.txt` inside the user's application-data folder,
    beside the tips' language, and holds the folder's full path on one line. Every plug-in
    instance shares it: a dialog opens where the last one, in any instance, was left.
*/
struct ChooserFolderSettings
{
    /** The settings file inside an application-data folder; an empty File for an empty folder. */
    static juce::File settingsFileIn (const juce::File& applicationDataFolder);

    /** The stored folder when it still exists as a folder, otherwise the user's music folder. */
    static juce::File readFolder (const juce::File& settingsFile);

    /** Replaces the file with the folder's path, creating its parent first. Returns false when
        it could not be written. */
    static bool writeFolder (const juce::File& settingsFile, const juce::File& folder);
};

#pragma once

#include <juce_core/juce_core.h>

/** The per-user file that remembers the language of the hover tips.

    The file is `zivuvuviru/suite-settings.txt` inside the user's application-data folder and
    holds one line, "tooltips=es" or "tooltips=en". Every plug-in instance shares it and reads
    it only when its editor opens.
*/
struct TipLanguageSettings
{
    static constexpr int english = 0;
    static constexpr int spanish = 1;

    /** The user's application-data folder (on Linux ~/.config); may be empty when the system
        cannot name one. */
    static juce::File defaultApplicationDataFolder();

    /** The settings file inside an application-data folder; an empty File for an empty folder. */
    static juce::File settingsFileIn (const juce::File& applicationDataFolder);

    /** Spanish when the file contains "tooltips=es" in any letter case; English for anything
        else, including a missing file, an empty file or a folder of that name. */
    static int readLanguage (const juce::File& settingsFile);

    /** Replaces the whole file with the language's line, creating its folder first.
        Returns false when it could not be written. */
    static bool writeLanguage (const juce::File& settingsFile, int language);
};

/*
 * Remembers a folder as the first line of a small text file, and falls back to the user's music
 * folder when that line gives no existing directory.
 */
#include "ui/ChooserFolderSettings.h"

juce::File ChooserFolderSettings::settingsFileIn (const juce::File& applicationDataFolder)
{
    // An empty folder yields an empty file, which writeFolder refuses.
    if (applicationDataFolder == juce::File())
        return {};

    return applicationDataFolder.getChildFile ("zivuvuviru").getChildFile ("parlex-folder.txt");
}

juce::File ChooserFolderSettings::readFolder (const juce::File& settingsFile)
{
    if (settingsFile.existsAsFile())
    {
        // Trimming also drops the carriage return of a Windows line ending.
        const auto path = settingsFile.loadFileAsString().upToFirstOccurrenceOf ("\n", false, false).trim();

        if (juce::File::isAbsolutePath (path) && juce::File (path).isDirectory())
            return juce::File (path);
    }

    return juce::File::getSpecialLocation (juce::File::userMusicDirectory);
}

bool ChooserFolderSettings::writeFolder (const juce::File& settingsFile, const juce::File& folder)
{
    if (settingsFile == juce::File() || ! settingsFile.getParentDirectory().createDirectory())
        return false;

    return settingsFile.replaceWithText (folder.getFullPathName() + "\n");
}

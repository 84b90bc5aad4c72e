/*
 * Keeps the language of the hover tips in a small text file: settingsFileIn builds its path, which
 * readLanguage and writeLanguage then take.
 */
#include "ui/TipLanguageSettings.h"

juce::File TipLanguageSettings::defaultApplicationDataFolder()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory);
}

juce::File TipLanguageSettings::settingsFileIn (const juce::File& applicationDataFolder)
{
    if (applicationDataFolder == juce::File())
        return {};

    return applicationDataFolder.getChildFile ("zivuvuviru").getChildFile ("suite-settings.txt");
}

int TipLanguageSettings::readLanguage (const juce::File& settingsFile)
{
    if (! settingsFile.existsAsFile())
        return english;

    return settingsFile.loadFileAsString().containsIgnoreCase ("tooltips=es") ? spanish : english;
}

bool TipLanguageSettings::writeLanguage (const juce::File& settingsFile, int language)
{
    // createDirectory also succeeds for a folder that already exists, so this stops only when
    // there is no usable folder.
    if (settingsFile == juce::File() || ! settingsFile.getParentDirectory().createDirectory())
        return false;

    // Any value other than spanish is stored as English.
    return settingsFile.replaceWithText (language == spanish ? "tooltips=es\n" : "tooltips=en\n");
}

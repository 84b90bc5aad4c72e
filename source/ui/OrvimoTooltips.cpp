/*
 * Keeps a setter and two texts for each registered control, and pushes the text of the current
 * language through the setter on registration and again on every flip. A click on the switch
 * drives the flip, and the choice goes to the settings file the constructor read it from. The
 * setters hold references, so a registered control must still exist whenever the language changes.
 */
#include "ui/OrvimoTooltips.h"

#include "ui/OrvimoLedStackSelector.h"

OrvimoTooltips::OrvimoTooltips (juce::Component& editorToServe, const juce::File& applicationDataFolder)
    : editor (editorToServe)
    , tipWindow (&editor, tipDelayMs)
    , settingsFile (TipLanguageSettings::settingsFileIn (applicationDataFolder))
    , language (TipLanguageSettings::readLanguage (settingsFile))
{
    langSwitch.setShownLanguage (language);
    langSwitch.onClick = [this] { toggleLanguage(); };
    // The accented text needs fromUTF8, as juce::String takes a plain char pointer to be ASCII.
    add (langSwitch, "Language of these hover tips: English / Spanish",
         juce::String::fromUTF8 ("Idioma de estos textos de ayuda: inglés / español"));
}

void OrvimoTooltips::add (OrvimoLedStackSelector& control, const char* englishUtf8, const char* spanishUtf8)
{
    add (control, juce::String::fromUTF8 (englishUtf8), juce::String::fromUTF8 (spanishUtf8));
}

void OrvimoTooltips::add (juce::Slider& control, const char* englishUtf8, const char* spanishUtf8)
{
    add (control, juce::String::fromUTF8 (englishUtf8), juce::String::fromUTF8 (spanishUtf8));
}

void OrvimoTooltips::addEntry (std::function<void (const juce::String&)> setTip, const juce::String& english,
                               const juce::String& spanish)
{
    entries.push_back ({ std::move (setTip), english, spanish.isNotEmpty() ? spanish : english });
    apply (entries.back());
}

void OrvimoTooltips::apply (const Entry& entry) const
{
    entry.setTip (language == TipLanguageSettings::spanish ? entry.spanish : entry.english);
}

void OrvimoTooltips::hideTipOutsideTheEditor (juce::Point<int> pointerOnScreen)
{
    if (tipWindow.isVisible() && ! editor.getScreenBounds().contains (pointerOnScreen))
        tipWindow.hideTip();
}

void OrvimoTooltips::toggleLanguage()
{
    // A value other than spanish counts as English here and in apply, so a flip from it gives
    // Spanish.
    language = language == TipLanguageSettings::spanish ? TipLanguageSettings::english : TipLanguageSettings::spanish;

    // A file that cannot be written only means the next editor opens in the last stored language.
    TipLanguageSettings::writeLanguage (settingsFile, language);

    langSwitch.setShownLanguage (language);
    for (const auto& entry : entries)
        apply (entry);
}

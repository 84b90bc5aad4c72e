#pragma once

#include "ui/OrvimoLangSwitch.h"
#include "ui/TipLanguageSettings.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

class OrvimoLedStackSelector;

/** The hover tips of an editor in English and Spanish, and the switch that flips them.

    Owns the tip window and remembers each registered control's two texts; a click on the
    switch flips the language, stores it in the per-user settings file and re-applies every
    tip at once. The owner places getSwitch() in its layout.
*/
class OrvimoTooltips
{
public:
    /** Reads the language from the settings file inside applicationDataFolder (tests pass
        a folder of their own) and registers the switch's own tip. */
    explicit OrvimoTooltips (juce::Component& editorToServe, const juce::File& applicationDataFolder =
                                                          TipLanguageSettings::defaultApplicationDataFolder());

    /** Registers a control and gives it the tip of the current language at once; an empty
        Spanish text falls back to the English one. */
    template <typename Control>
    void add (Control& control, const juce::String& english, const juce::String& spanish)
    {
        addEntry ([&control] (const juce::String& tip) { control.setTooltip (tip); }, english, spanish);
    }

    /** The same, with the texts as UTF-8 C strings. */
    void add (OrvimoLedStackSelector& control, const char* englishUtf8, const char* spanishUtf8);
    void add (juce::Slider& control, const char* englishUtf8, const char* spanishUtf8);

    OrvimoLangSwitch& getSwitch() noexcept { return langSwitch; }

    /** 0 = English, 1 = Spanish. */
    int getLanguage() const noexcept { return language; }

    const juce::File& getSettingsFile() const noexcept { return settingsFile; }

    /** Hides a tip on show once the pointer is outside the editor. The framework's tip window
        leaves its tip up while the pointer is over another window, such as the host's, so
        the owner calls this from its timer with the pointer's screen position. */
    void hideTipOutsideTheEditor (juce::Point<int> pointerOnScreen);

    /** Whether a tip is on show. */
    bool isShowingTip() const noexcept { return tipWindow.isVisible(); }

    /** How long the pointer rests over a control before its tip shows. */
    static constexpr int tipDelayMs = 450;

private:
    struct Entry
    {
        std::function<void (const juce::String&)> setTip;
        juce::String english;
        juce::String spanish;
    };

    void addEntry (std::function<void (const juce::String&)> setTip, const juce::String& english,
                   const juce::String& spanish);
    void apply (const Entry& entry) const;
    void toggleLanguage();

    juce::Component& editor;
    juce::TooltipWindow tipWindow;
    const juce::File settingsFile;
    int language = TipLanguageSettings::english;
    OrvimoLangSwitch langSwitch { "language" };
    std::vector<Entry> entries;

    JUCE_DECLARE_NON_COPYABLE (OrvimoTooltips)
};

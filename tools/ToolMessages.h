#pragma once

#include <juce_core/juce_core.h>

/** The language the tool speaks, and the one table that translates its messages.

    The tool's own texts are written in English in the code; the plug-in's messages arrive
    in Spanish, as the plug-in shows them. Both kinds pass through here, so a user sees one
    language whatever produced the text.
*/
namespace ToolMessages
{
enum class Language
{
    english,
    spanish
};

/** Spanish when the first of LC_ALL, LC_MESSAGES and LANG that is set starts with "es";
    English otherwise. */
Language languageFromEnvironment();

/** Chooses the language of every later message; English until called. */
void setLanguage (Language language);

/** The language chosen. */
Language getLanguage();

/** A text of the tool, given in English, in the chosen language, with %1, %2, ... replaced
    by the arguments in order. */
juce::String tr (const char* english, const juce::StringArray& arguments = {});

/** A message of the plug-in, given in its Spanish, in the chosen language. Texts the table
    does not know are returned unchanged. */
juce::String fromPlugin (const juce::String& message);
} // namespace ToolMessages

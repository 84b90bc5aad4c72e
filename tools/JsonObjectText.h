#pragma once

#include <juce_core/juce_core.h>

/** Builds the text of one JSON object with its keys in the order they are added.

    Numbers are written with a fixed number of decimals and their trailing zeros dropped,
    so float measurements do not show binary noise; a value that is not finite is written
    as null, keeping the output valid JSON.
*/
class JsonObjectText
{
public:
    JsonObjectText& add (const juce::String& key, const juce::String& value);
    JsonObjectText& add (const juce::String& key, const char* value) { return add (key, juce::String (value)); }
    JsonObjectText& add (const juce::String& key, bool value);
    JsonObjectText& add (const juce::String& key, int value);
    JsonObjectText& addNumber (const juce::String& key, double value, int decimals);
    JsonObjectText& addNull (const juce::String& key);

    template <typename Container>
    JsonObjectText& addNumbers (const juce::String& key, const Container& values, int decimals)
    {
        juce::StringArray items;

        for (const auto value : values)
            items.add (formatNumber ((double) value, decimals));

        return addRaw (key, "[" + items.joinIntoString (", ") + "]");
    }

    /** Adds a value that is already JSON text: an array, an object, null. */
    JsonObjectText& addRaw (const juce::String& key, const juce::String& valueText);

    /** The object on one line. */
    juce::String toString() const;

    /** A JSON number, or null when value is not finite. */
    static juce::String formatNumber (double value, int decimals);

    /** A quoted and escaped JSON string. */
    static juce::String quote (const juce::String& text);

private:
    juce::StringArray members;
};

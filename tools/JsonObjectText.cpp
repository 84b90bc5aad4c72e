/*
 * Collects finished "key: value" texts in a list and joins them within braces on request. The
 * typed adders turn their value into JSON text and pass it to addRaw, which quotes the key and
 * returns the object for chaining.
 */
#include "JsonObjectText.h"

#include <cmath>

JsonObjectText& JsonObjectText::add (const juce::String& key, const juce::String& value)
{
    return addRaw (key, quote (value));
}

JsonObjectText& JsonObjectText::add (const juce::String& key, bool value)
{
    return addRaw (key, value ? "true" : "false");
}

JsonObjectText& JsonObjectText::add (const juce::String& key, int value)
{
    return addRaw (key, juce::String (value));
}

JsonObjectText& JsonObjectText::addNumber (const juce::String& key, double value, int decimals)
{
    return addRaw (key, formatNumber (value, decimals));
}

JsonObjectText& JsonObjectText::addNull (const juce::String& key)
{
    return addRaw (key, "null");
}

juce::String JsonObjectText::toString() const
{
    return "{" + members.joinIntoString (", ") + "}";
}

juce::String JsonObjectText::formatNumber (double value, int decimals)
{
    if (! std::isfinite (value))
        return "null";

    auto text = juce::String (value, decimals);

    // Zeros go before the point: "2.500" becomes "2.5" and "3.000" becomes "3". Without a point
    // the zeros belong to the integer, as in "100".
    if (text.containsChar ('.'))
        text = text.trimCharactersAtEnd ("0").trimCharactersAtEnd (".");

    // A tiny negative value such as -0.0001 at two decimals is trimmed to "-0".
    return text == "-0" ? juce::String ("0") : text;
}

juce::String JsonObjectText::quote (const juce::String& text)
{
    return juce::JSON::toString (juce::var (text));
}

JsonObjectText& JsonObjectText::addRaw (const juce::String& key, const juce::String& valueText)
{
    members.add (quote (key) + ": " + valueText);
    return *this;
}

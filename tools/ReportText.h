#pragma once

#include "JsonObjectText.h"

/** What the tool's reports share: the "no value" sentinel of levels, and the layout of the
    readable reports. */
namespace ReportText
{
/** A level in dB is a measurement, not the -100 sentinel for "no value yet". */
bool levelExists (float levelDb);

/** The level with three decimals, or null when it does not exist. */
void addLevel (JsonObjectText& json, const juce::String& key, float levelDb);

/** The level with two decimals and its unit, or "-" when it does not exist. */
juce::String levelText (float levelDb, const juce::String& unit);

/** The value with that many decimals (0 for a whole number), and no minus sign on a value
    that rounds to zero. */
juce::String fixed (double value, int decimals);

/** One indented "label   value" line of a readable report. */
juce::String line (const juce::String& label, const juce::String& value);
} // namespace ReportText

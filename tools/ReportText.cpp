#include "ReportText.h"

#include "ui/FormatMetric.h"

namespace ReportText
{
namespace
{
/** Levels at or below this are the "no value" sentinel (-100) rather than a measurement. */
constexpr float missingLevelDb = -99.0f;
} // namespace

bool levelExists (float levelDb)
{
    return levelDb > missingLevelDb;
}

void addLevel (JsonObjectText& json, const juce::String& key, float levelDb)
{
    if (levelExists (levelDb))
        json.addNumber (key, levelDb, 3);
    else
        json.addNull (key);
}

juce::String levelText (float levelDb, const juce::String& unit)
{
    return levelExists (levelDb) ? fixed (levelDb, 2) + " " + unit : juce::String ("-");
}

juce::String fixed (double value, int decimals)
{
    return formatMetric (value, decimals, false);
}

juce::String line (const juce::String& label, const juce::String& value)
{
    return "  " + label.paddedRight (' ', 18) + value + "\n";
}
} // namespace ReportText

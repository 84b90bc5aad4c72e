#include "ui/FormatMetric.h"

juce::String formatMetric (double value, int decimals, bool showPlus)
{
    // juce::String takes 0 decimals to mean "as many as needed".
    auto text = decimals > 0 ? juce::String (value, decimals) : juce::String (juce::roundToInt (value));

    // Judged on the text, so that whatever rounds to zero, negative zero too, is a bare zero.
    if (text.removeCharacters ("-0.").isEmpty())
        return text.trimCharactersAtStart ("-");

    return showPlus && ! text.startsWithChar ('-') ? "+" + text : text;
}

/*
 * Builds the one-line description of an audio file, leaving out the bit depth when there is none.
 */
#include "references/AudioFileFacts.h"

namespace
{
/** 44100 as "44.1", 48000 as "48", 22050 as "22.05". */
juce::String kilohertz (double rate)
{
    auto text = juce::String (rate / 1000.0, 3);

    // Trimming ends once the point is gone, so 100.000 becomes 100 and keeps its own zeros.
    while (text.containsChar ('.') && (text.endsWithChar ('0') || text.endsWithChar ('.')))
        text = text.dropLastCharacters (1);

    return text;
}
} // namespace

juce::String AudioFileFacts::describe() const
{
    juce::StringArray parts { format, kilohertz (sampleRate) + " kHz" };

    if (bitDepth.has_value())
        parts.add (juce::String (*bitDepth) + (floatingPoint ? " bit float" : " bit"));

    parts.add (juce::String (channels) + " ch");
    return parts.joinIntoString (juce::String (juce::CharPointer_UTF8 (" \xc2\xb7 ")));
}

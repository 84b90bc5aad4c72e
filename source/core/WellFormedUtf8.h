#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>

/** The length of the well-formed UTF-8 sequence at byte index of text, or 0 when none starts
    there. */
inline size_t wellFormedUtf8SequenceAt (const char* text, size_t length, size_t index)
{
    const auto* bytes = reinterpret_cast<const unsigned char*> (text) + index;
    const auto lead = bytes[0];

    if (lead < 0x80)
        return 1;

    const auto extra = (lead & 0xe0) == 0xc0 ? 1 : (lead & 0xf0) == 0xe0 ? 2 : (lead & 0xf8) == 0xf0 ? 3 : 0;

    if (extra == 0 || length - index - 1 < (size_t) extra)
        return 0;

    const juce::uint32 smallest[] { 0, 0x80, 0x800, 0x10000 };
    juce::uint32 codePoint = lead & (0x3fu >> extra);

    for (int k = 1; k <= extra; ++k)
    {
        if ((bytes[k] & 0xc0) != 0x80)
            return 0;

        codePoint = (codePoint << 6) | (bytes[k] & 0x3fu);
    }

    if (codePoint < smallest[extra] || codePoint > 0x10ffff || (codePoint >= 0xd800 && codePoint <= 0xdfff))
        return 0;

    return (size_t) extra + 1;
}

/** Whether bytes are well-formed UTF-8: no broken or overlong sequence, no surrogate, nothing
    beyond U+10FFFF. Text from outside (a saved state, a command line) must pass this before
    it becomes a juce::String: the framework's strings and XML parser read and write past
    their ends on malformed sequences, and its own check lets overlong forms through. */
inline bool isWellFormedUtf8 (const char* text, size_t length)
{
    for (size_t i = 0; i < length;)
    {
        const auto sequence = wellFormedUtf8SequenceAt (text, length, i);

        if (sequence == 0)
            return false;

        i += sequence;
    }

    return true;
}

#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>

/** Whether bytes are well-formed UTF-8: no broken or overlong sequence, no surrogate, nothing
    beyond U+10FFFF. Text from outside (a saved state, a command line) must pass this before
    it becomes a juce::String: the framework's strings and XML parser read and write past
    their ends on malformed sequences, and its own check lets overlong forms through. */
inline bool isWellFormedUtf8 (const char* text, size_t length)
{
    const auto* bytes = reinterpret_cast<const unsigned char*> (text);

    for (size_t i = 0; i < length;)
    {
        const auto lead = bytes[i];

        if (lead < 0x80)
        {
            ++i;
            continue;
        }

        const auto extra = (lead & 0xe0) == 0xc0 ? 1 : (lead & 0xf0) == 0xe0 ? 2 : (lead & 0xf8) == 0xf0 ? 3 : 0;

        if (extra == 0 || length - i - 1 < (size_t) extra)
            return false;

        const juce::uint32 smallest[] { 0, 0x80, 0x800, 0x10000 };
        juce::uint32 codePoint = lead & (0x3fu >> extra);

        for (int k = 1; k <= extra; ++k)
        {
            if ((bytes[i + (size_t) k] & 0xc0) != 0x80)
                return false;

            codePoint = (codePoint << 6) | (bytes[i + (size_t) k] & 0x3fu);
        }

        if (codePoint < smallest[extra] || codePoint > 0x10ffff || (codePoint >= 0xd800 && codePoint <= 0xdfff))
            return false;

        i += (size_t) extra + 1;
    }

    return true;
}

#pragma once

#include <juce_core/juce_core.h>

/** Whether a stream holds MPEG audio: after an optional ID3v2 tag, somewhere within its first
    64 KB, a run of consecutive frame headers that each start where the previous frame ends
    and agree on version, layer and sample rate.

    JUCE's MP3 reader accepts any data in which it can find a single frame sync word, so
    random bytes behind an .mp3 name would otherwise decode as noise. A real stream chains
    frame after frame; random data practically never does.
*/
bool hasMp3FrameChain (juce::InputStream& stream);

#pragma once

#include <juce_core/juce_core.h>

/** The length of an Ogg Vorbis stream, chained or not, found from its pages without decoding
    the audio, as libvorbisfile measures a file it can seek in: a link runs from the sample its
    first audio page starts at to the granule position of its last page, and the links add up
    at the rate of the first.

    libvorbisfile's own measuring loses the headers of every link read before a damaged one,
    so VorbisStreamReader decodes the stream front to back as a stream it cannot seek in, and
    takes the length from here. The scan ends where that decoding ends: at a link that holds
    no Vorbis stream or whose headers do not parse.
*/
class VorbisStreamLength
{
public:
    /** Reads the stream's pages from where it stands to its end. */
    explicit VorbisStreamLength (juce::InputStream& stream);

    /** The length in samples at the rate of the first link; 0 when the first link's headers
        do not parse. */
    juce::int64 samples() const noexcept { return length; }

    /** Whether pages follow the link the decoding ends at: a damaged link, or one that holds
        no Vorbis stream, cuts the file short. */
    bool endsBeforeTheLastPage() const noexcept { return cutShort; }

private:
    juce::int64 length = 0;
    bool cutShort = false;
};

#include "references/VorbisStreamLength.h"

#include <vorbis/codec.h>

#include <cmath>
#include <limits>
#include <memory>
#include <optional>

namespace
{
/** Bytes handed to libogg at a time. */
constexpr int bytesPerRead = 1 << 16;

/** Vorbis's identification, comment and setup headers. */
constexpr int headersPerStream = 3;

/** The pages of a stream in order, past any bytes that belong to no page. */
class PageReader
{
public:
    explicit PageReader (juce::InputStream& streamToRead) : stream (streamToRead) { ogg_sync_init (&sync); }
    ~PageReader() { ogg_sync_clear (&sync); }

    PageReader (const PageReader&) = delete;
    PageReader& operator= (const PageReader&) = delete;

    /** The next whole page; false at the end of the stream. */
    bool next (ogg_page& page)
    {
        for (;;)
        {
            const auto found = ogg_sync_pageout (&sync, &page);

            if (found > 0)
                return true;

            // A negative result skipped bytes to the next capture pattern; look again.
            if (found < 0)
                continue;

            auto* const buffer = ogg_sync_buffer (&sync, bytesPerRead);

            if (buffer == nullptr)
                return false;

            const auto read = stream.read (buffer, bytesPerRead);

            if (read <= 0)
                return false;

            ogg_sync_wrote (&sync, read);
        }
    }

private:
    juce::InputStream& stream;
    ogg_sync_state sync {};
};

/** One link of a chain: the headers of its Vorbis stream, the sample its first audio page
    starts at and the granule position of its last page. */
class Link
{
public:
    Link()
    {
        vorbis_info_init (&info);
        vorbis_comment_init (&comment);
        ogg_stream_init (&packets, 0);
    }

    ~Link()
    {
        ogg_stream_clear (&packets);
        vorbis_comment_clear (&comment);
        vorbis_info_clear (&info);
    }

    Link (const Link&) = delete;
    Link& operator= (const Link&) = delete;

    bool hasStream() const noexcept { return serial.has_value(); }
    bool holds (const ogg_page& page) const { return serial == ogg_page_serialno (&page); }
    bool headersRead() const noexcept { return headerCount == headersPerStream; }
    bool isBroken() const noexcept { return broken; }
    double rate() const noexcept { return (double) info.rate; }

    /** Takes the stream a beginning page starts as the link's when its first packet is a
        Vorbis identification header; other streams of the link are passed over. */
    void begin (ogg_page& page)
    {
        ogg_stream_reset_serialno (&packets, ogg_page_serialno (&page));
        ogg_stream_pagein (&packets, &page);

        ogg_packet first {};

        if (ogg_stream_packetpeek (&packets, &first) != 1 || vorbis_synthesis_idheader (&first) == 0)
            return;

        serial = ogg_page_serialno (&page);
        readPackets();
    }

    /** Reads the next page of the link's stream. */
    void read (ogg_page& page)
    {
        const auto carriesHeaders = ! headersRead();
        ogg_stream_pagein (&packets, &page);
        readPackets();

        // A page that carried headers is no audio page: its granule position places nothing.
        if (! carriesHeaders)
            placeSamples (ogg_page_granulepos (&page));
    }

    /** The samples from the first audio page's start to the last page's granule position. */
    double samples() const noexcept
    {
        return (double) juce::jmax ((ogg_int64_t) 0, lastGranule - firstSample.value_or (0));
    }

private:
    void readPackets()
    {
        ogg_packet packet {};

        for (auto result = ogg_stream_packetout (&packets, &packet); result != 0 && ! broken;
             result = ogg_stream_packetout (&packets, &packet))
        {
            // A hole among the headers leaves the stream undecodable; among the audio it is
            // a lost page, which decoding steps over.
            if (result < 0)
                broken = ! headersRead();
            else if (! headersRead())
                readHeader (packet);
            else
                countBlock (packet);
        }
    }

    void readHeader (ogg_packet& packet)
    {
        if (vorbis_synthesis_headerin (&info, &comment, &packet) != 0)
            broken = true;
        else
            ++headerCount;
    }

    /** Adds up the samples the packets before the first granule position carry: each block
        completes half of the one before it and half of itself. */
    void countBlock (ogg_packet& packet)
    {
        if (firstSample.has_value())
            return;

        const auto block = vorbis_packet_blocksize (&info, &packet);

        if (block < 0)
            return;

        if (previousBlock >= 0)
            samplesBeforeGranule += (previousBlock + block) >> 2;

        previousBlock = block;
    }

    void placeSamples (ogg_int64_t granule)
    {
        if (granule < 0)
            return;

        // A stream cut from a longer one starts at a later sample; one whose first page ends
        // before its packets add up had samples trimmed off its start. Both count from zero.
        if (! firstSample.has_value())
            firstSample = juce::jmax ((ogg_int64_t) 0, granule - samplesBeforeGranule);

        lastGranule = granule;
    }

    vorbis_info info {};
    vorbis_comment comment {};
    ogg_stream_state packets {};
    std::optional<int> serial;
    int headerCount = 0;
    bool broken = false;
    long previousBlock = -1;
    ogg_int64_t samplesBeforeGranule = 0;
    std::optional<ogg_int64_t> firstSample;
    ogg_int64_t lastGranule = -1;
};
} // namespace

VorbisStreamLength::VorbisStreamLength (juce::InputStream& stream)
{
    PageReader pages (stream);
    auto link = std::make_unique<Link>();
    auto firstRate = 0.0;
    auto total = 0.0;
    ogg_page page {};

    const auto addLink = [&]
    {
        if (firstRate <= 0.0)
            firstRate = link->rate();

        total += link->samples() * firstRate / link->rate();
    };

    auto stopped = false;

    while (! stopped && pages.next (page))
    {
        const auto beginsAStream = ogg_page_bos (&page) != 0;

        if (! link->hasStream())
        {
            // A link that starts no Vorbis stream among its first pages ends the decoding.
            if (! beginsAStream)
            {
                stopped = true;
                continue;
            }

            link->begin (page);
        }
        else if (link->holds (page))
        {
            link->read (page);
        }
        else if (beginsAStream && link->headersRead())
        {
            // The next link of a chain.
            addLink();
            link = std::make_unique<Link>();
            link->begin (page);
        }

        stopped = link->isBroken();
    }

    cutShort = stopped || ! link->headersRead();

    if (! cutShort)
        addLink();

    // A granule position near the largest 64-bit value would not round back into one.
    constexpr auto largest = (double) (std::numeric_limits<juce::int64>::max() / 2);
    length = (juce::int64) std::llround (juce::jmin (total, largest));
}

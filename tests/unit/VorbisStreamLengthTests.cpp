#include "references/AudioFileOpener.h"
#include "references/EncodedFile.h"
#include "references/ReferenceTrack.h"
#include "references/VorbisStreamLength.h"
#include "references/VorbisStreamReader.h"
#include "support/LoadErrorPrinting.h"
#include "support/TestAudioFiles.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <vorbis/vorbisfile.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace
{
juce::File fixture (const juce::String& path)
{
    return juce::File (juce::String (PARLEX_TEST_FIXTURES_DIR)).getChildFile (path);
}

/** The length libvorbisfile measures for a file it can seek in, every link at the rate of
    the first: what the reader reported before it measured from the pages itself. */
juce::int64 seekableLibvorbisfileLength (const juce::File& file)
{
    OggVorbis_File vorbis {};

    if (ov_fopen (file.getFullPathName().toRawUTF8(), &vorbis) != 0)
        return -1;

    const auto firstRate = (double) ov_info (&vorbis, 0)->rate;
    auto total = 0.0;

    for (int link = 0; link < ov_streams (&vorbis); ++link)
        total += (double) ov_pcm_total (&vorbis, link) * firstRate / (double) ov_info (&vorbis, link)->rate;

    ov_clear (&vorbis);
    return (juce::int64) std::llround (total);
}

VorbisStreamLength measure (const juce::File& file)
{
    juce::FileInputStream stream (file);
    EXPECT_TRUE (stream.openedOk()) << file.getFullPathName();
    return VorbisStreamLength (stream);
}

/** The pages of an Ogg file, each as its bytes. */
std::vector<juce::MemoryBlock> pagesOf (const juce::File& file)
{
    juce::MemoryBlock bytes;
    EXPECT_TRUE (file.loadFileAsData (bytes));

    ogg_sync_state sync {};
    ogg_sync_init (&sync);
    std::memcpy (ogg_sync_buffer (&sync, (long) bytes.getSize()), bytes.getData(), bytes.getSize());
    ogg_sync_wrote (&sync, (long) bytes.getSize());

    std::vector<juce::MemoryBlock> pages;
    ogg_page page {};

    while (ogg_sync_pageout (&sync, &page) == 1)
    {
        juce::MemoryBlock whole (page.header, (size_t) page.header_len);
        whole.append (page.body, (size_t) page.body_len);
        pages.push_back (whole);
    }

    ogg_sync_clear (&sync);
    return pages;
}

/** Writes pages of one stream as a file, numbered afresh in order with their checksums
    mended, as a stream recorded from a page onwards is. */
juce::File writePages (const juce::File& file, std::vector<juce::MemoryBlock> pages)
{
    juce::MemoryOutputStream out;

    for (size_t index = 0; index < pages.size(); ++index)
    {
        auto* header = static_cast<unsigned char*> (pages[index].getData());
        const auto headerLength = 27 + (long) header[26];
        const auto sequence = (juce::uint32) index;
        std::memcpy (header + 18, &sequence, sizeof (sequence));

        ogg_page page { header, headerLength, header + headerLength, (long) pages[index].getSize() - headerLength };
        ogg_page_checksum_set (&page);
        out.write (pages[index].getData(), pages[index].getSize());
    }

    EXPECT_TRUE (file.replaceWithData (out.getData(), out.getDataSize()));
    return file;
}

juce::int64 granuleOf (const juce::MemoryBlock& page)
{
    juce::int64 granule = 0;
    std::memcpy (&granule, static_cast<const char*> (page.getData()) + 6, sizeof (granule));
    return granule;
}

class VorbisStreamLengthTest : public ::testing::Test
{
protected:
    /** Five seconds of a 1 kHz sine at 0.25 in stereo, as the framework writes Vorbis: a
        page every second or so, each with its granule position. */
    juce::File writeVorbis (const juce::String& name) const
    {
        const auto file = files.getFolder().getChildFile (name);
        juce::AudioBuffer<float> sine (2, 5 * 44100);

        for (int k = 0; k < sine.getNumSamples(); ++k)
            for (int channel = 0; channel < 2; ++channel)
                sine.setSample (channel, k,
                                0.25f * (float) std::sin (juce::MathConstants<double>::twoPi * 1000.0 * k / 44100.0));

        auto stream = std::make_unique<juce::FileOutputStream> (file);
        juce::OggVorbisAudioFormat vorbis;
        std::unique_ptr<juce::AudioFormatWriter> writer (vorbis.createWriterFor (stream.get(), 44100.0, 2, 16, {}, 6));
        EXPECT_NE (writer, nullptr);
        stream.release();
        EXPECT_TRUE (writer->writeFromAudioSampleBuffer (sine, 0, sine.getNumSamples()));
        return file;
    }

    /** The file without the first audio pages after its headers, as a capture joined late
        is: its first audio page places its samples far from zero. */
    juce::File writeJoinedLate (const juce::String& name) const
    {
        auto pages = pagesOf (writeVorbis ("whole-" + name));
        const auto firstAudio = std::find_if (pages.begin(), pages.end(),
                                              [] (const auto& page) { return granuleOf (page) > 0; });
        if (std::distance (firstAudio, pages.end()) < 3)
        {
            ADD_FAILURE() << "too few audio pages to leave some out";
            return {};
        }

        pages.erase (firstAudio, firstAudio + 2);
        EXPECT_GT (granuleOf (*firstAudio), 44100 / 4);
        return writePages (files.getFolder().getChildFile (name), pages);
    }

    TestAudioFiles files;
};
} // namespace

TEST_F (VorbisStreamLengthTest, TheLengthFromThePagesIsWhatLibvorbisfileMeasuresAndWhatDecodes)
{
    // Whole files of one link and of several, links at another rate and channel count, a
    // real song, and a stream that starts at a sample far from zero.
    const juce::File inputs[] { fixture ("streams/stereo-then-mono.ogg"), fixture ("streams/rate-44k-then-22k.ogg"),
                                fixture ("streams/surround-5.1.ogg"), writeVorbis ("written.ogg"),
                                writeJoinedLate ("joined-late.ogg"),
                                juce::File ("/usr/share/hyperrogue/music/hr3-hell.ogg") };

    for (const auto& input : inputs)
    {
        SCOPED_TRACE (input.getFileName());
        ASSERT_TRUE (input.existsAsFile());

        const auto length = measure (input);
        EXPECT_EQ (length.samples(), seekableLibvorbisfileLength (input));
        EXPECT_FALSE (length.endsBeforeTheLastPage());

        // Decoded front to back, the stream holds exactly that many samples: the reader's
        // decoding reaches its length and finds nothing cut short.
        auto error = LoadError::none;
        auto incomplete = true;
        std::unique_ptr<juce::AudioFormatReader> reader (
            AudioFileOpener::open (input, error, incomplete, [] { return false; }));
        ASSERT_NE (reader, nullptr) << error;
        EXPECT_EQ (reader->lengthInSamples, length.samples());

        juce::AudioBuffer<float> decoded ((int) reader->numChannels, (int) reader->lengthInSamples);
        ASSERT_TRUE (reader->read (&decoded, 0, decoded.getNumSamples(), 0, true, true));
        EXPECT_EQ (AudioFileOpener::audioEndFound (*reader), reader->lengthInSamples);
        EXPECT_FALSE (incomplete);
        EXPECT_GT (decoded.getMagnitude (decoded.getNumSamples() - 4096, 2048), 0.01f) << "sound up to the end";
    }
}

TEST_F (VorbisStreamLengthTest, ALinkThatCannotBeDecodedEndsTheSongThereAndMarksItIncomplete)
{
    // A one-second sine as the first link and a second link whose headers fail half-way (a
    // file the fuzz target made): the first link plays, the file is said to be damaged, and
    // nothing libvorbis allocated for the broken link is left behind (the sanitized suite
    // reports any leak).
    const auto input = fixture ("hostile/vorbis-headers-failing-half-way.ogg");
    const auto length = measure (input);
    EXPECT_EQ (length.samples(), 44100);
    EXPECT_TRUE (length.endsBeforeTheLastPage());

    auto error = LoadError::none;
    const auto track = ReferenceTrack::load (input, 44100.0, error, [] { return false; });
    ASSERT_NE (track, nullptr) << error;
    EXPECT_TRUE (track->incomplete);
    EXPECT_EQ (track->audio.getNumSamples(), 44100);
    EXPECT_NEAR (track->integratedLufs, -12.0, 0.5);

    // The same link whole and alone is no damage.
    auto pages = pagesOf (input);
    const auto secondLink = std::find_if (pages.begin() + 1, pages.end(),
                                          [] (const auto& page) { return (static_cast<const juce::uint8*> (page.getData())[5] & 2) != 0; });
    pages.erase (secondLink, pages.end());
    const auto firstLinkAlone = measure (writePages (files.getFolder().getChildFile ("first.ogg"), pages));
    EXPECT_EQ (firstLinkAlone.samples(), 44100);
    EXPECT_FALSE (firstLinkAlone.endsBeforeTheLastPage());
}

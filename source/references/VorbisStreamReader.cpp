#include "references/VorbisStreamReader.h"

#include "references/AudioFileOpener.h"
#include "references/VorbisStreamLength.h"

#define OV_EXCLUDE_STATIC_CALLBACKS
#include <vorbis/vorbisfile.h>

#include <array>

namespace
{
/** Samples asked of libvorbisfile at a time. */
constexpr int samplesPerRead = 4096;

/** Vorbis's channel order for one to eight channels, as the framework names the channels. */
std::vector<juce::AudioChannelSet::ChannelType> vorbisChannelTypes (int numChannels)
{
    using Set = juce::AudioChannelSet;

    switch (numChannels)
    {
        case 1: return { Set::centre };
        case 2: return { Set::left, Set::right };
        case 3: return { Set::left, Set::centre, Set::right };
        case 4: return { Set::left, Set::right, Set::leftSurround, Set::rightSurround };
        case 5: return { Set::left, Set::centre, Set::right, Set::leftSurround, Set::rightSurround };
        case 6: return { Set::left, Set::centre, Set::right, Set::leftSurround, Set::rightSurround, Set::LFE };
        case 7:
            return { Set::left, Set::centre, Set::right, Set::leftSurroundSide, Set::rightSurroundSide,
                     Set::centreSurround, Set::LFE };
        case 8:
            return { Set::left, Set::centre, Set::right, Set::leftSurroundSide, Set::rightSurroundSide,
                     Set::leftSurroundRear, Set::rightSurroundRear, Set::LFE };
        default: break;
    }

    // Beyond eight channels Vorbis leaves the order to the application.
    std::vector<Set::ChannelType> discrete;

    for (int channel = 0; channel < numChannels; ++channel)
        discrete.push_back (static_cast<Set::ChannelType> (Set::discreteChannel0 + channel));

    return discrete;
}

juce::AudioChannelSet vorbisLayout (int numChannels)
{
    juce::AudioChannelSet layout;

    for (const auto type : vorbisChannelTypes (numChannels))
        layout.addChannel (type);

    return layout;
}

/** Hands libvorbisfile the file's bytes in order and nothing else: a source it cannot seek in
    is decoded link by link as it comes, where its measuring of a seekable one loses the
    headers of every link before a damaged one. */
size_t readFromStream (void* buffer, size_t size, size_t count, void* source)
{
    const auto bytes = juce::jmin (size * count, (size_t) (1 << 20));
    const auto read = static_cast<juce::InputStream*> (source)->read (buffer, (int) bytes);
    return size > 0 && read > 0 ? (size_t) read / size : 0;
}
} // namespace

struct VorbisStreamReader::Decoder
{
    ~Decoder()
    {
        if (isOpen)
            ov_clear (&file);
    }

    bool open (const EncodedFile& encoded)
    {
        source = encoded;
        input = encoded.openStream();

        if (input == nullptr)
            return false;

        const ov_callbacks callbacks { readFromStream, nullptr, nullptr, nullptr };
        isOpen = ov_open_callbacks (input.get(), &file, nullptr, 0, callbacks) == 0;
        return isOpen;
    }

    EncodedFile source;
    std::unique_ptr<juce::InputStream> input;
    OggVorbis_File file {};
    bool isOpen = false;
    std::array<const float*, 255> ordered {};
};

std::unique_ptr<VorbisStreamReader> VorbisStreamReader::open (const EncodedFile& file)
{
    auto decoder = std::make_unique<Decoder>();

    if (! decoder->open (file))
        return nullptr;

    const auto* info = ov_info (&decoder->file, 0);

    if (info == nullptr || info->channels < 1 || ! AudioFileOpener::isSaneSampleRate ((double) info->rate))
        return nullptr;

    const auto rate = (double) info->rate;
    const auto layout = vorbisLayout (info->channels);
    const auto stream = file.openStream();

    if (stream == nullptr)
        return nullptr;

    const VorbisStreamLength length (*stream);
    std::unique_ptr<VorbisStreamReader> reader (new VorbisStreamReader (std::move (decoder)));
    reader->declareShape (rate, layout, length.samples());
    reader->cutShortByDamage = length.endsBeforeTheLastPage();
    return reader;
}

VorbisStreamReader::VorbisStreamReader (std::unique_ptr<Decoder> decoderToUse)
    : StreamDecoderReader (juce::OggVorbisAudioFormat().getFormatName())
    , decoder (std::move (decoderToUse))
{
}

VorbisStreamReader::~VorbisStreamReader() = default;

bool VorbisStreamReader::decodeNext (DecodedBlock& block)
{
    auto& d = *decoder;

    for (;;)
    {
        float** pcm = nullptr;
        auto link = 0;
        const auto count = ov_read_float (&d.file, &pcm, samplesPerRead, &link);

        // A hole in the stream (a lost page) is skipped; the end or an error ends it.
        if (count == OV_HOLE)
            continue;

        if (count <= 0)
            return false;

        const auto* info = ov_info (&d.file, link);

        if (info == nullptr || info->channels < 1 || ! AudioFileOpener::isSaneSampleRate ((double) info->rate))
            return false;

        const auto types = vorbisChannelTypes (info->channels);
        const auto layout = vorbisLayout (info->channels);

        for (size_t channel = 0; channel < types.size(); ++channel)
            d.ordered[(size_t) layout.getChannelIndexForType (types[channel])] = pcm[channel];

        block.channels = d.ordered.data();
        block.layout = layout;
        block.sampleRate = (double) info->rate;
        block.numSamples = (int) count;
        return true;
    }
}

juce::int64 VorbisStreamReader::seekTo (juce::int64)
{
    // Rare (a track reads front to back): decode again from the start. libvorbisfile's own
    // seek by sample bisects the file, and on a damaged one leaves libogg's stream state
    // broken enough for the next page to be copied with a negative size.
    const auto source = decoder->source;
    decoder = std::make_unique<Decoder>();
    return decoder->open (source) ? 0 : -1;
}

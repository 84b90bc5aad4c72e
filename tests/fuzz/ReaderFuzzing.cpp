#include "ReaderFuzzing.h"

#include "references/AudioFileOpener.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace
{
/** Enough of a song to pass through every decoder's start-up and a few of its frames; more
    would only slow the target down on inputs that claim minutes of silence. */
constexpr juce::int64 maxSamplesRead = 1 << 14;
constexpr int chunkSize = 4096;

void require (bool condition, const char* what)
{
    if (condition)
        return;

    std::fprintf (stderr, "broken: %s\n", what);
    std::abort();
}

/** Reads [start, start + count) through the framework's float read, as the loader's reads
    end up; returns the sum of the channels' peaks, so that every sample is really read. The
    peaks are found by the framework's vector code: a loop over the samples here, with its
    comparisons traced for the fuzzer, took a sixth of the FFmpeg target's time. */
double readStretch (juce::AudioFormatReader& reader, juce::AudioBuffer<float>& buffer, juce::int64 start, int count)
{
    reader.read (&buffer, 0, count, start, true, true);
    double sum = 0.0;

    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
        sum += (double) buffer.getMagnitude (channel, 0, count);

    return sum;
}
} // namespace

void fuzzReaderOf (const std::uint8_t* data, std::size_t size, std::initializer_list<AudioFileKind> kinds)
{
    const auto file = EncodedFile::inMemory (data, size);

    if (std::find (kinds.begin(), kinds.end(), sniffAudio (file).kind) == kinds.end())
        return;

    auto error = LoadError::none;
    auto incomplete = false;
    const auto reader = AudioFileOpener::open (file, error, incomplete, [] { return false; });

    if (reader == nullptr)
    {
        require (error == LoadError::unsupportedFormat || error == LoadError::emptyFile, "a refusal says why");
        return;
    }

    require (reader->numChannels >= 1 && reader->numChannels <= 64, "a sane channel count");
    require (AudioFileOpener::isSaneSampleRate (reader->sampleRate), "a sane rate");
    require (reader->lengthInSamples >= 1, "at least one sample");
    require (reader->getChannelLayout().size() == (int) reader->numChannels, "a layout of every channel");

    juce::AudioBuffer<float> buffer ((int) reader->numChannels, chunkSize);
    const auto toRead = std::min (reader->lengthInSamples, maxSamplesRead);
    volatile double sum = 0.0;

    for (juce::int64 start = 0; start < toRead; start += chunkSize)
        sum = sum + readStretch (*reader, buffer, start, (int) std::min ((juce::int64) chunkSize, toRead - start));

    // Out of order, for one input in four (chosen by its size, so the fuzzer can reach both
    // sides): back to the middle of what was read, and past the end. A seek in FFmpeg's
    // reader builds the decoder again, which costs as much as the rest of the input.
    if (size % 4 == 0)
        for (const auto start : { toRead / 2, reader->lengthInSamples })
            sum = sum + readStretch (*reader, buffer, start, chunkSize);

    require (AudioFileOpener::audioEndFound (*reader) <= reader->lengthInSamples, "no audio beyond the length");
}

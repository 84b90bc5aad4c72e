#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

/** Writes 32-bit floating-point WAV files with the header other programs expect of them:
    an 18-byte "fmt " chunk (with its empty extension size) and a "fact" chunk holding the
    number of sample frames, which JUCE's own WAV writer leaves out for mono and stereo.

    The header is written first with zero sizes and completed when the writer is destroyed.
*/
class FloatWavWriter final : public juce::AudioFormatWriter
{
public:
    /** A writer on a new stream to the file, or nullptr when the file cannot be opened. */
    static std::unique_ptr<FloatWavWriter> create (const juce::File& file, double sampleRate, unsigned int channels);

    /** Takes ownership of the stream, which must be able to seek back to the header. */
    FloatWavWriter (juce::OutputStream* stream, double sampleRate, unsigned int channels);
    ~FloatWavWriter() override;

    /** The samples are floats, as for every writer that uses floating-point data. */
    bool write (const int** samplesToWrite, int numSamples) override;

private:
    void writeHeader();

    juce::int64 headerPosition = 0;
    juce::uint32 framesWritten = 0;
};

#include "FloatWavWriter.h"

namespace
{
constexpr juce::uint16 waveFormatIeeeFloat = 3;
constexpr int bytesPerSample = 4;

/** RIFF type and size words, the 18-byte fmt chunk, the fact chunk and the data chunk header. */
constexpr juce::uint32 headerBytes = 12 + (8 + 18) + (8 + 4) + 8;
} // namespace

std::unique_ptr<FloatWavWriter> FloatWavWriter::create (const juce::File& file, double sampleRate,
                                                        unsigned int channels)
{
    auto stream = std::make_unique<juce::FileOutputStream> (file);

    if (stream->failedToOpen())
        return nullptr;

    return std::make_unique<FloatWavWriter> (stream.release(), sampleRate, channels);
}

FloatWavWriter::FloatWavWriter (juce::OutputStream* stream, double rate, unsigned int channels)
    : juce::AudioFormatWriter (stream, "WAV file", rate, channels, 32)
{
    usesFloatingPointData = true;
    headerPosition = output->getPosition();
    writeHeader();
}

FloatWavWriter::~FloatWavWriter()
{
    const auto end = output->getPosition();

    if (output->setPosition (headerPosition))
    {
        writeHeader();
        output->setPosition (end);
    }

    output->flush();
}

bool FloatWavWriter::write (const int** samplesToWrite, int numSamples)
{
    for (int i = 0; i < numSamples; ++i)
    {
        for (unsigned int channel = 0; channel < numChannels; ++channel)
        {
            // The base class passes int pointers even for floating-point data, so the bits are
            // reinterpreted, not converted.
            const auto* source = reinterpret_cast<const float*> (samplesToWrite[channel]);

            if (! output->writeFloat (source != nullptr ? source[i] : 0.0f))
                return false;
        }
    }

    // Counted only once the whole block is out; a block that fails midway stays out of the header.
    framesWritten += (juce::uint32) numSamples;
    return true;
}

void FloatWavWriter::writeHeader()
{
    const auto blockAlign = (juce::uint16) (numChannels * bytesPerSample);
    const auto dataBytes = framesWritten * blockAlign;

    output->write ("RIFF", 4);
    // RIFF sizes leave out the first 8 bytes: 100 stereo frames are 800 data bytes, giving 50 +
    // 800 = 850.
    output->writeInt ((int) (headerBytes - 8 + dataBytes));
    output->write ("WAVE", 4);

    output->write ("fmt ", 4);
    output->writeInt (18);
    output->writeShort ((short) waveFormatIeeeFloat);
    output->writeShort ((short) numChannels);
    output->writeInt ((int) sampleRate);
    output->writeInt ((int) (sampleRate * blockAlign));
    output->writeShort ((short) blockAlign);
    output->writeShort ((short) bitsPerSample);
    output->writeShort (0);

    output->write ("fact", 4);
    output->writeInt (4);
    output->writeInt ((int) framesWritten);

    output->write ("data", 4);
    output->writeInt ((int) dataBytes);
}

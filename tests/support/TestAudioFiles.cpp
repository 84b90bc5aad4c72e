/*
 * Makes a folder of its own in the system's temporary directory, fills it with generated WAV files
 * and deletes it with everything inside on destruction, so a returned path is good only while the
 * object lives. The sine writer is a thin layer over the general one, which renders and writes
 * chunk by chunk.
 */
#include "support/TestAudioFiles.h"

TestAudioFiles::TestAudioFiles()
    : folder (juce::File::createTempFile ("parlex-test"))
{
    // createTempFile only picks an unused name, so the folder has to be made here.
    folder.createDirectory();
}

TestAudioFiles::~TestAudioFiles()
{
    folder.deleteRecursively();
}

juce::File TestAudioFiles::writeWav (const juce::String& fileName, double sampleRate, int numChannels,
                                     juce::int64 numSamples, const std::function<float (int, juce::int64)>& generator,
                                     int bitsPerSample) const
{
    const auto file = folder.getChildFile (fileName);
    // FileOutputStream appends to an existing file, so an old one has to go first.
    file.deleteFile();

    juce::WavAudioFormat format;
    std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (
        new juce::FileOutputStream (file), sampleRate, (unsigned int) numChannels, bitsPerSample, {}, 0));

    constexpr int chunk = 65536;
    juce::AudioBuffer<float> buffer (numChannels, chunk);

    for (juce::int64 start = 0; start < numSamples; start += chunk)
    {
        const auto n = (int) juce::jmin ((juce::int64) chunk, numSamples - start);

        // The generator runs through a whole chunk of one channel before the next, so it must
        // depend on its arguments and not on the order of calls. With 100000 samples the chunks
        // hold 65536 and 34464.
        for (int channel = 0; channel < numChannels; ++channel)
            for (int i = 0; i < n; ++i)
                buffer.setSample (channel, i, generator (channel, start + i));

        writer->writeFromAudioSampleBuffer (buffer, 0, n);
    }

    return file;
}

juce::File TestAudioFiles::writeSine (const juce::String& fileName, double sampleRate, double seconds, float amplitude,
                                      int numChannels) const
{
    const auto omega = juce::MathConstants<double>::twoPi * 1000.0 / sampleRate;

    return writeWav (fileName, sampleRate, numChannels, (juce::int64) (sampleRate * seconds),
                     [=] (int, juce::int64 i) { return amplitude * (float) std::sin (omega * (double) i); });
}

/*
 * Builds a reproducible mix that is quiet and then loud, sends it through a WAV file, and measures
 * what a block-by-block process makes of it. The quiet stretch ends on a block boundary, and both
 * functions rely on that: make changes the gain there, and play sorts whole blocks into parts by
 * their start.
 */
#include "support/LateDropMix.h"

#include "analysis/TruePeakMeter.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace
{
// The integer division rounds down to whole blocks: 576000 / 512 is 1125, so the drop starts at
// sample 576000.
const auto quietEnd = (juce::int64) (12.0 * LateDropMix::rate) / LateDropMix::blockSize * LateDropMix::blockSize;
const auto length = quietEnd + (juce::int64) (4.0 * LateDropMix::rate);
} // namespace

juce::AudioBuffer<float> LateDropMix::make (const TestAudioFiles& files)
{
    // Noise over two tones, the same on every run.
    juce::Random random (7);
    juce::AudioBuffer<float> music (2, (int) length);

    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < (int) length; ++i)
            music.setSample (channel, i,
                             (i < quietEnd ? 0.06f : 1.1f) *
                                 (0.5f * (random.nextFloat() - 0.5f) +
                                  0.3f * (float) std::sin (juce::MathConstants<double>::twoPi * (220.0 + 110.0 * channel) * i / rate)));

    const auto file = files.writeWav ("late-drop.wav", rate, 2, length,
                                      [&] (int channel, juce::int64 i) { return music.getSample (channel, (int) i); });

    juce::WavAudioFormat wav;
    // The reader takes over the released stream, and true has the stream deleted also when no
    // reader can be made.
    const std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));
    juce::AudioBuffer<float> read (2, (int) length);
    read.clear();

    // Without a reader the cleared buffer is returned, a silent mix of the full length.
    if (reader != nullptr)
        reader->read (&read, 0, (int) length, 0, true, true);

    return read;
}

LateDropMix::Peaks LateDropMix::play (const juce::AudioBuffer<float>& mix,
                                      const std::function<void (juce::AudioBuffer<float>&, juce::int64)>& process)
{
    const auto settled = quietEnd + (juce::int64) (0.02 * rate);
    TruePeakMeter quietPart, dropPart, loudPart, whole;
    auto wholePeak = 0.0f;
    float peaks[3] {};
    juce::AudioBuffer<float> block (2, blockSize);

    for (juce::int64 position = 0; position + blockSize <= mix.getNumSamples(); position += blockSize)
    {
        for (int channel = 0; channel < 2; ++channel)
            block.copyFrom (channel, 0, mix, channel, (int) position, blockSize);

        process (block, position);

        // With settled at 576960, the blocks at 576000 and 576512 both count as the drop; the
        // block at 577024 is the first of the loud part.
        const auto part = position < quietEnd ? 0 : position < settled ? 1 : 2;
        auto& meter = part == 0 ? quietPart : part == 1 ? dropPart : loudPart;
        peaks[part] = juce::jmax (peaks[part], meter.measure (block.getReadPointer (0), block.getReadPointer (1), blockSize));
        wholePeak = juce::jmax (wholePeak, whole.measure (block.getReadPointer (0), block.getReadPointer (1), blockSize));
    }

    // A part that no block fell into stays at 0, which gainToDecibels turns into its floor of -100
    // dB.
    const auto db = [] (float peak) { return juce::Decibels::gainToDecibels (peak); };
    return { db (peaks[0]), db (peaks[1]), db (peaks[2]), db (wholePeak) };
}

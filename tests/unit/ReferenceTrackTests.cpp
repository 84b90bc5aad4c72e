#include "references/AudioFileKind.h"
#include "references/AudioFileOpener.h"
#include "references/Mpg123Reader.h"
#include "references/ReferenceTrack.h"
#include "references/StereoDownmix.h"
#include "support/LoadErrorPrinting.h"
#include "support/TestAudioFiles.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#if JUCE_LINUX || JUCE_MAC
#include <sys/stat.h>
#endif

namespace
{
constexpr auto missingFile = LoadError::missingFile;
constexpr auto unsupportedFormat = LoadError::unsupportedFormat;
constexpr auto emptyFile = LoadError::emptyFile;

const auto neverCancel = [] { return false; };

/** A 1 kHz sine (unless told otherwise), one amplitude per channel, all in phase. */
juce::AudioBuffer<float> sine (const std::vector<float>& amplitudes, int numSamples, double sampleRate,
                               double frequency = 1000.0)
{
    juce::AudioBuffer<float> buffer ((int) amplitudes.size(), numSamples);

    for (int k = 0; k < numSamples; ++k)
    {
        const auto value = std::sin (juce::MathConstants<double>::twoPi * frequency * k / sampleRate);

        for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
            buffer.setSample (channel, k, (float) (amplitudes[(size_t) channel] * value));
    }

    return buffer;
}

juce::AudioBuffer<float> silence (int numChannels, int numSamples)
{
    juce::AudioBuffer<float> buffer (numChannels, numSamples);
    buffer.clear();
    return buffer;
}

bool writeAudio (juce::AudioFormat& format, const juce::File& file, const juce::AudioBuffer<float>& buffer,
                 double sampleRate, int bitsPerSample, int qualityIndex = 0)
{
    file.deleteFile();
    auto stream = std::make_unique<juce::FileOutputStream> (file);

    if (! stream->openedOk())
        return false;

    std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (
        stream.get(), sampleRate, (unsigned int) buffer.getNumChannels(), bitsPerSample, {}, qualityIndex));

    if (writer == nullptr)
        return false;

    stream.release(); // now owned by the writer
    return writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
}

juce::File writeWav (const juce::File& file, const juce::AudioBuffer<float>& buffer, double sampleRate,
                     int bitsPerSample = 24)
{
    juce::WavAudioFormat wav;
    EXPECT_TRUE (writeAudio (wav, file, buffer, sampleRate, bitsPerSample)) << file.getFullPathName();
    return file;
}

std::shared_ptr<ReferenceTrack> load (const juce::File& file, double sampleRate, LoadError& error)
{
    return ReferenceTrack::load (file, sampleRate, error, neverCancel);
}

float rmsOf (const float* samples, int numSamples)
{
    double sum = 0.0;

    for (int k = 0; k < numSamples; ++k)
        sum += (double) samples[k] * samples[k];

    return (float) std::sqrt (sum / numSamples);
}

float decibels (float linear)
{
    return 20.0f * std::log10 (linear);
}

int countRisingZeroCrossings (const float* samples, int numSamples)
{
    int count = 0;

    for (int k = 1; k < numSamples; ++k)
        if (samples[k - 1] < 0.0f && samples[k] >= 0.0f)
            ++count;

    return count;
}

/** The invariants every loaded track keeps whatever its content. */
void expectTrackInvariants (const ReferenceTrack& track, double sampleRate)
{
    EXPECT_EQ (track.audio.getNumChannels(), 2);
    EXPECT_GE (track.audio.getNumSamples(), 1);
    EXPECT_EQ (track.sampleRate, sampleRate);
    EXPECT_DOUBLE_EQ (track.lengthSeconds, track.audio.getNumSamples() / sampleRate);
    ASSERT_EQ (track.overview.size(), 2400u);

    for (size_t column = 0; column < 1200; ++column)
    {
        EXPECT_LE (track.overview[2 * column], 0.0f);
        EXPECT_GE (track.overview[2 * column + 1], 0.0f);
    }

    EXPECT_EQ (track.spectrumFrames.size(), (size_t) track.frameCount * 30);
}

/** Every sample and every figure of a track is a finite number. */
void expectAllFinite (const ReferenceTrack& track)
{
    for (int channel = 0; channel < track.audio.getNumChannels(); ++channel)
        for (int k = 0; k < track.audio.getNumSamples(); ++k)
            ASSERT_TRUE (std::isfinite (track.audio.getSample (channel, k))) << channel << ":" << k;

    for (const auto figure : { track.integratedLufs, track.loudnessRange, track.samplePeakDb, track.truePeakDb,
                               track.widthPercent, track.correlation })
        EXPECT_TRUE (std::isfinite (figure));

    for (const auto level : track.spectrumFrames)
        ASSERT_TRUE (std::isfinite (level));
}

/** Frames the analyser emits for N samples: the first at sample 8192, then one per 4096. */
int expectedFrameCount (int numSamples)
{
    return numSamples < 8192 ? 0 : (numSamples - 8192) / 4096 + 1;
}

class ReferenceTrackLoad : public ::testing::Test
{
protected:
    juce::File pathFor (const juce::String& name) const { return files.getFolder().getChildFile (name); }

    TestAudioFiles files;
};
} // namespace

TEST_F (ReferenceTrackLoad, MonoFileIsConvertedToTheProcessorRateOnBothChannels)
{
    const auto file = writeWav (pathFor ("mono.wav"), sine ({ 0.5f }, 441000, 44100.0), 44100.0);

    auto error = LoadError::none;
    const auto track = load (file, 48000.0, error);

    ASSERT_NE (track, nullptr) << error;
    EXPECT_TRUE (error == LoadError::none);
    expectTrackInvariants (*track, 48000.0);
    EXPECT_EQ (track->audio.getNumSamples(), 480000);
    EXPECT_DOUBLE_EQ (track->lengthSeconds, 10.0);
    EXPECT_FALSE (track->truncated);
    EXPECT_EQ (track->path, file.getFullPathName());
    EXPECT_EQ (track->name, "mono");
    EXPECT_EQ (std::memcmp (track->audio.getReadPointer (0), track->audio.getReadPointer (1), 480000 * sizeof (float)),
               0);
    EXPECT_FLOAT_EQ (track->correlation, 1.0f);
    EXPECT_FLOAT_EQ (track->widthPercent, 0.0f);

    // The pitch survives the conversion exactly (10 s of 1 kHz) and so does the level.
    EXPECT_NEAR (countRisingZeroCrossings (track->audio.getReadPointer (0), 480000), 10000, 1);
    EXPECT_NEAR (rmsOf (track->audio.getReadPointer (0, 24000), 432000), 0.5f / std::sqrt (2.0f), 0.002f);
    EXPECT_NEAR (track->samplePeakDb, -6.02f, 0.05f);
    EXPECT_GE (track->truePeakDb, track->samplePeakDb);

    EXPECT_EQ (track->frameCount, expectedFrameCount (480000));
    EXPECT_EQ (track->shortTermHistory.size(), 100u);
    const auto loudest = std::max_element (track->averageSpectrum.begin(), track->averageSpectrum.end());
    EXPECT_EQ (bandCentres[(size_t) (loudest - track->averageSpectrum.begin())], 1000.0);
}

TEST_F (ReferenceTrackLoad, RatesWithinHalfAHertzAreCopiedNotConverted)
{
    // A float file, so that a copy is bit-exact with what was written.
    const auto source = sine ({ 0.5f, -0.25f }, 44100, 44100.0, 997.0);
    const auto file = writeWav (pathFor ("exact.wav"), source, 44100.0, 32);

    struct Case
    {
        double processorRate;
        bool copied;
        int expectedSamples;
    };

    const Case cases[] = {
        { 44100.0, true, 44100 },  { 44100.4, true, 44100 },  { 44099.5, true, 44100 },
        { 44100.6, false, 44101 }, { 44099.4, false, 44100 },
    };

    for (const auto& c : cases)
    {
        auto error = LoadError::none;
        const auto track = load (file, c.processorRate, error);

        ASSERT_NE (track, nullptr) << c.processorRate;
        EXPECT_EQ (track->sampleRate, c.processorRate);
        EXPECT_EQ (track->audio.getNumSamples(), c.expectedSamples) << c.processorRate;

        const auto identical =
            std::memcmp (track->audio.getReadPointer (0), source.getReadPointer (0), 44100 * sizeof (float)) == 0 &&
            std::memcmp (track->audio.getReadPointer (1), source.getReadPointer (1), 44100 * sizeof (float)) == 0;
        EXPECT_EQ (identical, c.copied) << c.processorRate;
    }
}

TEST_F (ReferenceTrackLoad, AllZeroFileReportsEveryFigureAsMissing)
{
    const auto file = writeWav (pathFor ("zeros.wav"), silence (2, 3 * 48000), 48000.0, 16);

    auto error = LoadError::none;
    const auto track = load (file, 48000.0, error);

    ASSERT_NE (track, nullptr) << error;
    expectTrackInvariants (*track, 48000.0);
    EXPECT_EQ (track->samplePeakDb, -100.0f);
    EXPECT_EQ (track->truePeakDb, -100.0f);
    EXPECT_EQ (track->integratedLufs, -100.0f);
    EXPECT_EQ (track->loudnessRange, -100.0f) << "no range without short-term values";
    EXPECT_EQ (track->widthPercent, 0.0f);
    EXPECT_EQ (track->correlation, 1.0f);

    // Silent frames are kept so that frame n stays at hop n.
    EXPECT_EQ (track->frameCount, expectedFrameCount (3 * 48000));

    for (const auto level : track->spectrumFrames)
        EXPECT_EQ (level, -120.0f);

    for (const auto level : track->averageSpectrum)
        EXPECT_EQ (level, -120.0f);

    for (const auto value : track->overview)
        EXPECT_EQ (value, 0.0f);
}

TEST_F (ReferenceTrackLoad, FrameCountFollowsTheConvertedLength)
{
    struct Case
    {
        int fileSamples;
        double fileRate;
        int expectedFrames;
    };

    // 7525 samples at 44.1 kHz become 8191 at 48 kHz, one short of the first frame.
    const Case cases[] = {
        { 8191, 48000.0, 0 }, { 7525, 44100.0, 0 }, { 8192, 48000.0, 1 }, { 12287, 48000.0, 1 }, { 12288, 48000.0, 2 },
    };

    for (const auto& c : cases)
    {
        const auto file =
            writeWav (pathFor ("short.wav"), sine ({ 0.5f, 0.5f }, c.fileSamples, c.fileRate), c.fileRate);

        auto error = LoadError::none;
        const auto track = load (file, 48000.0, error);

        ASSERT_NE (track, nullptr) << c.fileSamples;
        expectTrackInvariants (*track, 48000.0);
        EXPECT_EQ (track->frameCount, c.expectedFrames) << c.fileSamples << " at " << c.fileRate;

        if (c.expectedFrames == 0)
        {
            EXPECT_EQ (track->getFrameAt (0.0), nullptr);

            for (const auto level : track->averageSpectrum)
                EXPECT_EQ (level, -120.0f);
        }
        else
        {
            EXPECT_GT (track->averageSpectrum[16], -20.0f) << "the 1 kHz band of a half-scale sine";
        }
    }
}

TEST_F (ReferenceTrackLoad, NonFiniteAndAbsurdSamplesInAFloatFileAreMadeSafeAtAnyRate)
{
    auto buffer = sine ({ 0.5f, 0.5f }, 48000, 48000.0);
    buffer.setSample (0, 100, std::numeric_limits<float>::quiet_NaN());
    buffer.setSample (1, 200, std::numeric_limits<float>::infinity());
    buffer.setSample (0, 300, -std::numeric_limits<float>::infinity());
    const auto poisoned = writeWav (pathFor ("poisoned.wav"), buffer, 48000.0, 32);

    // Finite but absurd: a rate conversion of these overflows.
    buffer.setSample (1, 400, 3.0e38f);
    buffer.setSample (0, 401, -1.0e30f);
    const auto absurd = writeWav (pathFor ("absurd.wav"), buffer, 48000.0, 32);

    for (const auto rate : { 48000.0, 44100.0 })
    {
        SCOPED_TRACE (rate);
        auto error = LoadError::none;
        const auto track = load (poisoned, rate, error);
        ASSERT_NE (track, nullptr) << error;
        expectAllFinite (*track);

        if (rate == 48000.0)
        {
            EXPECT_EQ (track->audio.getSample (0, 100), 0.0f);
            EXPECT_NEAR (track->samplePeakDb, -6.02f, 0.01f);
        }

        const auto absurdTrack = load (absurd, rate, error);
        ASSERT_NE (absurdTrack, nullptr) << error;
        expectAllFinite (*absurdTrack);
        EXPECT_LE (absurdTrack->samplePeakDb, 121.0f) << "limited to +120 dBFS";
    }
}

TEST_F (ReferenceTrackLoad, LongFileIsCappedAt900SecondsAndCancelsDuringDecode)
{
    // 8 kHz keeps a 20-minute file small: a quiet sine for 900 s, then full scale, which
    // must never reach the track.
    constexpr double rate = 8000.0;
    constexpr int keptSamples = 900 * 8000;
    const auto file = pathFor ("twenty-minutes.wav");
    {
        juce::WavAudioFormat wav;
        auto stream = std::make_unique<juce::FileOutputStream> (file);
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), rate, 1, 16, {}, 0));
        ASSERT_NE (writer, nullptr);
        stream.release();

        const auto quiet = sine ({ 0.01f }, 80000, rate);
        const auto loud = sine ({ 1.0f }, 80000, rate);

        for (int written = 0; written < 1200 * 8000; written += 80000)
            ASSERT_TRUE (writer->writeFromAudioSampleBuffer (written < keptSamples ? quiet : loud, 0, 80000));
    }

    auto error = LoadError::none;
    const auto track = load (file, rate, error);

    ASSERT_NE (track, nullptr) << error;
    EXPECT_TRUE (track->truncated);
    EXPECT_EQ (track->audio.getNumSamples(), keptSamples);
    EXPECT_DOUBLE_EQ (track->lengthSeconds, 900.0);
    EXPECT_NEAR (track->samplePeakDb, -40.0f, 0.1f);

    // Cancelling at the third check stops it a few chunks into the file, with no message.
    int calls = 0;
    error = LoadError::unsupportedFormat;
    const auto cancelled = ReferenceTrack::load (file, rate, error, [&calls] { return ++calls == 3; });

    EXPECT_EQ (cancelled, nullptr);
    EXPECT_TRUE (error == LoadError::none);
    EXPECT_EQ (calls, 3);
}

TEST_F (ReferenceTrackLoad, CancellingAtAnyCheckReturnsNothingAndStopsAtOnce)
{
    const auto file = writeWav (pathFor ("one-second.wav"), sine ({ 0.5f, 0.3f }, 44100, 44100.0), 44100.0);

    int totalChecks = 0;
    auto error = LoadError::none;
    ASSERT_NE (ReferenceTrack::load (file, 48000.0, error, [&totalChecks] { return ++totalChecks < 0; }), nullptr);

    // One check before each chunk of 16,384 samples that is decoded and converted, and more
    // while the measuring, on its own thread, catches up (as many as it takes).
    constexpr int decodingChecks = 3;
    EXPECT_GE (totalChecks, decodingChecks);

    for (int cancelAt = 1; cancelAt <= decodingChecks; ++cancelAt)
    {
        int calls = 0;
        error = LoadError::unsupportedFormat;
        const auto track = ReferenceTrack::load (file, 48000.0, error, [&] { return ++calls == cancelAt; });

        EXPECT_EQ (track, nullptr) << "cancelled at check " << cancelAt;
        EXPECT_TRUE (error == LoadError::none) << "cancelled at check " << cancelAt;
        EXPECT_EQ (calls, cancelAt) << "work went on after the cancel";
    }
}

TEST_F (ReferenceTrackLoad, WithoutAudioKeepsEveryOtherField)
{
    const auto file = writeWav (pathFor ("wide.wav"), sine ({ 0.5f, -0.2f }, 3 * 48000, 48000.0), 48000.0);

    auto error = LoadError::none;
    const auto track = load (file, 48000.0, error);
    ASSERT_NE (track, nullptr) << error;

    const auto copy = track->withoutAudio();

    ASSERT_NE (copy, nullptr);
    EXPECT_NE (copy.get(), track.get());
    EXPECT_EQ (copy->audio.getNumChannels(), 0);
    EXPECT_EQ (copy->audio.getNumSamples(), 0);
    EXPECT_EQ (copy->path, track->path);
    EXPECT_EQ (copy->name, track->name);
    EXPECT_EQ (copy->sampleRate, track->sampleRate);
    EXPECT_EQ (copy->lengthSeconds, track->lengthSeconds);
    EXPECT_EQ (copy->truncated, track->truncated);
    EXPECT_EQ (copy->integratedLufs, track->integratedLufs);
    EXPECT_EQ (copy->loudnessRange, track->loudnessRange);
    EXPECT_EQ (copy->samplePeakDb, track->samplePeakDb);
    EXPECT_EQ (copy->truePeakDb, track->truePeakDb);
    EXPECT_EQ (copy->widthPercent, track->widthPercent);
    EXPECT_EQ (copy->correlation, track->correlation);
    EXPECT_EQ (copy->shortTermHistory, track->shortTermHistory);
    EXPECT_EQ (copy->averageSpectrum, track->averageSpectrum);
    EXPECT_EQ (copy->overview, track->overview);
    EXPECT_EQ (copy->spectrumFrames, track->spectrumFrames);
    EXPECT_EQ (copy->frameCount, track->frameCount);

    // Opposite polarity at different levels: the stereo figures are far from their defaults.
    EXPECT_LT (track->correlation, -0.99f);
    EXPECT_GT (track->widthPercent, 60.0f);
}

TEST (ReferenceTrackLookup, FrameAndShortTermLookupsClampToTheirRange)
{
    // A rate of 4096 Hz makes one hop last exactly one second.
    ReferenceTrack track;
    track.sampleRate = 4096.0;
    track.frameCount = 3;

    for (int frame = 0; frame < 3; ++frame)
        for (int band = 0; band < 30; ++band)
            track.spectrumFrames.push_back ((float) (frame * 100 + band));

    track.shortTermHistory = { -30.0f, -20.0f, -10.0f };

    struct FrameCase
    {
        double seconds;
        int frame;
    };

    // Frame n is centred on hop n + 1; the switch to the next frame is half a hop earlier.
    const FrameCase frameCases[] = {
        { 0.0, 0 }, { 1.49, 0 }, { 1.5, 1 }, { 2.0, 1 }, { 2.5, 2 }, { 1.0e9, 2 }, { -5.0, 0 }, { std::nan (""), 0 },
    };

    for (const auto& c : frameCases)
    {
        const auto* frame = track.getFrameAt (c.seconds);
        ASSERT_NE (frame, nullptr) << c.seconds;
        EXPECT_EQ (frame, track.spectrumFrames.data() + c.frame * 30) << c.seconds;
    }

    struct ShortTermCase
    {
        double seconds;
        float value;
    };

    const ShortTermCase shortTermCases[] = {
        { -1.0, -30.0f }, { 0.0, -30.0f }, { 0.099, -30.0f }, { 0.1, -20.0f }, { 0.25, -10.0f }, { 1000.0, -10.0f },
    };

    for (const auto& c : shortTermCases)
        EXPECT_EQ (track.getShortTermAt (c.seconds), c.value) << c.seconds;

    const ReferenceTrack empty;
    EXPECT_EQ (empty.getFrameAt (1.0), nullptr);
    EXPECT_EQ (empty.getShortTermAt (1.0), -100.0f);

    auto noRate = track;
    noRate.sampleRate = 0.0;
    EXPECT_EQ (noRate.getFrameAt (1.0), nullptr);
}

TEST_F (ReferenceTrackLoad, EachFormatDecodesToItsLengthAndLevel)
{
    // Left at -6 dBFS, right at -12 dBFS, so that a swapped or dropped channel shows.
    constexpr int numSamples = 2 * 44100;
    const auto source = sine ({ 0.5f, 0.25f }, numSamples, 44100.0);

    struct Case
    {
        juce::String name;
        std::unique_ptr<juce::AudioFormat> format;
        int bitsPerSample;
        int qualityIndex;
        float levelToleranceDb;
    };

    Case cases[] = {
        { "take.wav", std::make_unique<juce::WavAudioFormat>(), 24, 0, 0.01f },
        { "take.aiff", std::make_unique<juce::AiffAudioFormat>(), 24, 0, 0.01f },
        { "take.flac", std::make_unique<juce::FlacAudioFormat>(), 24, 0, 0.01f },
        { "take.ogg", std::make_unique<juce::OggVorbisAudioFormat>(), 16, 6, 0.2f },
    };

    for (auto& c : cases)
    {
        const auto file = pathFor (c.name);
        ASSERT_TRUE (writeAudio (*c.format, file, source, 44100.0, c.bitsPerSample, c.qualityIndex)) << c.name;

        auto error = LoadError::none;
        const auto track = load (file, 44100.0, error);

        ASSERT_NE (track, nullptr) << c.name << ": " << error;
        EXPECT_EQ (track->audio.getNumSamples(), numSamples) << c.name;

        // The middle second keeps clear of any codec's start-up and tail.
        const auto* left = track->audio.getReadPointer (0, 22050);
        const auto* right = track->audio.getReadPointer (1, 22050);
        EXPECT_NEAR (decibels (rmsOf (left, 44100)), decibels (0.5f / std::sqrt (2.0f)), c.levelToleranceDb) << c.name;
        EXPECT_NEAR (decibels (rmsOf (right, 44100)), decibels (0.25f / std::sqrt (2.0f)), c.levelToleranceDb)
            << c.name;
    }
}

TEST_F (ReferenceTrackLoad, Mp3FixtureDecodesToItsLengthAndLevel)
{
    // tests/fixtures/sine-1k-stereo-2s.mp3: 2 s of a 1 kHz sine at 44.1 kHz, left at
    // amplitude 0.5 and right at 0.25, encoded with `lame -b 128 -m s`. Gapless decoding
    // drops the encoder's delay and padding, leaving exactly the 2 s that were encoded.
    const juce::File file (juce::String (PARLEX_TEST_FIXTURES_DIR) + "/sine-1k-stereo-2s.mp3");

    auto error = LoadError::none;
    const auto track = load (file, 44100.0, error);

    ASSERT_NE (track, nullptr) << error;
    EXPECT_EQ (track->audio.getNumSamples(), 2 * 44100);
    EXPECT_FALSE (track->incomplete);

    const auto* left = track->audio.getReadPointer (0, 22050);
    const auto* right = track->audio.getReadPointer (1, 22050);
    EXPECT_NEAR (decibels (rmsOf (left, 44100)), decibels (0.5f / std::sqrt (2.0f)), 0.5f);
    EXPECT_NEAR (decibels (rmsOf (right, 44100)), decibels (0.25f / std::sqrt (2.0f)), 0.5f);
}

namespace
{
juce::File fixture (const juce::String& name)
{
    return juce::File (juce::String (PARLEX_TEST_FIXTURES_DIR)).getChildFile (name);
}

/** The lag within maxLag at which b best matches a (b[k + lag] against a[k]). */
int bestLag (const float* a, const float* b, int numSamples, int maxLag)
{
    auto best = 0;
    auto bestSum = -1.0e300;

    for (int lag = -maxLag; lag <= maxLag; ++lag)
    {
        double sum = 0.0;

        for (int k = maxLag; k < numSamples - maxLag; ++k)
            sum += (double) a[k] * b[k + lag];

        if (sum > bestSum)
        {
            bestSum = sum;
            best = lag;
        }
    }

    return best;
}
} // namespace

TEST_F (ReferenceTrackLoad, Mp3LinesUpWithTheWavItWasEncodedFromToTheSample)
{
    // notes-1.5s.mp3 was made from notes-1.5s.wav with `lame -b 160 -m s`.
    auto error = LoadError::none;
    const auto original = load (fixture ("notes-1.5s.wav"), 44100.0, error);
    ASSERT_NE (original, nullptr) << error;
    const auto encoded = load (fixture ("notes-1.5s.mp3"), 44100.0, error);
    ASSERT_NE (encoded, nullptr) << error;

    const auto length = original->audio.getNumSamples();
    EXPECT_EQ (length, 66150);
    EXPECT_EQ (encoded->audio.getNumSamples(), length);

    for (int channel = 0; channel < 2; ++channel)
        EXPECT_EQ (
            bestLag (original->audio.getReadPointer (channel), encoded->audio.getReadPointer (channel), length, 1500),
            0)
            << "channel " << channel;
}

namespace
{
void appendTag (juce::MemoryOutputStream& out, const char* tag)
{
    out.write (tag, 4);
}

juce::MemoryBlock bytesOf (const juce::File& file)
{
    juce::MemoryBlock block;
    EXPECT_TRUE (file.loadFileAsData (block)) << file.getFullPathName();
    return block;
}

juce::File writeBytes (const juce::File& file, const juce::MemoryBlock& bytes)
{
    juce::FileOutputStream out (file);
    // An empty block has no data pointer, and JUCE copies from it even for zero bytes.
    EXPECT_TRUE (out.openedOk() && out.setPosition (0) && out.truncate().wasOk() &&
                 (bytes.isEmpty() || out.write (bytes.getData(), bytes.getSize())))
        << file.getFullPathName();
    return file;
}

/** Stereo noise, brown enough to compress like music, never exactly silent for long. */
juce::AudioBuffer<float> noise (int numSamples)
{
    juce::AudioBuffer<float> buffer (2, numSamples);
    juce::Random random (11);
    float state[2] {};

    for (int k = 0; k < numSamples; ++k)
        for (int channel = 0; channel < 2; ++channel)
        {
            state[channel] = 0.8f * state[channel] + 0.2f * (random.nextFloat() * 2.0f - 1.0f);
            buffer.setSample (channel, k, 0.3f * state[channel] + 0.05f * (random.nextFloat() * 2.0f - 1.0f));
        }

    return buffer;
}

/** Where the audio of a file cut short really ends, found independently of the loader: the
    framework's own reader pads a broken-off stream with zeros, so its last non-zero sample
    marks the end. */
juce::int64 lastNonZeroSampleThroughFramework (const juce::File& file)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));

    if (reader == nullptr)
        return -1;

    juce::AudioBuffer<float> all (2, (int) reader->lengthInSamples);
    reader->read (&all, 0, (int) reader->lengthInSamples, 0, true, true);

    for (auto k = all.getNumSamples() - 1; k >= 0; --k)
        if (all.getSample (0, k) != 0.0f || all.getSample (1, k) != 0.0f)
            return k + 1;

    return 0;
}
} // namespace

TEST_F (ReferenceTrackLoad, FilesCutShortKeepTheAudioThatIsThereAndAreMarkedIncomplete)
{
    constexpr int numSamples = 4 * 44100;
    const auto source = noise (numSamples);

    struct Format
    {
        const char* name;
        std::function<juce::File (const juce::File&)> write;

        /** The samples a copy cut to cutBytes really holds. */
        std::function<juce::int64 (const juce::File& whole, const juce::File& cut)> samplesPresent;

        /** One codec frame. */
        int frameSamples;
    };

    const auto writeWith = [&source] (std::shared_ptr<juce::AudioFormat> format, int bits, int quality)
    {
        return [&source, format, bits, quality] (const juce::File& file)
        {
            EXPECT_TRUE (writeAudio (*format, file, source, 44100.0, bits, quality)) << file.getFullPathName();
            return file;
        };
    };

    // Uncompressed audio sits at the end of the files written here: whole frames up to the cut.
    const auto pcmFramesPresent = [] (const juce::File& whole, const juce::File& cut)
    {
        const auto dataStart = whole.getSize() - (juce::int64) numSamples * 4;
        return (cut.getSize() - dataStart) / 4;
    };

    const auto frameworkEnd = [] (const juce::File&, const juce::File& cut)
    { return lastNonZeroSampleThroughFramework (cut); };

    // 160 kbit/s at 44.1 kHz: frames of 522 (or 523) bytes, the first being lame's Info tag.
    const auto mp3FramesPresent = [] (const juce::File& whole, const juce::File& cut)
    {
        constexpr double frameBytes = 160000.0 * 1152.0 / 8.0 / 44100.0;
        const auto wholeFrames = std::floor ((double) whole.getSize() / frameBytes) - 1.0;
        const auto cutFrames = std::floor ((double) cut.getSize() / frameBytes) - 1.0;
        return (juce::int64) std::llround (66150.0 * cutFrames / wholeFrames);
    };

    const Format formats[] = {
        { "wav", writeWith (std::make_shared<juce::WavAudioFormat>(), 16, 0), pcmFramesPresent, 1 },
        { "aiff", writeWith (std::make_shared<juce::AiffAudioFormat>(), 16, 0), pcmFramesPresent, 1 },
        { "flac", writeWith (std::make_shared<juce::FlacAudioFormat>(), 16, 5), frameworkEnd, 4096 },
        { "ogg", writeWith (std::make_shared<juce::OggVorbisAudioFormat>(), 16, 6), frameworkEnd, 2048 },
        { "mp3",
          [] (const juce::File& file) { return fixture ("notes-1.5s.mp3").copyFileTo (file) ? file : juce::File(); },
          mp3FramesPresent, 1152 },
    };

    for (const auto& format : formats)
    {
        const auto whole = format.write (pathFor (juce::String ("whole.") + format.name));
        auto error = LoadError::none;
        const auto full = load (whole, 44100.0, error);
        ASSERT_NE (full, nullptr) << format.name << ": " << error;
        EXPECT_FALSE (full->incomplete) << format.name;

        for (const auto fraction : { 0.3, 0.71 })
        {
            const auto label = juce::String (format.name) + " cut to " + juce::String (fraction);
            auto bytes = bytesOf (whole);
            bytes.setSize ((size_t) (fraction * (double) bytes.getSize()));
            const auto cut = writeBytes (pathFor (juce::String ("cut.") + format.name), bytes);

            const auto track = load (cut, 44100.0, error);
            ASSERT_NE (track, nullptr) << label << ": " << error;
            EXPECT_TRUE (track->incomplete) << label;

            const auto length = track->audio.getNumSamples();
            EXPECT_NEAR ((double) length, (double) format.samplesPresent (whole, cut), format.frameSamples) << label;
            EXPECT_DOUBLE_EQ (track->lengthSeconds, length / 44100.0) << label;

            // What is there is the song itself, up to its last moments: no silence behind it.
            const auto compared = length - 2 * format.frameSamples;

            for (int channel = 0; channel < 2; ++channel)
            {
                for (int k = 0; k < compared; k += 97)
                    ASSERT_NEAR (track->audio.getSample (channel, k), full->audio.getSample (channel, k), 1.0e-6f)
                        << label << " at " << k;

                EXPECT_GT (rmsOf (track->audio.getReadPointer (channel, length - 256), 256), 0.01f) << label;
            }

            // Converted for a 48 kHz session, the track is the same audio at the new rate: its
            // length follows from what was there, and it still runs up to its last moments.
            const auto converted = load (cut, 48000.0, error);
            ASSERT_NE (converted, nullptr) << label << ": " << error;
            EXPECT_TRUE (converted->incomplete) << label;
            EXPECT_EQ (converted->audio.getNumSamples(), (int) std::ceil (length / (44100.0 / 48000.0))) << label;

            for (int channel = 0; channel < 2; ++channel)
                EXPECT_GT (
                    rmsOf (converted->audio.getReadPointer (channel, converted->audio.getNumSamples() - 512), 256),
                    0.01f)
                    << label;
        }
    }
}

namespace
{
/** A canonical RIFF WAV header claiming dataBytesClaimed bytes of PCM, followed by
    dataBytesPresent bytes of a quiet ramp. */
juce::MemoryBlock wavBytes (int numChannels, juce::uint32 sampleRate, int bitsPerSample, juce::uint32 dataBytesClaimed,
                            size_t dataBytesPresent)
{
    const auto blockAlign = numChannels * bitsPerSample / 8;
    juce::MemoryOutputStream out;
    appendTag (out, "RIFF");
    out.writeInt ((int) juce::jmin<juce::uint64> (36ull + dataBytesClaimed, 0xffffffffull));
    appendTag (out, "WAVE");
    appendTag (out, "fmt ");
    out.writeInt (16);
    out.writeShort (1);
    out.writeShort ((short) numChannels);
    out.writeInt ((int) sampleRate);
    out.writeInt ((int) (sampleRate * (juce::uint32) blockAlign));
    out.writeShort ((short) blockAlign);
    out.writeShort ((short) bitsPerSample);
    appendTag (out, "data");
    out.writeInt ((int) dataBytesClaimed);

    for (size_t i = 0; i < dataBytesPresent; ++i)
        out.writeByte ((char) (i % 32));

    return out.getMemoryBlock();
}

/** The bytes followed by a chunk that claims a size but holds 64 bytes. */
juce::MemoryBlock withChunk (juce::MemoryBlock bytes, const char* id, juce::uint32 sizeClaimed, bool bigEndian = false)
{
    juce::MemoryOutputStream out (bytes, true);
    appendTag (out, id);
    bigEndian ? out.writeIntBigEndian ((int) sizeClaimed) : out.writeInt ((int) sizeClaimed);

    for (int i = 0; i < 64; ++i)
        out.writeByte (0);

    out.flush();
    return bytes;
}

/** The bytes of a WAV or AIFF file followed by more chunks, with the RIFF or FORM size raised
    by claimedBytes (at least the bytes added), as if the whole file held them. */
juce::MemoryBlock withChunksAfterTheSamples (juce::MemoryBlock bytes, const juce::MemoryBlock& chunks,
                                            size_t claimedBytes, bool bigEndian)
{
    const auto size = (juce::uint32) (bytes.getSize() - 8 + claimedBytes);
    const auto stored = bigEndian ? juce::ByteOrder::swapIfLittleEndian (size) : juce::ByteOrder::swapIfBigEndian (size);
    std::memcpy (static_cast<char*> (bytes.getData()) + 4, &stored, 4);
    bytes.append (chunks.getData(), chunks.getSize());
    return bytes;
}

/** A WAV "LIST" chunk of cue labels ("adtl") whose size claims 200 bytes more than it holds:
    the end of a file cut short in its trailing metadata. */
juce::MemoryBlock adtlListCutShort()
{
    juce::MemoryOutputStream out;
    appendTag (out, "LIST");
    out.writeInt (4 + 16 + 200);
    appendTag (out, "adtl");
    out.writeRepeatedByte (0, 16);
    return out.getMemoryBlock();
}

/** AIFF marker chunks of 2 bytes each, every one claiming 65535 markers. */
juce::MemoryBlock markerChunksClaimingTooMany (int count)
{
    juce::MemoryOutputStream out;

    for (int i = 0; i < count; ++i)
    {
        appendTag (out, "MARK");
        out.writeIntBigEndian (2);
        out.writeShortBigEndian ((short) 0xffff);
    }

    return out.getMemoryBlock();
}

/** An AIFF "cate" chunk whose tags end after one letter, inside the first tag. */
juce::MemoryBlock cateChunkCutInsideATag()
{
    juce::MemoryOutputStream out;
    appendTag (out, "cate");
    out.writeIntBigEndian (5);
    out.writeRepeatedByte (0, 4);
    out.writeByte ('R');
    out.writeByte (0);
    return out.getMemoryBlock();
}

/** A WAV chunk of XML metadata (id "axml" or "iXML") whose text ends in the first byte of
    a character of several. */
juce::MemoryBlock xmlChunkCutInsideACharacter (const char* id)
{
    juce::MemoryOutputStream out;
    appendTag (out, id);
    out.writeInt (4);
    out.write ("<a>\xff", 4);
    return out.getMemoryBlock();
}

/** An RF64 file whose ds64 chunk claims dataBytesClaimed bytes of 16-bit stereo at 48 kHz. */
juce::MemoryBlock rf64Bytes (juce::uint64 dataBytesClaimed, size_t dataBytesPresent)
{
    juce::MemoryOutputStream out;
    appendTag (out, "RF64");
    out.writeInt (-1);
    appendTag (out, "WAVE");
    appendTag (out, "ds64");
    out.writeInt (28);
    out.writeInt64 ((juce::int64) (dataBytesClaimed + 36));
    out.writeInt64 ((juce::int64) dataBytesClaimed);
    out.writeInt64 ((juce::int64) (dataBytesClaimed / 4));
    out.writeInt (0);
    appendTag (out, "fmt ");
    out.writeInt (16);
    out.writeShort (1);
    out.writeShort (2);
    out.writeInt (48000);
    out.writeInt (48000 * 4);
    out.writeShort (4);
    out.writeShort (16);
    appendTag (out, "data");
    out.writeInt (-1);
    out.writeRepeatedByte (0, dataBytesPresent);
    return out.getMemoryBlock();
}

/** An AIFF file with the given header fields and soundBytes bytes of sound data, which start
    soundOffset bytes into the SSND chunk's body. */
juce::MemoryBlock aiffBytes (int numChannels, int bitsPerSample, double sampleRate, juce::uint32 numFrames,
                             int soundBytes, int soundOffset = 0)
{
    juce::MemoryOutputStream out;
    appendTag (out, "FORM");
    out.writeIntBigEndian (4 + 26 + 16 + soundOffset + soundBytes);
    appendTag (out, "AIFF");
    appendTag (out, "COMM");
    out.writeIntBigEndian (18);
    out.writeShortBigEndian ((short) numChannels);
    out.writeIntBigEndian ((int) numFrames);
    out.writeShortBigEndian ((short) bitsPerSample);

    // 80-bit extended float: sign and exponent, then a 64-bit mantissa with an explicit 1.
    const auto exponent = (int) std::floor (std::log2 (sampleRate));
    out.writeShortBigEndian ((short) (16383 + exponent));
    out.writeInt64BigEndian ((juce::int64) (juce::uint64) (sampleRate * std::pow (2.0, 63 - exponent)));

    appendTag (out, "SSND");
    out.writeIntBigEndian (8 + soundOffset + soundBytes);
    out.writeIntBigEndian (soundOffset);
    out.writeIntBigEndian (0);
    out.writeRepeatedByte (0, (size_t) (soundOffset + soundBytes));
    return out.getMemoryBlock();
}

/** An AIFF file from aiffBytes with no sound bytes, without its sound chunk. */
juce::MemoryBlock withoutSoundChunk (juce::MemoryBlock aiff)
{
    aiff.setSize (aiff.getSize() - 16);
    return aiff;
}

/** A FLAC stream that is nothing but a STREAMINFO block claiming totalSamples of 16-bit
    stereo at 48 kHz. */
juce::MemoryBlock flacHeaderOnly (juce::uint64 totalSamples)
{
    juce::MemoryOutputStream out;
    appendTag (out, "fLaC");
    out.writeIntBigEndian ((int) (0x80000000u | 34u)); // last metadata block, STREAMINFO, 34 bytes
    out.writeShortBigEndian (4096);
    out.writeShortBigEndian (4096);
    out.writeRepeatedByte (0, 6); // frame sizes unknown

    // 20 bits rate, 3 bits channels - 1, 5 bits bits - 1, 36 bits total samples.
    const auto packed = ((juce::uint64) 48000 << 44) | ((juce::uint64) 1 << 41) | ((juce::uint64) 15 << 36) |
                        (totalSamples & 0xfffffffffull);
    out.writeInt64BigEndian ((juce::int64) packed);
    out.writeRepeatedByte (0, 16); // MD5
    return out.getMemoryBlock();
}

juce::MemoryBlock randomBytes (juce::int64 seed, size_t size)
{
    juce::Random random (seed);
    juce::MemoryBlock block (size);

    for (size_t i = 0; i < size; ++i)
        block[i] = (char) random.nextInt (256);

    return block;
}

/** Byte of a FLAC file holding the end of the rate, the channel count less one and the top
    bit of the sample depth less one; the next byte holds the rest of the depth. */
constexpr size_t streamInfoChannelsByte = 8 + 12;

/** The STREAMINFO channel count and sample depth of a FLAC file, rewritten. */
void patchStreamInfo (juce::MemoryBlock& flac, int numChannels, int bitsPerSample)
{
    auto* bytes = reinterpret_cast<juce::uint8*> (flac.getData());
    auto& high = bytes[streamInfoChannelsByte];
    auto& low = bytes[streamInfoChannelsByte + 1];
    high = (juce::uint8) ((high & 0xf0) | ((numChannels - 1) << 1) | ((bitsPerSample - 1) >> 4));
    low = (juce::uint8) ((low & 0x0f) | (((bitsPerSample - 1) & 0x0f) << 4));
}

/** Two seconds of noise as FLAC, written with one layout and claiming another. */
juce::File flacWithStreamInfoPatched (const juce::File& file, int numChannels, int bitsPerSample, int claimedChannels,
                                      int claimedBits)
{
    juce::AudioBuffer<float> audio (numChannels, 88200);
    const auto source = noise (88200);

    for (int channel = 0; channel < numChannels; ++channel)
        audio.copyFrom (channel, 0, source, channel % 2, 0, 88200);

    juce::FlacAudioFormat flac;
    EXPECT_TRUE (writeAudio (flac, file, audio, 44100.0, bitsPerSample));

    auto bytes = bytesOf (file);
    patchStreamInfo (bytes, claimedChannels, claimedBits);
    return writeBytes (file, bytes);
}

} // namespace

namespace
{
/** A container's first bytes (a string literal, zero bytes included) followed by random ones. */
template <size_t size>
juce::MemoryBlock withMagic (const char (&magic)[size], juce::int64 seed)
{
    juce::MemoryBlock bytes (magic, size - 1);
    bytes.append (randomBytes (seed, 65536).getData(), 65536);
    return bytes;
}
} // namespace

namespace
{
/** The fixtures made with ffmpeg from notes-1.5s.wav (see tests/fixtures/README.md). */
struct EncodedFixture
{
    const char* name;
    const char* formatName;
    bool lossless;
    double rate;
};

const EncodedFixture encodedFixtures[] {
    { "notes-1.5s-aac.m4a", "M4A/AAC", false, 44100.0 },
    { "notes-1.5s-alac.m4a", "M4A/ALAC", true, 44100.0 },
    { "notes-1.5s.opus", "Opus", false, 48000.0 },
    { "notes-1.5s.wv", "WavPack", true, 44100.0 },
};
} // namespace

TEST_F (ReferenceTrackLoad, AacAlacOpusAndWavPackDecodeGaplessToTheWavTheyWereMadeFrom)
{
    for (const auto& f : encodedFixtures)
    {
        SCOPED_TRACE (f.name);
        auto error = LoadError::none;
        const auto reader = AudioFileOpener::open (fixture (f.name), error);
        ASSERT_NE (reader, nullptr) << error;
        EXPECT_EQ (reader->getFormatName(), f.formatName);
        EXPECT_EQ (reader->sampleRate, f.rate);

        // At the file's own rate, so that nothing but the codec stands between the two.
        const auto original = load (fixture ("notes-1.5s.wav"), f.rate, error);
        const auto decoded = load (fixture (f.name), f.rate, error);
        ASSERT_NE (original, nullptr);
        ASSERT_NE (decoded, nullptr) << error;
        EXPECT_FALSE (decoded->incomplete);

        const auto length = original->audio.getNumSamples();
        EXPECT_NEAR (decoded->audio.getNumSamples(), length, f.lossless ? 0 : 1);

        if (f.lossless)
        {
            for (int channel = 0; channel < 2; ++channel)
                EXPECT_EQ (std::memcmp (decoded->audio.getReadPointer (channel),
                                        original->audio.getReadPointer (channel), sizeof (float) * (size_t) length),
                           0)
                    << "channel " << channel << " is sample-identical";
            continue;
        }

        const auto compared = juce::jmin (length, decoded->audio.getNumSamples());
        for (int channel = 0; channel < 2; ++channel)
            EXPECT_EQ (bestLag (original->audio.getReadPointer (channel), decoded->audio.getReadPointer (channel),
                                compared, 1500),
                       0)
                << "channel " << channel;

        EXPECT_NEAR (decoded->integratedLufs, original->integratedLufs, 0.3f);
    }
}

TEST_F (ReferenceTrackLoad, AacAlacOpusAndWavPackCutShortLoadWhatIsThereMarkedIncomplete)
{
    for (const auto& f : encodedFixtures)
    {
        auto error = LoadError::none;
        const auto full = load (fixture (f.name), 48000.0, error);
        ASSERT_NE (full, nullptr) << f.name << ": " << error;

        for (const auto fraction : { 0.3, 0.71 })
        {
            const auto label = juce::String (f.name) + " cut to " + juce::String (fraction);
            auto bytes = bytesOf (fixture (f.name));
            bytes.setSize ((size_t) (fraction * (double) bytes.getSize()));
            const auto cut = writeBytes (pathFor (juce::String ("cut-") + f.name), bytes);

            const auto track = load (cut, 48000.0, error);
            ASSERT_NE (track, nullptr) << label << ": " << error;
            EXPECT_TRUE (track->incomplete) << label;
            EXPECT_LT (track->audio.getNumSamples(), full->audio.getNumSamples()) << label;
            EXPECT_GT (track->audio.getNumSamples(), (int) (0.5 * fraction * full->audio.getNumSamples())) << label;
        }
    }
}

TEST_F (ReferenceTrackLoad, AnFfmpegStreamWhoseFileVanishesReadsAsSilenceNotACrash)
{
    const auto copy = pathFor ("vanishing.m4a");
    ASSERT_TRUE (fixture ("notes-1.5s-aac.m4a").copyFileTo (copy));
    auto error = LoadError::none;
    const auto reader = AudioFileOpener::open (copy, error);
    ASSERT_NE (reader, nullptr) << error;
    ASSERT_TRUE (copy.deleteFile());

    // A read elsewhere in the stream must reopen the file, which is gone; reads after that,
    // from anywhere, give silence.
    juce::AudioBuffer<float> buffer (2, 1024);
    for (const auto start : { 20000, 0, 1024 })
    {
        buffer.applyGain (0.0f);
        reader->read (&buffer, 0, 1024, start, true, true);
        EXPECT_EQ (buffer.getMagnitude (0, 1024), 0.0f) << "from " << start;
    }
}

TEST_F (ReferenceTrackLoad, RawAacKeepsThePrimingItHasNoRecordOfAndEndsWhereItIsCut)
{
    // An ADTS stream records neither the encoder's priming nor its padding: it decodes to
    // whole frames of 1024 samples, as ffmpeg itself decodes it.
    auto error = LoadError::none;
    const auto original = load (fixture ("notes-1.5s.wav"), 44100.0, error);
    const auto decoded = load (fixture ("notes-1.5s.aac"), 44100.0, error);
    ASSERT_NE (decoded, nullptr) << error;
    EXPECT_EQ (AudioFileOpener::open (fixture ("notes-1.5s.aac"), error)->getFormatName(), "AAC");
    EXPECT_EQ (decoded->audio.getNumSamples() % 1024, 0);
    EXPECT_GE (decoded->audio.getNumSamples(), 66150);
    EXPECT_LE (decoded->audio.getNumSamples(), 66150 + 2048);
    EXPECT_NEAR (decoded->integratedLufs, original->integratedLufs, 0.3f);

    auto bytes = bytesOf (fixture ("notes-1.5s.aac"));
    bytes.setSize (bytes.getSize() / 2);
    const auto cut = load (writeBytes (pathFor ("cut.aac"), bytes), 44100.0, error);
    ASSERT_NE (cut, nullptr) << error;
    EXPECT_LT (cut->audio.getNumSamples(), decoded->audio.getNumSamples() * 3 / 4);
    EXPECT_GT (cut->audio.getNumSamples(), decoded->audio.getNumSamples() / 4);
}

TEST_F (ReferenceTrackLoad, AFileIsReadAsWhatItsBytesAreAndAnM4aNeverAsMp3)
{
    const std::pair<const char*, AudioFileKind> kinds[] {
        { "notes-1.5s.wav", AudioFileKind::wav },      { "notes-1.5s.mp3", AudioFileKind::mpegAudio },
        { "notes-1.5s-aac.m4a", AudioFileKind::mp4 },  { "notes-1.5s-alac.m4a", AudioFileKind::mp4 },
        { "notes-1.5s.opus", AudioFileKind::oggOpus }, { "notes-1.5s.wv", AudioFileKind::wavPack },
        { "notes-1.5s.aac", AudioFileKind::adtsAac },  { "sine-1k-stereo-2s.mp3", AudioFileKind::mpegAudio },
    };

    for (const auto& [name, kind] : kinds)
        EXPECT_EQ (sniffAudio (EncodedFile::onDisk (fixture (name))).kind, kind) << name;

    // Under a name that hides it, the AAC file is still opened as what it is.
    const auto disguised = pathFor ("song.mp3");
    ASSERT_TRUE (fixture ("notes-1.5s-aac.m4a").copyFileTo (disguised));
    auto error = LoadError::none;
    const auto reader = AudioFileOpener::open (disguised, error);
    ASSERT_NE (reader, nullptr) << error;
    EXPECT_EQ (reader->getFormatName(), "M4A/AAC");
    EXPECT_EQ (reader->lengthInSamples, 66150);

    // Nor does the MPEG reader take it when it is asked directly.
    EXPECT_EQ (Mpg123Reader::open (
                   EncodedFile::onDisk (fixture ("notes-1.5s-aac.m4a")), [] { return false; }, 900.0),
               nullptr);
}

TEST_F (ReferenceTrackLoad, HostileFilesEndInAMessageNotACrashHangOrHugeBuffer)
{
    struct Case
    {
        const char* description;
        std::function<juce::File()> makeFile;
        LoadError expectedError;
    };

    const auto named = [this] (const char* name, juce::MemoryBlock bytes)
    { return [this, name, bytes] { return writeBytes (pathFor (name), bytes); }; };

    const Case cases[] = {
        { "WAV at 0 Hz", named ("rate0.wav", wavBytes (2, 0, 16, 4000, 4000)), unsupportedFormat },
        { "WAV at a negative rate", named ("negative.wav", wavBytes (2, 0xfffe7960u, 16, 4000, 4000)),
          unsupportedFormat },
        { "WAV at 4 kHz", named ("slow.wav", wavBytes (2, 4000, 16, 4000, 4000)), unsupportedFormat },
        { "WAV at 2 GHz", named ("fast.wav", wavBytes (2, 2000000000u, 16, 4000, 4000)), unsupportedFormat },
        { "WAV whose frames do not fit the reader's buffer",
          named ("wide.wav", wavBytes (3000, 48000, 16, 12000, 12000)), unsupportedFormat },
        { "WAV with a header and no body", named ("headless.wav", wavBytes (2, 48000, 16, 0, 0)), emptyFile },
        { "WAV claiming four billion samples over half a frame",
          named ("billions.wav", wavBytes (2, 44100, 16, 0xfffffff0u, 2)), unsupportedFormat },
        // The framework's reader allocates what these chunks claim before it reads them.
        { "WAV whose bext chunk claims 4 GB",
          named ("bext.wav", withChunk (wavBytes (2, 44100, 16, 4000, 4000), "bext", 0xfffffff0u)), unsupportedFormat },
        { "WAV whose cue chunk claims 2 GB",
          named ("cue.wav", withChunk (wavBytes (2, 44100, 16, 4000, 4000), "cue ", 0x7ffffff0u)), unsupportedFormat },
        { "AIFF whose comment chunk claims 2 GB",
          named ("comt.aiff", withChunk (aiffBytes (2, 16, 44100.0, 1024, 4096), "COMT", 0x7ffffff0u, true)),
          unsupportedFormat },
        { "AIFF at 5 MHz", named ("fast.aiff", aiffBytes (2, 16, 5.0e6, 1024, 4096)), unsupportedFormat },
        // Without a sound chunk the framework's reader would play its header as sound and,
        // with frames of less than a byte, divide by zero.
        { "AIFF with no sound chunk", named ("soundless.aiff", withoutSoundChunk (aiffBytes (2, 16, 44100.0, 1024, 0))),
          unsupportedFormat },
        { "AIFF of three 1-bit channels with no sound chunk",
          named ("bits.aiff", withoutSoundChunk (aiffBytes (3, 1, 44100.0, 8377, 0))), unsupportedFormat },
        { "AIFF whose frames do not fit the reader's buffer",
          named ("deep.aiff", aiffBytes (2, 32767, 48000.0, 2, 2 * 8191)), unsupportedFormat },
        { "FLAC claiming four billion samples", named ("huge.flac", flacHeaderOnly (0xffffffffull)),
          unsupportedFormat },
        { "random bytes named .wav", named ("noise.wav", randomBytes (1, 65536)), unsupportedFormat },
        { "random bytes named .mp3", named ("noise.mp3", randomBytes (2, 65536)), unsupportedFormat },
        { "more random bytes named .mp3", named ("noise2.mp3", randomBytes (3, 200000)), unsupportedFormat },
        { "random bytes named .flac", named ("noise.flac", randomBytes (4, 65536)), unsupportedFormat },
        { "random bytes named .ogg", named ("noise.ogg", randomBytes (5, 65536)), unsupportedFormat },
        { "random bytes named .aiff", named ("noise.aiff", randomBytes (6, 65536)), unsupportedFormat },
        { "random bytes named .m4a", named ("noise.m4a", randomBytes (7, 65536)), unsupportedFormat },
        { "random bytes named .opus", named ("noise.opus", randomBytes (8, 65536)), unsupportedFormat },
        { "random bytes named .wv", named ("noise.wv", randomBytes (9, 65536)), unsupportedFormat },
        { "an MP4 header over random bytes",
          named ("noise-body.m4a", withMagic ("\0\0\0\x20"
                                              "ftypM4A ",
                                              10)),
          unsupportedFormat },
        { "an Opus header over random bytes",
          named ("noise-body.opus",
                 withMagic ("OggS\0\x02\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\x01\x13OpusHead", 11)),
          unsupportedFormat },
        { "a WavPack header over random bytes", named ("noise-body.wv", withMagic ("wvpk", 12)), unsupportedFormat },
        { "an ADTS header over random bytes", named ("noise-body.aac", withMagic ("\xff\xf1\x50\x80", 13)),
          unsupportedFormat },
        { "text file", named ("notes.txt", juce::MemoryBlock ("not audio", 9)), unsupportedFormat },
        { "directory named x.wav",
          [this]
          {
              const auto directory = pathFor ("x.wav");
              directory.createDirectory();
              return directory;
          },
          missingFile },
        { "empty path", [] { return juce::File(); }, missingFile },
        { "missing file", [this] { return pathFor ("nowhere.wav"); }, missingFile },
#if JUCE_LINUX || JUCE_MAC
        // Opening a pipe for reading would block until a writer appears.
        { "named pipe x.wav",
          [this]
          {
              const auto pipe = pathFor ("pipe.wav");
              mkfifo (pipe.getFullPathName().toRawUTF8(), 0600);
              return pipe;
          },
          missingFile },
#endif
    };

    for (const auto& c : cases)
    {
        auto error = LoadError::none;
        const auto track = load (c.makeFile(), 48000.0, error);

        EXPECT_EQ (track, nullptr) << c.description;
        EXPECT_EQ (error, c.expectedError) << c.description;
    }
}

TEST_F (ReferenceTrackLoad, ProcessorRatesOutsideTheSaneRangeAreRefused)
{
    const auto file = writeWav (pathFor ("fine.wav"), sine ({ 0.5f, 0.5f }, 4800, 48000.0), 48000.0);

    for (const auto rate :
         { 0.0, -48000.0, 7999.0, 768001.0, 1.0e12, std::nan (""), std::numeric_limits<double>::infinity() })
    {
        auto error = LoadError::none;
        EXPECT_EQ (load (file, rate, error), nullptr) << rate;
        EXPECT_EQ (error, unsupportedFormat) << rate;
    }

    for (const auto rate : { 8000.0, 768000.0 })
    {
        auto error = LoadError::none;
        const auto track = load (file, rate, error);
        ASSERT_NE (track, nullptr) << rate << ": " << error;
        EXPECT_EQ (track->audio.getNumSamples(), (int) std::ceil (4800 * rate / 48000.0)) << rate;
    }
}

namespace
{
/** The offset of the 32-bit size field of the first chunk of a WAV or AIFF file with the id. */
size_t chunkSizeOffset (const juce::MemoryBlock& file, const char* id)
{
    const auto* bytes = static_cast<const char*> (file.getData());

    for (size_t k = 12; k + 8 <= file.getSize(); ++k)
        if (std::memcmp (bytes + k, id, 4) == 0)
            return k + 4;

    ADD_FAILURE() << "no " << id << " chunk";
    return 0;
}
} // namespace

TEST_F (ReferenceTrackLoad, WavWhoseDataSizeIsMissingOrTooLargeReadsToTheEndOfTheFile)
{
    constexpr int numSamples = 44100;
    const auto whole = writeWav (pathFor ("whole.wav"), noise (numSamples), 44100.0, 16);
    const auto original = bytesOf (whole);
    const auto sizeField = chunkSizeOffset (original, "data");

    struct Case
    {
        const char* description;
        juce::uint32 dataSize;
        size_t bytesKept;
        int expectedSamples;
        bool incomplete;
    };

    // All ones is what a writer to a pipe leaves (ffmpeg -f wav -): whole, unless a frame
    // is broken off.
    const auto wholeSize = original.getSize();
    const Case cases[] = {
        { "data size 0", 0, wholeSize, numSamples, true },
        { "data size 0xFFFFFFFF", 0xffffffffu, wholeSize, numSamples, false },
        { "data size 0xFFFFFFFF and the last frame cut", 0xffffffffu, wholeSize - 1, numSamples - 1, true },
        { "data size beyond the file", (juce::uint32) (numSamples * 4 + 40000), wholeSize, numSamples, true },
        { "last frame cut in half", (juce::uint32) (numSamples * 4), wholeSize - 2, numSamples - 1, true },
        { "data size 0 and the last frame cut", 0, wholeSize - 5, numSamples - 2, true },
    };

    for (const auto& c : cases)
    {
        auto bytes = original;
        bytes.setSize (c.bytesKept);
        const auto field = juce::ByteOrder::swapIfBigEndian (c.dataSize);
        std::memcpy (bytes.begin() + sizeField, &field, 4);

        auto error = LoadError::none;
        const auto track = load (writeBytes (pathFor ("damaged.wav"), bytes), 44100.0, error);

        ASSERT_NE (track, nullptr) << c.description << ": " << error;
        EXPECT_EQ (track->incomplete, c.incomplete) << c.description;
        EXPECT_EQ (track->audio.getNumSamples(), c.expectedSamples) << c.description;
        EXPECT_GT (rmsOf (track->audio.getReadPointer (0, c.expectedSamples - 64), 64), 0.01f) << c.description;
    }

    // A header that claims a terabyte over a few frames of silence gives those frames.
    auto error = LoadError::none;
    const auto rf64 = load (writeBytes (pathFor ("huge.wav"), rf64Bytes (1ull << 40, 4000)), 48000.0, error);
    ASSERT_NE (rf64, nullptr) << error;
    EXPECT_TRUE (rf64->incomplete);
    EXPECT_EQ (rf64->audio.getNumSamples(), 1000);
}

TEST_F (ReferenceTrackLoad, AnAiffWithoutItsFrameCountIsReadFromWhereItsSoundStarts)
{
    for (const auto offset : { 0, 4, 12 })
    {
        auto error = LoadError::none;
        const auto file = writeBytes (pathFor ("offset.aiff"), aiffBytes (2, 16, 44100.0, 0, 4000, offset));
        const auto track = load (file, 44100.0, error);

        ASSERT_NE (track, nullptr) << offset << ": " << error;
        EXPECT_EQ (track->audio.getNumSamples(), 1000) << "sound offset " << offset;
    }
}

TEST_F (ReferenceTrackLoad, AFlacWithDamagedFramesKeepsItsLengthAndTheTimeOfEverythingAfter)
{
    constexpr int numSamples = 10 * 44100;
    const auto source = noise (numSamples);
    juce::FlacAudioFormat flac;
    const auto clean = pathFor ("clean.flac");
    ASSERT_TRUE (writeAudio (flac, clean, source, 44100.0, 16));

    auto error = LoadError::none;
    const auto reference = load (clean, 44100.0, error);
    ASSERT_NE (reference, nullptr) << error;

    const auto original = bytesOf (clean);

    for (const auto damageAt : { 0.3, 0.5, 0.77 })
    {
        SCOPED_TRACE (damageAt);
        auto bytes = original;
        const auto middle = (size_t) ((double) bytes.getSize() * damageAt);
        bytes[middle] = (char) (bytes[middle] ^ 0x5a);
        bytes[middle + 1] = (char) (bytes[middle + 1] ^ 0xa5);

        const auto track = load (writeBytes (pathFor ("damaged.flac"), bytes), 44100.0, error);
        ASSERT_NE (track, nullptr) << error;
        EXPECT_EQ (track->audio.getNumSamples(), numSamples);
        EXPECT_FALSE (track->incomplete) << "the whole length is there";

        // The damage costs one frame of 4096 samples at most; everything after it is in place.
        const auto damagedSample = (int) (numSamples * damageAt);
        const auto after = damagedSample + 2 * 4096;
        int differing = 0;

        for (int k = 0; k < numSamples; ++k)
            if (track->audio.getSample (0, k) != reference->audio.getSample (0, k))
                ++differing;

        EXPECT_GT (differing, 0) << "the damage must be heard somewhere";
        EXPECT_LE (differing, 4096 * 2);

        for (int channel = 0; channel < 2; ++channel)
            for (int k = after; k < numSamples; k += 997)
                ASSERT_EQ (track->audio.getSample (channel, k), reference->audio.getSample (channel, k))
                    << "channel " << channel << " sample " << k;
    }
}

namespace
{
/** A FLAC file whose STREAMINFO leaves the length open (0), as a streaming encoder writes it. */
juce::File flacOfUnknownLength (const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate)
{
    juce::FlacAudioFormat flac;
    EXPECT_TRUE (writeAudio (flac, file, audio, sampleRate, 16));
    auto bytes = bytesOf (file);
    auto* info = reinterpret_cast<juce::uint8*> (bytes.getData()) + streamInfoChannelsByte + 1;
    info[0] &= 0xf0;
    std::fill (info + 1, info + 5, (juce::uint8) 0);
    return writeBytes (file, bytes);
}

/** The MP3 fixture without its first frame, LAME's Info tag: a stream whose length is known
    only by counting its frames. */
juce::File mp3WithoutInfoTag (const juce::File& file)
{
    auto bytes = bytesOf (fixture ("sine-1k-stereo-2s.mp3"));
    constexpr size_t infoFrameBytes = 417; // 128 kbit/s at 44.1 kHz without padding
    const auto* data = static_cast<const juce::uint8*> (bytes.getData());
    EXPECT_TRUE (data[infoFrameBytes] == 0xff && (data[infoFrameBytes + 1] & 0xe0) == 0xe0) << "no frame follows";
    return writeBytes (file, juce::MemoryBlock (data + infoFrameBytes, bytes.getSize() - infoFrameBytes));
}
} // namespace

TEST_F (ReferenceTrackLoad, OpeningAStreamOfUnknownLengthCanBeCancelledAndCountsNoFurtherThanTheCap)
{
    struct Case
    {
        const char* description;
        juce::File file;
    };

    const Case cases[] = {
        { "FLAC", flacOfUnknownLength (pathFor ("open.flac"), noise (5 * 44100), 44100.0) },
        { "MP3 without an Info tag", mp3WithoutInfoTag (pathFor ("untagged.mp3")) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.description);

        int checks = 0;
        auto error = LoadError::unsupportedFormat;
        auto incomplete = false;
        const auto cancelled = AudioFileOpener::open (c.file, error, incomplete, [&checks] { return ++checks > 0; });
        EXPECT_EQ (cancelled, nullptr);
        EXPECT_TRUE (error == LoadError::none) << error;
        EXPECT_GE (checks, 1);

        checks = 0;
        const auto opened = AudioFileOpener::open (c.file, error, incomplete, [&checks] { return ++checks < 0; });
        ASSERT_NE (opened, nullptr) << error;
        EXPECT_GE (checks, 1) << "the count asks whether to go on";

        const auto track = load (c.file, opened->sampleRate, error);
        ASSERT_NE (track, nullptr) << error;
        EXPECT_EQ (track->audio.getNumSamples(), opened->lengthInSamples) << "the count is the decoded length";
    }

    // Twenty minutes of silence at 8 kHz, a few kilobytes of FLAC: counted to just past 15 minutes.
    const auto longFile = flacOfUnknownLength (pathFor ("long.flac"), silence (2, 20 * 60 * 8000), 8000.0);
    auto error = LoadError::none;
    auto incomplete = false;
    const auto reader = AudioFileOpener::open (longFile, error, incomplete, [] { return false; });
    ASSERT_NE (reader, nullptr) << error;
    EXPECT_GT (reader->lengthInSamples, 900 * 8000);
    EXPECT_LE (reader->lengthInSamples, 900 * 8000 + 4096);

    const auto track = load (longFile, 8000.0, error);
    ASSERT_NE (track, nullptr) << error;
    EXPECT_TRUE (track->truncated);
    EXPECT_EQ (track->audio.getNumSamples(), 900 * 8000);
}

TEST_F (ReferenceTrackLoad, ChunksTheFrameworkCannotReadAreNeverShownToItAndTheSamplesPlay)
{
    // The framework's AIFF reader takes 65535 rounds of metadata from every marker chunk that
    // claims so many, however small the chunk (found by the WAV/AIFF fuzz target, on which
    // such inputs ran at a few a second), and its WAV reader loops for ever on an "adtl" list
    // that runs past the end of the file (found by reading that reader while looking into
    // the slow inputs). Neither is needed for the samples. After a samples chunk of size 0,
    // the readers would take the samples themselves for such chunks (found by the same
    // target): a size never filled in leaves the file marked incomplete, but its sound plays.
    // Its reader of an AIFF "cate" chunk reads past its buffer when the tags stop short, and
    // so does its XML reader when a WAV "axml" or "iXML" chunk ends inside a character
    // (found by the same target; AddressSanitizer sees both).
    struct Case
    {
        const char* description;
        const char* name;
        juce::MemoryBlock bytes;
        int frames;
        bool incomplete;
    };

    const auto markers = markerChunksClaimingTooMany (2000);
    auto aiffOfUnfilledSize = aiffBytes (2, 16, 44100.0, 0, 0);
    std::memset (aiffOfUnfilledSize.begin() + chunkSizeOffset (aiffOfUnfilledSize, "SSND"), 0, 4);

    const Case cases[] {
        { "WAV cut short in an adtl list after its samples", "adtl.wav",
          withChunksAfterTheSamples (wavBytes (2, 44100, 16, 4000, 4000), adtlListCutShort(), 228, false), 1000,
          false },
        { "AIFF with 2000 marker chunks claiming 65535 markers each", "markers.aiff",
          withChunksAfterTheSamples (aiffBytes (2, 16, 44100.0, 1024, 4096), markers, markers.getSize(), true),
          1024, false },
        { "AIFF with a cate chunk that ends inside its first tag", "cate.aiff",
          withChunksAfterTheSamples (aiffBytes (2, 16, 44100.0, 1024, 4096), cateChunkCutInsideATag(), 14, true),
          1024, false },
        { "WAV with an axml chunk that ends inside a character", "axml.wav",
          withChunksAfterTheSamples (wavBytes (2, 44100, 16, 4000, 4000), xmlChunkCutInsideACharacter ("axml"), 12,
                                     false),
          1000, false },
        { "WAV with an iXML chunk that ends inside a character", "ixml.wav",
          withChunksAfterTheSamples (wavBytes (2, 44100, 16, 4000, 4000), xmlChunkCutInsideACharacter ("iXML"), 12,
                                     false),
          1000, false },
        { "WAV of unfilled size whose samples begin like an adtl list running past the end", "unfilled.wav",
          withChunksAfterTheSamples (wavBytes (2, 44100, 16, 0, 0), adtlListCutShort(), 228, false), 7, true },
        { "AIFF of unfilled size whose samples read as 2000 marker chunks", "unfilled.aiff",
          withChunksAfterTheSamples (aiffOfUnfilledSize, markers, markers.getSize(), true),
          (int) markers.getSize() / 4, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.description);
        const auto file = writeBytes (pathFor (c.name), c.bytes);
        auto error = LoadError::none;
        const auto reader = AudioFileOpener::open (file, error);
        ASSERT_NE (reader, nullptr) << error;
        EXPECT_EQ (reader->lengthInSamples, c.frames);
        EXPECT_EQ (reader->metadataValues.size(), 0) << "the framework's reader never saw the metadata";

        const auto track = load (file, 44100.0, error);
        ASSERT_NE (track, nullptr) << error;
        EXPECT_EQ (track->audio.getNumSamples(), c.frames);
        EXPECT_EQ (track->incomplete, c.incomplete);
    }
}

TEST_F (ReferenceTrackLoad, EveryFileThatOnceBrokeTheLoaderNowLoadsOrIsRefused)
{
    // Inputs that crashed or hung a load once (found by review or by the loader's fuzz
    // target), kept as they were; each is loaded as every format the plug-in opens.
    const auto hostile = juce::File (PARLEX_TEST_FIXTURES_DIR).getChildFile ("hostile");
    const auto inputs = hostile.findChildFiles (juce::File::findFiles, false);
    ASSERT_FALSE (inputs.isEmpty());

    for (const auto& input : inputs)
    {
        for (const auto* extension : { ".wav", ".aiff", ".flac", ".ogg", ".mp3" })
        {
            SCOPED_TRACE (input.getFileName() + " as " + extension);
            const auto file = pathFor ("input" + juce::String (extension));
            ASSERT_TRUE (input.copyFileTo (file));

            auto error = LoadError::none;
            const auto track = load (file, 48000.0, error);

            if (track == nullptr)
            {
                EXPECT_EQ (error, unsupportedFormat);
                continue;
            }

            expectTrackInvariants (*track, 48000.0);
            expectAllFinite (*track);
        }
    }
}

namespace
{
/** An ID3v2.3 tag of the given size in all (cover art, say), with a title frame and padding. */
juce::MemoryBlock id3Tag (size_t totalSize)
{
    const auto body = totalSize - 10;
    juce::MemoryBlock tag (totalSize, true);
    auto* bytes = static_cast<juce::uint8*> (tag.getData());
    std::memcpy (bytes, "ID3\x03\x00\x00", 6);

    for (int i = 0; i < 4; ++i)
        bytes[6 + i] = (juce::uint8) ((body >> (7 * (3 - i))) & 0x7f);

    std::memcpy (bytes + 10, "TIT2\x00\x00\x00\x05\x00\x00\x00song", 15);
    return tag;
}

/** The RMS level in dB of samples [start, end) of a channel. */
float levelDb (const ReferenceTrack& track, int channel, double startSeconds, double endSeconds)
{
    const auto start = (int) (startSeconds * track.sampleRate);
    const auto end = juce::jmin (track.audio.getNumSamples(), (int) (endSeconds * track.sampleRate));
    return decibels (rmsOf (track.audio.getReadPointer (channel, start), end - start));
}

/** The frequency of a sine over [start, end) of the left channel, by its rising zero crossings. */
double frequencyOf (const ReferenceTrack& track, double startSeconds, double endSeconds)
{
    const auto start = (int) (startSeconds * track.sampleRate);
    const auto count = (int) ((endSeconds - startSeconds) * track.sampleRate);
    return countRisingZeroCrossings (track.audio.getReadPointer (0, start), count) / (endSeconds - startSeconds);
}
} // namespace

TEST_F (ReferenceTrackLoad, StreamsThatChangeOnTheWayKeepOneShapeTheirLengthAndTheirPitch)
{
    // Two one-second parts of a 1 kHz sine at 0.25, stitched with cat as broadcasts and radio
    // captures are (tests/fixtures/README.md; Ogg makes a chained stream of them): the second
    // part changes the channel count or halves the rate. Loaded for a session at 48 kHz, as a
    // slot loads them.
    const char* const names[] { "stereo-then-mono.aac", "mono-then-stereo.aac", "rate-44k-then-22k.aac",
                                "stereo-then-mono.mp3", "rate-44k-then-22k.mp3", "stereo-then-mono.ogg",
                                "rate-44k-then-22k.ogg" };

    for (const auto* name : names)
    {
        SCOPED_TRACE (name);
        auto error = LoadError::none;
        const auto track = load (fixture ("streams").getChildFile (name), 48000.0, error);
        ASSERT_NE (track, nullptr) << error;
        expectTrackInvariants (*track, 48000.0);
        expectAllFinite (*track);

        // The encoders' priming and padding add a frame or two to each part.
        EXPECT_NEAR (track->lengthSeconds, 2.0, 0.15);

        for (const auto part : { 0.0, 1.0 })
        {
            SCOPED_TRACE (part == 0.0 ? "first part" : "second part");
            EXPECT_NEAR (frequencyOf (*track, part + 0.3, part + 0.8), 1000.0, 10.0);

            for (int channel = 0; channel < 2; ++channel)
                EXPECT_NEAR (levelDb (*track, channel, part + 0.3, part + 0.8), decibels (0.25f / std::sqrt (2.0f)),
                             0.5f);
        }
    }
}

TEST_F (ReferenceTrackLoad, SurroundFilesAreFoldedToStereoByTheStandardDownmix)
{
    // Centre 1 kHz, LFE 60 Hz and left surround 2.5 kHz, each a sine at 0.25; the rest silent.
    // The centre and the surround reach their sides at -3 dB and the LFE not at all, so the
    // right channel holds the centre alone and the left the centre and the surround.
    struct Case
    {
        const char* name;
        double start, end;
        float tolerance;
    };

    const Case cases[] {
        { "surround-5.1.wav", 0.0, 0.05, 0.05f },
        { "surround-5.1.flac", 0.1, 0.7, 0.05f },
        { "surround-5.1.m4a", 0.2, 0.8, 0.3f },
        { "surround-5.1.aac", 0.2, 0.8, 0.3f },
        { "surround-5.1.ogg", 0.2, 0.8, 0.3f },
    };

    const auto sineDb = decibels (0.25f / std::sqrt (2.0f));

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto error = LoadError::none;
        const auto track = load (fixture ("streams").getChildFile (c.name), 48000.0, error);
        ASSERT_NE (track, nullptr) << error;
        EXPECT_EQ (track->facts.channels, 6);
        EXPECT_NEAR (levelDb (*track, 1, c.start, c.end), sineDb - 3.01f, c.tolerance) << "the centre alone, at -3 dB";
        EXPECT_NEAR (levelDb (*track, 0, c.start, c.end), sineDb, c.tolerance) << "centre and surround at -3 dB each";
    }

    // A quadraphonic file written by the framework: left and right as they are, each surround
    // at -3 dB into its side, all in phase.
    const auto quad = writeWav (pathFor ("quad.wav"), sine ({ 0.5f, 0.25f, 0.4f, 0.2f }, 48000, 48000.0), 48000.0);
    auto error = LoadError::none;
    const auto track = load (quad, 48000.0, error);
    ASSERT_NE (track, nullptr) << error;
    EXPECT_NEAR (rmsOf (track->audio.getReadPointer (0), 48000),
                 (0.5f + 0.4f * StereoDownmix::minus3dB) / std::sqrt (2.0f), 0.001f);
    EXPECT_NEAR (rmsOf (track->audio.getReadPointer (1), 48000),
                 (0.25f + 0.2f * StereoDownmix::minus3dB) / std::sqrt (2.0f), 0.001f);
}

TEST_F (ReferenceTrackLoad, AFileBehindID3v2TagsIsReadAsWhatFollowsThem)
{
    // Taggers put ID3v2 tags (cover art and all, often tens of kilobytes) in front of any
    // format; two in a row happen too.
    juce::FlacAudioFormat flac;
    const auto flacFile = pathFor ("notes.flac");
    auto error = LoadError::none;
    const auto notes = load (fixture ("notes-1.5s.wav"), 44100.0, error);
    ASSERT_NE (notes, nullptr) << error;
    ASSERT_TRUE (writeAudio (flac, flacFile, notes->audio, 44100.0, 16));

    const std::pair<const char*, juce::File> untagged[] {
        { "flac", flacFile },
        { "wav", fixture ("notes-1.5s.wav") },
        { "mp3", fixture ("notes-1.5s.mp3") },
        { "aac", fixture ("notes-1.5s.aac") },
        { "wv", fixture ("notes-1.5s.wv") },
    };

    for (const auto& [extension, original] : untagged)
    {
        const auto plain = load (original, 44100.0, error);
        ASSERT_NE (plain, nullptr) << extension << ": " << error;

        for (const auto& tags : { std::vector<size_t> { 30000 }, std::vector<size_t> { 600, 9000 } })
        {
            SCOPED_TRACE (juce::String (extension) + " behind " + juce::String ((int) tags.size()) + " tag(s)");
            juce::MemoryBlock bytes;

            for (const auto size : tags)
                bytes.append (id3Tag (size).getData(), size);

            const auto body = bytesOf (original);
            bytes.append (body.getData(), body.getSize());
            const auto tagged =
                load (writeBytes (pathFor (juce::String ("tagged.") + extension), bytes), 44100.0, error);

            ASSERT_NE (tagged, nullptr) << error;
            EXPECT_EQ (tagged->audio.getNumSamples(), plain->audio.getNumSamples());
            EXPECT_FLOAT_EQ (tagged->integratedLufs, plain->integratedLufs);
        }
    }
}

TEST_F (ReferenceTrackLoad, EmptyAndOneByteFilesOfEveryExtensionSayWhatTheyAre)
{
    for (const auto* extension :
         { ".wav", ".aif", ".aiff", ".flac", ".mp3", ".ogg", ".m4a", ".mp4", ".aac", ".opus", ".wv" })
    {
        SCOPED_TRACE (extension);
        auto error = LoadError::none;
        EXPECT_EQ (load (writeBytes (pathFor (juce::String ("empty") + extension), {}), 48000.0, error), nullptr);
        EXPECT_EQ (error, emptyFile);

        for (const int byte : { 0x00, 0xff, (int) 'I' })
        {
            const juce::uint8 single[] { (juce::uint8) byte };
            EXPECT_EQ (load (writeBytes (pathFor (juce::String ("one") + extension), { single, 1 }), 48000.0, error),
                       nullptr);
            EXPECT_EQ (error, unsupportedFormat) << byte;
        }
    }
}

TEST_F (ReferenceTrackLoad, AFlacWhoseFramesDisagreeWithItsStreamInfoPlaysTheFramesAsTheyAre)
{
    // libFLAC does not hold the frames to STREAMINFO (it passes null for the channels a frame
    // lacks); each frame is read in its own shape and brought to the one STREAMINFO declares.
    struct Case
    {
        const char* description;
        int channels, bits, claimedChannels, claimedBits;
    };

    const Case cases[] {
        { "mono FLAC whose STREAMINFO claims two channels", 1, 16, 2, 16 },
        { "stereo FLAC whose STREAMINFO claims eight channels", 2, 16, 8, 16 },
        { "16-bit FLAC whose STREAMINFO claims 24 bits", 2, 16, 2, 24 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.description);
        const auto file =
            flacWithStreamInfoPatched (pathFor ("lying.flac"), c.channels, c.bits, c.claimedChannels, c.claimedBits);
        auto error = LoadError::none;
        const auto track = load (file, 44100.0, error);
        ASSERT_NE (track, nullptr) << error;
        expectAllFinite (*track);
        EXPECT_EQ (track->audio.getNumSamples(), 88200);

        // A frame read at the depth STREAMINFO claims would be 48 dB down, a channel it lacks
        // silent.
        for (int channel = 0; channel < 2; ++channel)
            EXPECT_NEAR (decibels (rmsOf (track->audio.getReadPointer (channel), 88200)),
                         decibels (rmsOf (noise (88200).getReadPointer (c.channels == 1 ? 0 : channel), 88200)), 0.1f);
    }
}

TEST_F (ReferenceTrackLoad, EveryReaderReadsTheSameFromMemoryAsFromDiskAndAfterASeek)
{
    for (const auto* name : { "notes-1.5s.wav", "notes-1.5s.mp3", "notes-1.5s-aac.m4a", "notes-1.5s.opus",
                              "notes-1.5s.wv", "streams/notes-24bit.flac", "streams/surround-5.1.aac",
                              "streams/stereo-then-mono.ogg" })
    {
        SCOPED_TRACE (name);
        auto error = LoadError::none;
        auto incomplete = false;
        const auto bytes = bytesOf (fixture (name));
        const auto fromDisk = AudioFileOpener::open (fixture (name), error);
        const auto fromMemory = AudioFileOpener::open (EncodedFile::inMemory (bytes.getData(), bytes.getSize()), error,
                                                       incomplete, [] { return false; });
        ASSERT_NE (fromDisk, nullptr);
        ASSERT_NE (fromMemory, nullptr) << error;
        ASSERT_EQ (fromMemory->lengthInSamples, fromDisk->lengthInSamples);
        ASSERT_EQ (fromMemory->numChannels, fromDisk->numChannels);

        const auto length = (int) fromDisk->lengthInSamples;
        juce::AudioBuffer<float> a ((int) fromDisk->numChannels, length), b ((int) fromDisk->numChannels, length);
        fromDisk->read (&a, 0, length, 0, true, true);
        fromMemory->read (&b, 0, length, 0, true, true);

        for (int channel = 0; channel < a.getNumChannels(); ++channel)
            for (int k = 0; k < length; ++k)
                ASSERT_EQ (a.getSample (channel, k), b.getSample (channel, k)) << channel << ":" << k << " of " << length;

        // Out of order, each reader seeks: back to the middle, then to the start, where the
        // priming must be dropped as on the first pass.
        for (const auto start : { length / 2, 0 })
        {
            juce::AudioBuffer<float> stretch (b.getNumChannels(), 2048);
            fromMemory->read (&stretch, 0, 2048, start, true, true);

            for (int channel = 0; channel < b.getNumChannels(); ++channel)
                for (int k = 0; k < juce::jmin (2048, length - start); ++k)
                    ASSERT_NEAR (stretch.getSample (channel, k), b.getSample (channel, start + k), 1.0e-6f)
                        << "from " << start << ", " << channel << ":" << k;
        }
    }
}

TEST_F (ReferenceTrackLoad, WavAndAiffAsTheFieldsToolsWriteThemLoadOrSayWhyNot)
{
    // -6 dBFS left and -12 dBFS right, two seconds at 44.1 kHz, 16-bit.
    constexpr int numSamples = 2 * 44100;
    const auto source = pathFor ("source.wav");
    juce::WavAudioFormat wav;
    ASSERT_TRUE (writeAudio (wav, source, sine ({ 0.5f, 0.25f }, numSamples, 44100.0), 44100.0, 16, 0));

    const auto made = [&] (const juce::String& name, const juce::StringArray& options)
    {
        const auto file = pathFor (name);
        juce::StringArray command { "ffmpeg", "-v", "error", "-y", "-i", source.getFullPathName() };
        command.addArray (options);
        command.add (file.getFullPathName());
        juce::ChildProcess ffmpeg;
        EXPECT_TRUE (ffmpeg.start (command) && ffmpeg.waitForProcessToFinish (60000) && ffmpeg.getExitCode() == 0) << name;
        return file;
    };

    const auto patched = [&] (const juce::File& file, size_t at, const juce::MemoryBlock& bytes)
    {
        auto content = bytesOf (file);
        content.copyFrom (bytes.getData(), (int) at, bytes.getSize());
        return writeBytes (pathFor ("patched-" + file.getFileName()), content);
    };

    // The format tag, the first field of the "fmt " chunk, wherever the writer put it.
    const auto formatTagAt = [&] (const juce::File& file)
    {
        const auto content = bytesOf (file);
        const auto* begin = static_cast<const char*> (content.getData());
        const char id[] { 'f', 'm', 't', ' ' };
        return (size_t) (std::search (begin, begin + content.getSize(), id, id + 4) - begin) + 8;
    };

    const auto rf64 = made ("rf64.wav", { "-c:a", "pcm_s24le", "-rf64", "always" });
    const juce::uint16 floatTag = 3;

    struct Case
    {
        const char* what;
        juce::File file;
        float levelToleranceDb;
    };

    // A broadcast WAV of the BW64 name, and AIFF-C codings the framework's reader leaves out.
    const Case playable[] {
        { "RF64", rf64, 0.01f },
        { "BW64", patched (rf64, 0, juce::MemoryBlock ("BW64", 4)), 0.01f },
        { "AIFF-C mu-law", made ("ulaw.aifc", { "-c:a", "pcm_mulaw", "-f", "aiff" }), 0.1f },
        { "AIFF-C A-law", made ("alaw.aifc", { "-c:a", "pcm_alaw", "-f", "aiff" }), 0.1f },
        { "AIFF-C 64-bit float", made ("fl64.aifc", { "-c:a", "pcm_f64be", "-f", "aiff" }), 0.01f },
    };

    for (const auto& c : playable)
    {
        auto error = LoadError::none;
        const auto track = load (c.file, 44100.0, error);
        ASSERT_NE (track, nullptr) << c.what << ": " << error;
        EXPECT_EQ (track->audio.getNumSamples(), numSamples) << c.what;
        EXPECT_NEAR (decibels (rmsOf (track->audio.getReadPointer (0, 22050), 44100)), decibels (0.5f / std::sqrt (2.0f)),
                     c.levelToleranceDb) << c.what;
        EXPECT_NEAR (decibels (rmsOf (track->audio.getReadPointer (1, 22050), 44100)), decibels (0.25f / std::sqrt (2.0f)),
                     c.levelToleranceDb) << c.what;
    }

    // A 16-bit WAV whose format says floating point would play its bytes as noise far above
    // full scale; one whose samples chunk holds no frame is empty.
    juce::AudioBuffer<float> nothing (2, 0);
    const auto noFrames = pathFor ("no-frames.wav");
    ASSERT_TRUE (writeAudio (wav, noFrames, nothing, 44100.0, 16, 0));
    const auto noFramesAiff = pathFor ("no-frames.aiff");
    juce::AiffAudioFormat aiff;
    ASSERT_TRUE (writeAudio (aiff, noFramesAiff, nothing, 44100.0, 16, 0));

    const std::pair<const char*, std::pair<juce::File, LoadError>> refused[] {
        { "16-bit float WAV", { patched (source, formatTagAt (source), juce::MemoryBlock (&floatTag, 2)), unsupportedFormat } },
        { "WAV of no frame", { noFrames, emptyFile } },
        { "AIFF of no frame", { noFramesAiff, emptyFile } },
    };

    for (const auto& [what, fileAndError] : refused)
    {
        auto error = LoadError::none;
        EXPECT_EQ (load (fileAndError.first, 44100.0, error), nullptr) << what;
        EXPECT_EQ (error, fileAndError.second) << what;
    }
}

#include "core/OrvimolParlexProcessor.h"
#include "core/ParameterIds.h"
#include "engine/StreamingPlatforms.h"
#include "analysis/TruePeakMeter.h"
#include "support/PlayingTransport.h"
#include "support/TestAudioFiles.h"
#include "support/ToolRun.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

namespace
{
// The host and the song's file run at different rates, so a reference lines up with the mix only
// after a rate conversion. A block of 480 samples lasts 10 ms at the host's rate.
constexpr double hostRate = 48000.0;
constexpr double fileRate = 44100.0;
constexpr int blockSize = 480;

/** Tones that come and go, the same song at whatever rate it is made for. */
float songSample (int channel, double seconds)
{
    // The weights 1, 1/2 and so on to 1/6 add up to 2.45, so after the factor 0.3 the song stays
    // below 0.74 and cannot clip.
    const double tones[] { 110.0, 330.0, 587.0, 1244.0, 3100.0, 7400.0 };
    double sample = 0.0;

    for (size_t k = 0; k < std::size (tones); ++k)
    {
        // Each tone swells at its own pace, from 0.3 Hz for the first to 1.3 Hz for the last, so a
        // stretch taken from the wrong moment differs in level and spectrum.
        const auto swell = 0.5 + 0.5 * std::sin (juce::MathConstants<double>::twoPi * (0.3 + 0.2 * (double) k) * seconds);
        sample += (channel == 0 || k % 2 == 0 ? 1.0 : 0.8) * swell
                * std::sin (juce::MathConstants<double>::twoPi * tones[k] * seconds) / (1.0 + (double) k);
    }

    return (float) (0.3 * sample);
}

// Gives the value for the platform parameter, which counts services from one: the first in the
// list is 1. An unknown name throws, so no test goes on with the wrong service.
int platformIndex (const char* name)
{
    for (size_t i = 0; i < StreamingPlatforms::all().size(); ++i)
        if (juce::String (StreamingPlatforms::all()[i].name) == name)
            return (int) i + 1;

    throw std::runtime_error (std::string ("no service ") + name);
}

// Takes both channels as one signal, hence the division by twice the count. The count must be
// above zero and the range must lie inside the buffer.
double rms (const juce::AudioBuffer<float>& buffer, int from, int count)
{
    double sum = 0.0;

    for (int channel = 0; channel < 2; ++channel)
        for (int i = from; i < from + count; ++i)
            sum += (double) buffer.getSample (channel, i) * buffer.getSample (channel, i);

    return std::sqrt (sum / (2.0 * count));
}

/** The plug-in on a host that plays the song as its mix, at 48 kHz, block after block, and
    waits for the codec's worker as a real-time device's pace would. */
class CodecPreviewTest : public testing::Test
{
protected:
    void SetUp() override
    {
        processor.setPlayHead (&transport);
        processor.prepareToPlay (hostRate, blockSize);
    }

    // The transport is declared after the processor and so destroyed before it. Clearing the play
    // head here keeps the processor from pointing at a dead object.
    void TearDown() override { processor.setPlayHead (nullptr); }

    void set (const juce::String& id, float value)
    {
        // setValueNotifyingHost takes 0 to 1, so a plain value such as a service's index goes
        // through the parameter's own range first. The id must name an existing parameter.
        auto* parameter = processor.apvts.getParameter (id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }

    /** The codec is chosen on the message thread, as in a host's idle time. */
    void waitForCodec (const LossyCodec& codec)
    {
        // Running the dispatch loop lets pending messages be handled on this thread, where a plain
        // sleep would hold them up. 400 turns of 5 ms allow about two seconds.
        for (int wait = 0; wait < 400 && processor.getHeardCodec() != codec; ++wait)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);

        ASSERT_EQ (processor.getHeardCodec().getLabel(), codec.getLabel());
    }

    void loadSong (int slot, double seconds)
    {
        // Sample 44100 of the file and sample 48000 of the mix are the same moment of the song,
        // one second in.
        const auto file = files.writeWav ("song.wav", fileRate, 2, (juce::int64) (fileRate * seconds),
                                          [] (int channel, juce::int64 i) { return songSample (channel, (double) i / fileRate); });
        processor.loadReferenceFile (slot, file);

        for (int attempt = 0; attempt < 3000 && ! processor.getSlot (slot).hasTrack; ++attempt)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);

        ASSERT_TRUE (processor.getSlot (slot).hasTrack);
    }

    /** Plays the song as the host's mix from where the last call stopped; returns the output. */
    juce::AudioBuffer<float> play (double seconds)
    {
        const auto numSamples = (int) (seconds * hostRate);
        juce::AudioBuffer<float> output (2, numSamples), block (2, blockSize);
        juce::MidiBuffer midi;

        for (int start = 0; start + blockSize <= numSamples; start += blockSize)
        {
            for (int channel = 0; channel < 2; ++channel)
                for (int i = 0; i < blockSize; ++i)
                    block.setSample (channel, i, songSample (channel, (double) (played + i) / hostRate));

            transport.timeline = played;
            processor.processBlock (block, midi);
            played += blockSize;

            for (int channel = 0; channel < 2; ++channel)
                output.copyFrom (channel, start, block, channel, 0, blockSize);

            // A lossless tier hands nothing to the codec's thread, which so never catches up.
            for (int wait = 0; wait < 2000 && ! processor.getHeardCodec().isLossless() && ! processor.hasCodecCaughtUp(); ++wait)
                std::this_thread::sleep_for (std::chrono::microseconds (200));
        }

        return output;
    }

    TestAudioFiles files;
    OrvimolParlexProcessor processor;
    PlayingTransport transport;
    juce::int64 played = 0;
};
} // namespace

TEST_F (CodecPreviewTest, BothSidesDecodeInStepWithTheMixAtTheReportedLatencyAndTheSwitchToBHoldsItsLevel)
{
    // Twelve seconds outlast the eight played below, so the reference does not run out while B is
    // heard.
    loadSong (0, 12.0);
    set (ParameterIds::platform, (float) platformIndex ("Apple Music"));
    set (ParameterIds::codecPreview, 1.0f);
    waitForCodec ({ LossyCodec::Kind::aac, 256 });

    const auto latency = processor.getLatencySamples();
    EXPECT_GT (latency, 1024) << "the codec's frames and lookahead";
    // The bound is 9600 samples. It also keeps the comparisons below, which begin a second in,
    // from reaching back before the start of the song.
    EXPECT_LT (latency, (int) (0.2 * hostRate));

    const auto onA = play (5.0);
    set (ParameterIds::refActive, 1.0f);
    const auto onB = play (3.0);

    // What leaves the plug-in now is the mix as it was the latency ago, through AAC.
    double ab = 0.0, aa = 0.0, bb = 0.0;
    for (int channel = 0; channel < 2; ++channel)
        for (int i = (int) hostRate; i < (int) (4.5 * hostRate); ++i)
        {
            const double mix = songSample (channel, (double) (i - latency) / hostRate), heard = onA.getSample (channel, i);
            ab += mix * heard;
            aa += mix * mix;
            bb += heard * heard;
        }
    // Dividing by both energies makes a constant gain irrelevant; the figure drops when the output
    // is shifted in time or changed in shape.
    EXPECT_GT (ab / std::sqrt (aa * bb), 0.99);

    // B, the same song matched to the mix, takes over through the same codec at the same
    // level: window by window across the switch, which reaches the output the latency later,
    // the output follows the song's own level.
    juce::AudioBuffer<float> heard (2, onA.getNumSamples() + onB.getNumSamples()), song (2, heard.getNumSamples());
    for (int channel = 0; channel < 2; ++channel)
    {
        heard.copyFrom (channel, 0, onA, channel, 0, onA.getNumSamples());
        heard.copyFrom (channel, onA.getNumSamples(), onB, channel, 0, onB.getNumSamples());

        for (int i = 0; i < song.getNumSamples(); ++i)
            song.setSample (channel, i, songSample (channel, (double) (i - latency) / hostRate));
    }

    const auto switchAt = onA.getNumSamples();
    const auto half = (int) (0.5 * hostRate);
    // The gain over the half second before the switch is the yardstick, so the windows below look
    // for a change of level and do not demand unity gain.
    const auto gainDb = juce::Decibels::gainToDecibels (rms (heard, switchAt - half, half) / rms (song, switchAt - half, half));
    const auto window = (int) (0.02 * hostRate);

    // Windows of 960 samples, 20 ms, run from five before the switch to half a second after it
    // reaches the output. Dividing by the song's level in the same window cancels its swells, so a
    // dip or jump stands out.
    for (int start = switchAt - 5 * window; start < switchAt + latency + half; start += window)
        EXPECT_NEAR (juce::Decibels::gainToDecibels (rms (heard, start, window) / rms (song, start, window)), gainDb, 1.0)
            << "at " << (start - switchAt) << " samples from the switch";

    EXPECT_EQ (processor.getCodecLateSamples(), 0);
}

TEST_F (CodecPreviewTest, WhatALosslessTierTakesAwayIsSilenceAndWhatALossyCodecTakesAwayIsQuietButThere)
{
    loadSong (0, 12.0);
    // At 2 the preview gives out what the codec took away, not what it left, so a lossless service
    // has to be silent.
    set (ParameterIds::codecPreview, 2.0f);

    struct Case
    {
        const char* service;
        LossyCodec codec;
        bool silent;
    };

    for (const auto& c : { Case { "Tidal", {}, true }, Case { "YouTube", { LossyCodec::Kind::opus, 128 }, false },
                           Case { "Deezer", { LossyCodec::Kind::mp3, 320 }, false } })
    {
        SCOPED_TRACE (c.service);
        set (ParameterIds::platform, (float) platformIndex (c.service));
        waitForCodec (c.codec);
        // Plays out what the previous setting left in the latency, so that only the second stretch
        // is measured.
        const auto before = play (1.5);
        const auto heard = play (1.5);
        // A fixed figure for the song's level, 0.21 or about -13.6 dB, which puts the upper limit
        // for a lossy codec at about -33.6 dB.
        const auto songDb = juce::Decibels::gainToDecibels (0.3 * 0.7);
        // The floor has to be this low: with the default of -100 dB, digital silence would read
        // -100 and miss the limit of -150.
        const auto artefactsDb = juce::Decibels::gainToDecibels (rms (heard, 0, heard.getNumSamples()), -200.0);

        if (c.silent)
            EXPECT_LT (artefactsDb, -150.0);
        else
            EXPECT_TRUE (artefactsDb < songDb - 20.0 && artefactsDb > -120.0) << artefactsDb << " dB";
    }
}

TEST_F (CodecPreviewTest, ABypassPassesTheMixUnchangedAndInStepWithTheLatencyTheHostWasToldOf)
{
    set (ParameterIds::platform, (float) platformIndex ("Deezer"));
    set (ParameterIds::codecPreview, 1.0f);
    waitForCodec ({ LossyCodec::Kind::mp3, 320 });
    const auto latency = processor.getLatencySamples();
    ASSERT_GT (latency, 0);

    play (1.0);
    set (ParameterIds::bypass, 1.0f);
    const auto bypassed = play (1.0);
    // The counter already stands after the last block: 96000 less the 48000 just played gives
    // 48000, the position of this stretch's first sample.
    const auto firstSample = played - bypassed.getNumSamples();

    // What was heard before the bypass plays out its latency; then the mix exactly as it
    // came a latency ago.
    auto largestError = 0.0f;
    for (int channel = 0; channel < 2; ++channel)
        for (int i = latency; i < bypassed.getNumSamples(); ++i)
            largestError = std::max (largestError, std::abs (bypassed.getSample (channel, i)
                                                             - songSample (channel, (double) (firstSample + i - latency) / hostRate)));

    EXPECT_LT (largestError, 1.0e-6f);
}

namespace
{
/** FFmpeg's own command line, outside the project: encodes the file as a service would and
    decodes it again to 32-bit float. */
juce::AudioBuffer<float> decodedByFfmpeg (const juce::File& master, const juce::String& encoder, int kbps,
                                          const juce::String& extension)
{
    const auto encoded = master.getSiblingFile ("encoded." + extension);
    const auto decoded = master.getSiblingFile ("decoded.wav");

    // The order matters, as the second command reads what the first wrote. Decoding to float keeps
    // peaks above full scale, which an integer format would clip.
    for (const auto& command : { juce::StringArray { "ffmpeg", "-v", "error", "-y", "-i", master.getFullPathName(), "-c:a",
                                                     encoder, "-b:a", juce::String (kbps) + "k", encoded.getFullPathName() },
                                 juce::StringArray { "ffmpeg", "-v", "error", "-y", "-i", encoded.getFullPathName(), "-c:a",
                                                     "pcm_f32le", decoded.getFullPathName() } })
    {
        juce::ChildProcess process;
        EXPECT_TRUE (process.start (command)) << "ffmpeg is installed by the test dependencies";
        // Reading the output to its end waits for ffmpeg to finish, so it comes before the exit
        // code is asked for.
        process.readAllProcessOutput();
        EXPECT_EQ (process.getExitCode(), 0u) << command.joinIntoString (" ");
    }

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    const std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (decoded));
    juce::AudioBuffer<float> audio (2, reader != nullptr ? (int) reader->lengthInSamples : 0);

    if (reader != nullptr)
        reader->read (&audio, 0, audio.getNumSamples(), 0, true, true);

    return audio;
}

float truePeakDbOf (const juce::AudioBuffer<float>& audio)
{
    // A new meter for each call, so no peak carries over from earlier audio.
    TruePeakMeter meter;
    return juce::Decibels::gainToDecibels (meter.measure (audio.getReadPointer (0), audio.getReadPointer (1), audio.getNumSamples()),
                                           -200.0f);
}
} // namespace

TEST (CodecPeaks, AMasterPeakingAtMinusOneDecodesAboveFullScaleAndIsReportedAsFfmpegDecodesIt)
{
    // A loud, clipped master that fades in and out of silence: its true peak at -1 dBTP, its
    // edges sharp enough for the codec's band limit to ring past full scale.
    constexpr double rate = 44100.0;
    juce::AudioBuffer<float> master (2, (int) (8.0 * rate));
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < master.getNumSamples(); ++i)
        {
            const auto t = i / rate;
            // Zero until 0.2 s, full from 0.7 s to 7.3 s and zero again from 7.8 s; at 0.45 s the
            // fade is 0.5.
            const auto fade = juce::jlimit (0.0, 1.0, std::min ((t - 0.2) / 0.5, (7.8 - t) / 0.5));
            master.setSample (channel, i, (float) fade * std::tanh (20.0f * songSample (channel, t)));
        }
    // True peak scales with gain, so one measurement is enough: a master read at +0.5 dBTP gets
    // -1.5 dB and lands on -1.
    master.applyGain (juce::Decibels::decibelsToGain (-1.0f - truePeakDbOf (master)));
    ASSERT_NEAR (truePeakDbOf (master), -1.0f, 0.01f);

    const TestAudioFiles files;
    const auto file = files.writeWav ("master.wav", rate, 2, master.getNumSamples(),
                                      [&] (int channel, juce::int64 i) { return master.getSample (channel, (int) i); }, 32);
    const auto ffmpegPeakDb = truePeakDbOf (decodedByFfmpeg (file, "aac", 256, "m4a"));
    std::cout << "AAC 256 decode by ffmpeg: " << ffmpegPeakDb << " dBTP\n";
    EXPECT_GT (ffmpegPeakDb, 0.0f) << "the decode passes full scale";

    // The tool, as an engineer checks a master before release.
    const auto run = ToolRun::of ({ "analyze", "--platform", "apple-music", "--json", file.getFullPathName() });
    ASSERT_EQ (run.exitCode, 0) << run.errors;
    const auto report = juce::JSON::parse (run.output)[0];
    EXPECT_EQ (report["codec"].toString(), "aac:256");
    EXPECT_NEAR ((float) report["postCodecTruePeakDb"], ffmpegPeakDb, 0.2f);
    // The trim is what brings the decoded peak back to -1 dBTP: a peak of +0.6 calls for -1.6 dB.
    EXPECT_NEAR ((float) report["codecTrimDb"], -1.0f - (float) report["postCodecTruePeakDb"], 0.01f);

    // The plug-in, with the master as the host's mix and as the reference, on Apple Music.
    OrvimolParlexProcessor processor;
    PlayingTransport transport;
    processor.setPlayHead (&transport);
    processor.prepareToPlay (rate, blockSize);
    processor.loadReferenceFile (0, file);
    for (int attempt = 0; attempt < 3000 && ! processor.getSlot (0).hasTrack; ++attempt)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);

    auto setParameter = [&] (const juce::String& id, float value)
    {
        auto* parameter = processor.apvts.getParameter (id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    };
    setParameter (ParameterIds::platform, (float) platformIndex ("Apple Music"));
    setParameter (ParameterIds::codecPreview, 1.0f);
    for (int wait = 0; wait < 400 && processor.getHeardCodec().isLossless(); ++wait)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);

    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;
    // A second of silence beyond the latency lets the master's end come through the codec before
    // the peaks are read.
    const auto tail = processor.getLatencySamples() + (int) rate;

    for (int start = 0; start < master.getNumSamples() + tail; start += blockSize)
    {
        // The buffer still holds the last block's output; clearing it also leaves silence once the
        // master has ended.
        block.clear();
        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < blockSize && start + i < master.getNumSamples(); ++i)
                block.setSample (channel, i, master.getSample (channel, start + i));

        transport.timeline = start;
        processor.processBlock (block, midi);

        for (int wait = 0; wait < 2000 && ! processor.hasCodecCaughtUp(); ++wait)
            std::this_thread::sleep_for (std::chrono::microseconds (200));
    }
    // The transport is destroyed before the processor here too, so the play head is taken away
    // first.
    processor.setPlayHead (nullptr);

    const auto mixPeak = processor.getDecodedPeakDb (false);
    const auto referencePeak = processor.getDecodedPeakDb (true);
    // Both figures must exist although the test never switches to the reference. They are
    // dereferenced below, so an empty one has to stop the test here.
    ASSERT_TRUE (mixPeak.has_value() && referencePeak.has_value());
    std::cout << "the plug-in's decode: mix " << *mixPeak << " dBTP, reference " << *referencePeak << " dBTP\n";
    EXPECT_NEAR (*mixPeak, ffmpegPeakDb, 0.2f);
    EXPECT_NEAR (*referencePeak, ffmpegPeakDb, 0.2f);
}

TEST (CodecPeaks, TheToolRendersWhatTheCodecMakesOfTheMixInLineWithIt)
{
    const TestAudioFiles files;
    const auto mix = files.writeWav ("mix.wav", fileRate, 2, (juce::int64) (4.0 * fileRate),
                                     [] (int channel, juce::int64 i) { return songSample (channel, (double) i / fileRate); });
    const auto out = files.getFolder().getChildFile ("out.wav");

    // The option takes a service's name as well as a codec with its bitrate.
    for (const auto* codec : { "youtube", "mp3:128" })
    {
        SCOPED_TRACE (codec);
        const auto run = ToolRun::of ({ "render", "--mix", mix.getFullPathName(), "--codec", codec, "--out", out.getFullPathName() });
        ASSERT_EQ (run.exitCode, 0) << run.errors;

        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        const std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (out));
        ASSERT_NE (reader, nullptr);
        ASSERT_EQ (reader->lengthInSamples, (juce::int64) (4.0 * fileRate));
        juce::AudioBuffer<float> heard (2, (int) reader->lengthInSamples);
        reader->read (&heard, 0, heard.getNumSamples(), 0, true, true);

        double ab = 0.0, aa = 0.0, bb = 0.0, error = 0.0;
        // Leaves out a second at each end and compares equal indices with no latency taken off, so
        // a delay left in the render would lower the correlation.
        for (int channel = 0; channel < 2; ++channel)
            for (int i = (int) fileRate; i < heard.getNumSamples() - (int) fileRate; ++i)
            {
                const double song = songSample (channel, i / fileRate), decoded = heard.getSample (channel, i);
                ab += song * decoded;
                aa += song * song;
                bb += decoded * decoded;
                error += (song - decoded) * (song - decoded);
            }

        EXPECT_GT (ab / std::sqrt (aa * bb), 0.99);
        // The squared difference must exceed a millionth of the song's energy, 60 dB down, so a
        // render that merely copied the mix would fail.
        EXPECT_GT (error, 1.0e-6 * aa) << "the codec took something away";
    }

    const auto unknown = ToolRun::of ({ "render", "--mix", mix.getFullPathName(), "--codec", "flac:900", "--out", out.getFullPathName() });
    EXPECT_EQ (unknown.exitCode, 2);
}

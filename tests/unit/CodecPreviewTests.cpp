#include "core/OrvimolParlexProcessor.h"
#include "core/ParameterIds.h"
#include "engine/StreamingPlatforms.h"
#include "support/PlayingTransport.h"
#include "support/TestAudioFiles.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

namespace
{
constexpr double hostRate = 48000.0;
constexpr double fileRate = 44100.0;
constexpr int blockSize = 480;

/** Tones that come and go, the same song at whatever rate it is made for. */
float songSample (int channel, double seconds)
{
    const double tones[] { 110.0, 330.0, 587.0, 1244.0, 3100.0, 7400.0 };
    double sample = 0.0;

    for (size_t k = 0; k < std::size (tones); ++k)
    {
        const auto swell = 0.5 + 0.5 * std::sin (juce::MathConstants<double>::twoPi * (0.3 + 0.2 * (double) k) * seconds);
        sample += (channel == 0 || k % 2 == 0 ? 1.0 : 0.8) * swell
                * std::sin (juce::MathConstants<double>::twoPi * tones[k] * seconds) / (1.0 + (double) k);
    }

    return (float) (0.3 * sample);
}

int platformIndex (const char* name)
{
    for (size_t i = 0; i < StreamingPlatforms::all().size(); ++i)
        if (juce::String (StreamingPlatforms::all()[i].name) == name)
            return (int) i + 1;

    throw std::runtime_error (std::string ("no service ") + name);
}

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

    void TearDown() override { processor.setPlayHead (nullptr); }

    void set (const juce::String& id, float value)
    {
        auto* parameter = processor.apvts.getParameter (id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }

    /** The codec is chosen on the message thread, as in a host's idle time. */
    void waitForCodec (const LossyCodec& codec)
    {
        for (int wait = 0; wait < 400 && processor.getHeardCodec() != codec; ++wait)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);

        ASSERT_EQ (processor.getHeardCodec().getLabel(), codec.getLabel());
    }

    void loadSong (int slot, double seconds)
    {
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

            for (int wait = 0; wait < 2000 && ! processor.hasCodecCaughtUp(); ++wait)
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
    loadSong (0, 12.0);
    set (ParameterIds::platform, (float) platformIndex ("Apple Music"));
    set (ParameterIds::codecPreview, 1.0f);
    waitForCodec ({ LossyCodec::Kind::aac, 256 });

    const auto latency = processor.getLatencySamples();
    EXPECT_GT (latency, 1024) << "the codec's frames and lookahead";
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
    const auto gainDb = juce::Decibels::gainToDecibels (rms (heard, switchAt - half, half) / rms (song, switchAt - half, half));
    const auto window = (int) (0.02 * hostRate);

    for (int start = switchAt - 5 * window; start < switchAt + latency + half; start += window)
        EXPECT_NEAR (juce::Decibels::gainToDecibels (rms (heard, start, window) / rms (song, start, window)), gainDb, 1.0)
            << "at " << (start - switchAt) << " samples from the switch";

    EXPECT_EQ (processor.getCodecLateSamples(), 0);
}

TEST_F (CodecPreviewTest, WhatALosslessTierTakesAwayIsSilenceAndWhatALossyCodecTakesAwayIsQuietButThere)
{
    loadSong (0, 12.0);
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
        const auto before = play (1.5);
        const auto heard = play (1.5);
        const auto songDb = juce::Decibels::gainToDecibels (0.3 * 0.7);
        const auto artefactsDb = juce::Decibels::gainToDecibels (rms (heard, 0, heard.getNumSamples()), -200.0);

        if (c.silent)
            EXPECT_LT (artefactsDb, -150.0);
        else
            EXPECT_TRUE (artefactsDb < songDb - 20.0 && artefactsDb > -120.0) << artefactsDb << " dB";
    }
}

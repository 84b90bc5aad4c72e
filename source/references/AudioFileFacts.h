#pragma once

#include <juce_core/juce_core.h>

#include <optional>

/** What an audio file holds, as its own stream says: the tool reports it and a slot's tip
    shows it. */
struct AudioFileFacts
{
    /** "WAV", "AIFF", "FLAC", "Ogg-Vorbis", "MP3", "M4A/AAC", "M4A/ALAC", "AAC", "Opus", "WavPack". */
    juce::String format;
    double sampleRate = 0.0;
    int channels = 0;

    /** Bits per sample of an uncompressed or lossless stream; empty for a lossy one. */
    std::optional<int> bitDepth;
    bool floatingPoint = false;

    /** One line for a tip: "FLAC · 44.1 kHz · 24 bit · 6 ch". */
    juce::String describe() const;
};

#pragma once

#include "engine/LossyCodec.h"

#include <juce_audio_basics/juce_audio_basics.h>

/** The true peak a whole song decodes at after a codec, as a listener's player decodes what
    a service sends: the largest inter-sample peak of its round trip, in dBTP. */
namespace CodecPeak
{
/** The song's first two channels (one channel counts as both) through codec at sampleRate.
    Throws std::runtime_error when this build of FFmpeg lacks the codec. */
float measureDb (const juce::AudioBuffer<float>& song, double sampleRate, const LossyCodec& codec);

/** The trim that keeps a peak at or below the ceiling: 0 for a peak already under it. */
float trimToCeilingDb (float peakDb, float ceilingDb) noexcept;
} // namespace CodecPeak

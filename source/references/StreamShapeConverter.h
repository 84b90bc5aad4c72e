#pragma once

#include "references/RateConverter.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>

/** Brings every block a decoder hands out to the channel layout and rate its stream declared
    when it was opened, so that a stream which changes on the way (a broadcast stitched from
    a stereo and a mono part, a radio capture that drops to 22 kHz) keeps one shape, its
    length and its pitch.

    A block of another layout is folded to stereo by the standard downmix and laid into the
    declared layout's left and right (a declared mono takes the mean of the two), so what is
    finally heard in stereo is the fold of the block either way. A block at another rate goes
    through a band-limited converter, flushed when the rate changes again or the stream ends.
    Blocks already in the declared shape pass through untouched.
*/
class StreamShapeConverter
{
public:
    StreamShapeConverter (double declaredRate, const juce::AudioChannelSet& declaredLayout);
    ~StreamShapeConverter();

    /** Converts one decoded block; returns how many samples of the declared shape are ready
        through getChannels(), valid until the next call. May be 0 while a converter fills.
        Throws std::bad_alloc when a buffer or converter cannot be had. */
    int convert (const float* const* channels, const juce::AudioChannelSet& layout, double rate, int numSamples);

    /** Once the stream has ended: what a rate converter still holds; 0 when nothing. */
    int flush();

    /** Forgets whatever is in flight, as after a seek. */
    void reset();

    const float* const* getChannels() const noexcept { return ready; }

    /** Rates closer than this to the declared one are taken as equal. */
    static constexpr double sameRateTolerance = 0.5;

private:
    const float* const* layIntoDeclaredLayout (const float* const* channels, const juce::AudioChannelSet& layout,
                                               int numSamples);
    int convertRate (const float* const* channels, double rate, int numSamples);
    int flushConverterInto (int offset);
    float* const* outputAt (int offset, int numSamples);

    const double declaredRate;
    const juce::AudioChannelSet declaredLayout;
    const int numChannels;

    juce::AudioBuffer<float> fold, laid, output;
    std::unique_ptr<RateConverter> converter;
    double converterRate = 0.0;
    const float* const* ready = nullptr;
    std::vector<float*> outputPointers;
};

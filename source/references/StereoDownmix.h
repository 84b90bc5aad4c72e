#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

/** Folds any channel layout into stereo by the standard downmix (ITU-R BS.775): the front
    left and right as they are, the centre and every surround or height channel at -3 dB into
    its side (both sides for those on the centre line), the LFE left out. A mono layout plays
    on both sides at full level, as a mono file always has; channels without a known place
    (a discrete layout) give their first two as left and right and leave the rest out.
*/
class StereoDownmix
{
public:
    explicit StereoDownmix (const juce::AudioChannelSet& layout);

    /** Writes the fold of numSamples samples of every channel of the layout into left and
        right, which must not be among the inputs. */
    void apply (const float* const* channels, float* left, float* right, int numSamples) const noexcept;

    /** The gain of -3 dB that BS.775 gives the centre and the surrounds. */
    static constexpr float minus3dB = 0.70710678f;

private:
    struct Gains
    {
        float left = 0.0f;
        float right = 0.0f;
    };

    static Gains gainsFor (juce::AudioChannelSet::ChannelType type, int index);

    std::vector<Gains> gains;
};

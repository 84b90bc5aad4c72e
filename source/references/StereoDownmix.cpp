/*
 * Folds audio of a given channel layout down to two channels. The constructor fixes one pair of
 * gains per channel, in layout order, and apply() sums the channels weighted by those pairs, so
 * the channel pointers must come in that same order. The sum isn't scaled back or limited, so loud
 * channels can add up beyond full scale.
 */
#include "references/StereoDownmix.h"

StereoDownmix::StereoDownmix (const juce::AudioChannelSet& layout)
{
    const auto numChannels = layout.size();

    // A mono layout's channel is a centre, which gainsFor() would lower to minus3dB per side; here
    // it reaches both sides at full level.
    if (numChannels == 1)
    {
        gains.push_back ({ 1.0f, 1.0f });
        return;
    }

    for (int index = 0; index < numChannels; ++index)
        gains.push_back (gainsFor (layout.getTypeOfChannel (index), index));
}

StereoDownmix::Gains StereoDownmix::gainsFor (juce::AudioChannelSet::ChannelType type, int index)
{
    using Set = juce::AudioChannelSet;

    switch (type)
    {
        case Set::left:
            return { 1.0f, 0.0f };
        case Set::right:
            return { 0.0f, 1.0f };

        case Set::centre:
        case Set::centreSurround:
        case Set::topMiddle:
        case Set::topFrontCentre:
        case Set::topRearCentre:
            return { minus3dB, minus3dB };

        case Set::leftCentre:
        case Set::leftSurround:
        case Set::leftSurroundSide:
        case Set::leftSurroundRear:
        case Set::wideLeft:
        case Set::topFrontLeft:
        case Set::topRearLeft:
        case Set::topSideLeft:
            return { minus3dB, 0.0f };

        case Set::rightCentre:
        case Set::rightSurround:
        case Set::rightSurroundSide:
        case Set::rightSurroundRear:
        case Set::wideRight:
        case Set::topFrontRight:
        case Set::topRearRight:
        case Set::topSideRight:
            return { 0.0f, minus3dB };

        default:
            break;
    }

    // A discrete layout's first two channels are taken as left and right, as a player does.
    if (type >= Set::discreteChannel0 && index < 2)
        return index == 0 ? Gains { 1.0f, 0.0f } : Gains { 0.0f, 1.0f };

    return {};
}

void StereoDownmix::apply (const float* const* channels, float* left, float* right, int numSamples) const noexcept
{
    // The loop below only adds, so both outputs start from silence and must not share memory with
    // an input channel.
    juce::FloatVectorOperations::clear (left, numSamples);
    juce::FloatVectorOperations::clear (right, numSamples);

    for (size_t channel = 0; channel < gains.size(); ++channel)
    {
        const auto& g = gains[channel];

        // Skipping a zero gain also keeps a NaN in that channel off this side, since 0 times NaN
        // is NaN.
        if (g.left != 0.0f)
            juce::FloatVectorOperations::addWithMultiply (left, channels[channel], g.left, numSamples);

        if (g.right != 0.0f)
            juce::FloatVectorOperations::addWithMultiply (right, channels[channel], g.right, numSamples);
    }
}

#include "engine/MonitorSection.h"

namespace
{
enum FilterIndex
{
    lowPass150 = 0,
    highPass150 = 1,
    lowPass2500 = 2,
    highPass2500 = 3
};
} // namespace

void MonitorSection::prepare (double sampleRate, int maximumBlockSize)
{
    using Type = juce::dsp::LinkwitzRileyFilterType;
    const juce::dsp::ProcessSpec spec { sampleRate, (juce::uint32) juce::jmax (1, maximumBlockSize), 2 };

    const std::pair<Type, float> settings[] = { { Type::lowpass, lowCrossoverHz },
                                                { Type::highpass, lowCrossoverHz },
                                                { Type::lowpass, highCrossoverHz },
                                                { Type::highpass, highCrossoverHz } };

    for (size_t i = 0; i < bandFilters.size(); ++i)
    {
        bandFilters[i].prepare (spec);
        bandFilters[i].setType (settings[i].first);
        bandFilters[i].setCutoffFrequency (settings[i].second);
    }
}

void MonitorSection::process (juce::AudioBuffer<float>& buffer, int numSamples, int monitor, int band) noexcept
{
    auto* left = buffer.getWritePointer (0);
    auto* right = buffer.getWritePointer (1);

    fold (left, right, numSamples, monitor);

    if (band != lastBand)
    {
        resetFilters();
        lastBand = band;
    }

    if (band == full)
        return;

    float* channels[] = { left, right };
    juce::dsp::AudioBlock<float> block (channels, 2, (size_t) numSamples);
    const juce::dsp::ProcessContextReplacing<float> context (block);

    if (band == low)
    {
        bandFilters[lowPass150].process (context);
    }
    else if (band == mid)
    {
        bandFilters[highPass150].process (context);
        bandFilters[lowPass2500].process (context);
    }
    else
    {
        bandFilters[highPass2500].process (context);
    }
}

void MonitorSection::fold (float* left, float* right, int numSamples, int monitor) noexcept
{
    if (monitor == stereo)
        return;

    // Side is left minus right; any value that is neither stereo nor mono folds to side.
    const auto sign = monitor == mono ? 1.0f : -1.0f;

    for (int i = 0; i < numSamples; ++i)
    {
        const auto folded = (left[i] + sign * right[i]) * 0.5f;
        left[i] = folded;
        right[i] = folded;
    }
}

void MonitorSection::resetFilters() noexcept
{
    for (auto& filter : bandFilters)
        filter.reset();
}

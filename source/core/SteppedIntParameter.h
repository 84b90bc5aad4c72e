#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

/** An integer parameter that tells hosts it moves in whole steps. The framework's own does
    not say so, and a host then offers it as a continuous 0 to 1 control: its generic panel
    and automation lanes could not step it.
*/
class SteppedIntParameter final : public juce::AudioParameterInt
{
public:
    using juce::AudioParameterInt::AudioParameterInt;

    bool isDiscrete() const override { return true; }
};

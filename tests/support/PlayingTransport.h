#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

/** The host's transport as a plug-in sees it through its play head: playing, or stopped. */
class PlayingTransport final : public juce::AudioPlayHead
{
public:
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setIsPlaying (playing);
        return info;
    }

    bool playing = true;
};

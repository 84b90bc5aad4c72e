#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>

/** The host's transport as a plug-in sees it through its play head: playing, or stopped,
    and at a place on its timeline only when a test gives one. */
class PlayingTransport final : public juce::AudioPlayHead
{
public:
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setIsPlaying (playing);
        if (timeline.has_value())
            info.setTimeInSamples (*timeline);
        return info;
    }

    bool playing = true;
    std::optional<juce::int64> timeline;
};

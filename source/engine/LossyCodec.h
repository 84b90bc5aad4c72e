#pragma once

#include <juce_core/juce_core.h>

#include <optional>

/** A lossy codec at a bit rate, as a streaming service delivers a song or as the command line
    names one ("aac:256"). The default is no codec: a lossless tier plays the song as it is. */
struct LossyCodec
{
    enum class Kind
    {
        none,
        aac,
        opus,
        vorbis,
        mp3
    };

    Kind kind = Kind::none;
    int kbps = 0;

    bool isLossless() const noexcept { return kind == Kind::none; }

    /** As the engineer reads it, e.g. "AAC 256"; "SIN PÉRDIDA" for none. */
    juce::String getLabel() const;

    /** As the command line spells it, e.g. "aac:256"; empty for none. */
    juce::String getOption() const;

    /** FFmpeg's name of the encoder that makes it, e.g. "libopus". */
    const char* getEncoderName() const noexcept;

    /** "aac:256", "opus:128", "vorbis:160" or "mp3:320", in any letter case; the bit rate
        between 32 and 512 kbps. Nothing for any other text. */
    static std::optional<LossyCodec> parse (const juce::String& text);

    bool operator== (const LossyCodec& other) const noexcept { return kind == other.kind && kbps == other.kbps; }
    bool operator!= (const LossyCodec& other) const noexcept { return ! operator== (other); }
};

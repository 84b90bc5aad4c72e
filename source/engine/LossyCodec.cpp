/*
 * Translates a codec and bit rate to and from text through one table, which the label, the option,
 * the encoder name and parse all share. A new codec therefore needs only its enum value and a row
 * here.
 */
#include "engine/LossyCodec.h"

#include <array>

namespace
{
struct KindName
{
    LossyCodec::Kind kind;
    const char* option;
    const char* label;
    const char* encoder;
};

constexpr std::array<KindName, 4> kindNames { {
    { LossyCodec::Kind::aac, "aac", "AAC", "aac" },
    { LossyCodec::Kind::opus, "opus", "OPUS", "libopus" },
    { LossyCodec::Kind::vorbis, "vorbis", "VORBIS", "libvorbis" },
    { LossyCodec::Kind::mp3, "mp3", "MP3", "libmp3lame" },
} };

const KindName* nameOf (LossyCodec::Kind kind) noexcept
{
    for (const auto& name : kindNames)
        if (name.kind == kind)
            return &name;

    // Kind::none has no row, so callers must handle null.
    return nullptr;
}
} // namespace

juce::String LossyCodec::getLabel() const
{
    if (const auto* name = nameOf (kind))
        return juce::String (name->label) + " " + juce::String (kbps);

    return juce::String::fromUTF8 ("SIN PÉRDIDA");
}

juce::String LossyCodec::getOption() const
{
    if (const auto* name = nameOf (kind))
        return juce::String (name->option) + ":" + juce::String (kbps);

    return {};
}

const char* LossyCodec::getEncoderName() const noexcept
{
    const auto* name = nameOf (kind);
    return name != nullptr ? name->encoder : "";
}

std::optional<LossyCodec> LossyCodec::parse (const juce::String& text)
{
    constexpr int lowestKbps = 32;
    constexpr int highestKbps = 512;

    const auto codecName = text.upToFirstOccurrenceOf (":", false, false).trim();
    const auto rateText = text.fromFirstOccurrenceOf (":", false, false).trim();

    // Digits only rules out signs and a second colon, as in "aac:256:1". At most three of them
    // keeps the number at 999 or less, so the conversion cannot overflow; "064" passes as 64,
    // while "0256" is refused.
    if (! text.contains (":") || rateText.isEmpty() || ! rateText.containsOnly ("0123456789") || rateText.length() > 3)
        return std::nullopt;

    const auto kbps = rateText.getIntValue();

    if (kbps < lowestKbps || kbps > highestKbps)
        return std::nullopt;

    for (const auto& name : kindNames)
        if (codecName.equalsIgnoreCase (name.option))
            return LossyCodec { name.kind, kbps };

    // A valid rate with an unknown codec name ends here, and so does "none".
    return std::nullopt;
}

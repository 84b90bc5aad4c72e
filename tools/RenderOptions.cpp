#include "RenderOptions.h"

#include "ToolMessages.h"
#include "core/ParameterIds.h"
#include "engine/StreamingPlatforms.h"

#include <cmath>
#include <limits>

using ToolMessages::tr;

namespace
{
/** A plain decimal number with an optional sign ("3", "-1.5", "+.5"); exponents and words
    such as "nan" or "inf" are refused, and so are digits too many for a double, so that no
    value can reach a parameter as NaN or infinity. */
bool parseDecimal (const juce::String& text, double& result)
{
    // The sign comes off first, so the check below sees only what follows it: "-1.5" leaves "1.5",
    // while "+-3" leaves "-3" and is refused.
    const auto negative = text.startsWithChar ('-');
    const auto digits = negative || text.startsWithChar ('+') ? text.substring (1) : text;

    // Differing first and last positions mean a second point, so "1.2.3" fails while "5." and ".5"
    // pass.
    if (digits.isEmpty() || digits == "." || ! digits.containsOnly ("0123456789.") ||
        digits.indexOfChar ('.') != digits.lastIndexOfChar ('.'))
        return false;

    result = negative ? -digits.getDoubleValue() : digits.getDoubleValue();
    return std::isfinite (result);
}

// A whole number without a sign. At most nine digits keep it within an int, which a tenth digit
// could overflow; leading zeros count towards the nine.
bool parseCount (const juce::String& text, int& result)
{
    if (text.isEmpty() || text.length() > 9 || ! text.containsOnly ("0123456789"))
        return false;

    result = text.getIntValue();
    return true;
}

// Appends without looking for an earlier entry, so an option given twice leaves two. They are
// applied in order and the later value stands, provided both are in range.
void setParameter (RenderOptions& options, const juce::String& parameterId, float value, const juce::String& given)
{
    options.parameters.push_back ({ parameterId, value, given });
}

/** Sets a choice parameter from one of its words (any case); false for any other word. */
bool setChoice (RenderOptions& options, const juce::String& parameterId, const juce::StringArray& words,
                const juce::String& given, const juce::String& word)
{
    // The position in the list becomes the choice index, so words must follow the order of the
    // parameter's choices: in stereo, mono, side, the word "Side" gives 2.
    const auto index = words.indexOf (word, true);

    if (index < 0)
        return false;

    setParameter (options, parameterId, (float) index, given);
    return true;
}

bool setDecimal (RenderOptions& options, const juce::String& parameterId, const juce::String& given,
                 const juce::String& text)
{
    double value = 0.0;

    if (! parseDecimal (text, value))
        return false;

    // Beyond a float's range the value is still out of every parameter's range, and is
    // reported as that.
    const auto largest = (double) std::numeric_limits<float>::max();
    // Converting a double that a float cannot hold is undefined, hence the clamp before the cast.
    setParameter (options, parameterId, (float) juce::jlimit (-largest, largest, value), given);
    return true;
}

// A repeated option overwrites the earlier path. An empty text is stored as well, but the false
// result makes parse discard the options.
bool setPath (juce::String& path, const juce::String& text)
{
    path = text;
    return text.isNotEmpty();
}

bool addReference (RenderOptions& options, const juce::String& text)
{
    // Two causes share this false; parse tells them apart by whether the value is empty.
    if (text.isEmpty() || options.referencePaths.size() >= RenderOptions::maxReferences)
        return false;

    options.referencePaths.add (text);
    return true;
}

bool setSlot (RenderOptions& options, const juce::String& given, const juce::String& text)
{
    int slot = 0;

    // Zero and numbers above the last slot pass here and are left to the parameter's range check.
    if (! parseCount (text, slot))
        return false;

    setParameter (options, ParameterIds::slot, (float) slot, given);
    return true;
}

/** "mix" is choice 0 and slot N is choice N of the side-A parameter. */
bool setSourceA (RenderOptions& options, const juce::String& given, const juce::String& text)
{
    if (text.equalsIgnoreCase ("mix"))
    {
        setParameter (options, ParameterIds::sourceA, 0.0f, given);
        return true;
    }

    int slot = 0;

    // Zero is refused here because it would select choice 0, the mix, which has its own word.
    if (! parseCount (text, slot) || slot < 1)
        return false;

    setParameter (options, ParameterIds::sourceA, (float) slot, given);
    return true;
}

/** Whether the options leave a streaming service chosen (the last --platform given wins). */
bool previewsAService (const RenderOptions& options)
{
    auto chosen = false;

    for (const auto& parameter : options.parameters)
        if (parameter.parameterId == ParameterIds::platform)
            chosen = parameter.value > 0.5f;

    return chosen;
}

/** "off" is choice 0 and a service's report key chooses that service. */
bool setPlatform (RenderOptions& options, const juce::String& given, const juce::String& text)
{
    if (text.equalsIgnoreCase ("off"))
    {
        setParameter (options, ParameterIds::platform, 0.0f, given);
        return true;
    }

    const auto* platform = StreamingPlatforms::findByKey (text);

    if (platform == nullptr)
        return false;

    // The distance from the first element is the service's index, which holds only while findByKey
    // returns a pointer into all(). The first service has index 0 and so becomes choice 1, after
    // "off".
    const auto index = platform - StreamingPlatforms::all().data();
    setParameter (options, ParameterIds::platform, (float) (index + 1), given);
    return true;
}

/** A service's key plays its usual tier's codec (none for a lossless one); "aac:256" and the
    like name a codec and bit rate. */
bool setCodec (RenderOptions& options, const juce::String& text)
{
    // Service keys are looked up first, so a text that is both a key and a codec name is taken as
    // the service.
    if (const auto* platform = StreamingPlatforms::findByKey (text))
    {
        options.codec = platform->codec;
        return true;
    }

    options.codec = LossyCodec::parse (text);
    return options.codec.has_value();
}

bool setLoop (RenderOptions& options, const juce::String& text)
{
    RenderOptions::LoopRegion loop;

    // Splits at the first colon: "12.5:20" loops from 12.5 to 20 seconds. A second colon ends up
    // in the end text, where parseDecimal refuses it, and an empty side fails the same way. The
    // region must have a positive length.
    if (! text.containsChar (':') || ! parseDecimal (text.upToFirstOccurrenceOf (":", false, false), loop.start) ||
        ! parseDecimal (text.fromFirstOccurrenceOf (":", false, false), loop.end) || loop.start < 0.0 ||
        loop.end <= loop.start)
        return false;

    options.loop = loop;
    return true;
}

// The count goes straight into options.blockSize before its limits are checked, so after a false
// result the field must not be used.
bool setBlockSize (RenderOptions& options, const juce::String& text)
{
    return parseCount (text, options.blockSize) && options.blockSize >= 1 &&
           options.blockSize <= RenderOptions::maxBlockSize;
}

// This list has to agree with applyValueOption: a name added here without a branch there would be
// read as a block size.
bool isValueOption (const juce::String& name)
{
    static const juce::StringArray names { "--mix",         "--out",   "--ref",  "--slot",    "--source-a",
                                           "--listen",      "--match", "--trim", "--monitor", "--band",
                                           "--output-trim", "--loop",  "--block", "--platform", "--match-basis", "--codec" };
    return names.contains (name);
}

/** Applies one of the options that take a value; false when the value is unusable. */
bool applyValueOption (RenderOptions& options, const juce::String& name, const juce::String& value)
{
    // Built from the split parts, so "--trim=3" and "--trim 3" are both quoted as "--trim 3" in a
    // range message.
    const auto given = name + " " + value;

    if (name == "--mix")
        return setPath (options.mixPath, value);
    if (name == "--out")
        return setPath (options.outPath, value);
    if (name == "--ref")
        return addReference (options, value);
    if (name == "--slot")
        return setSlot (options, given, value);
    if (name == "--source-a")
        return setSourceA (options, given, value);
    if (name == "--listen")
        return setChoice (options, ParameterIds::refActive, { "a", "b" }, given, value);
    if (name == "--match")
        return setChoice (options, ParameterIds::matchMode, { "auto", "off" }, given, value);
    if (name == "--match-basis")
        return setChoice (options, ParameterIds::matchBasis, { "integrated", "short-term" }, given, value);
    if (name == "--platform")
        return setPlatform (options, given, value);
    if (name == "--codec")
        return setCodec (options, value);
    if (name == "--trim")
        return setDecimal (options, ParameterIds::trim, given, value);
    if (name == "--monitor")
        return setChoice (options, ParameterIds::monitor, { "stereo", "mono", "side" }, given, value);
    if (name == "--band")
        return setChoice (options, ParameterIds::band, { "full", "low", "mid", "high" }, given, value);
    if (name == "--output-trim")
        return setDecimal (options, ParameterIds::outputTrim, given, value);
    if (name == "--loop")
        return setLoop (options, value);

    // Only "--block" is left, since parse lets through no name that isValueOption does not list.
    return setBlockSize (options, value);
}

/** Applies an option without a value; false when name is not one. */
bool applyFlag (RenderOptions& options, const juce::String& name)
{
    // Bypass is a processor parameter and joins the others in the list; the remaining flags are
    // fields that the caller reads.
    if (name == "--bypass")
        setParameter (options, ParameterIds::bypass, 1.0f, name);
    else if (name == "--free-play")
        options.freePlay = true;
    else if (name == "--offline")
        options.offline = true;
    else if (name == "--json")
        options.json = true;
    else
        return false;

    return true;
}
} // namespace

// Leaves outPath empty, which parse would refuse; that suits RenderSession::playMix, which writes
// no output.
RenderOptions RenderOptions::forMixAndReference (const juce::String& mixPath, const juce::String& referencePath)
{
    RenderOptions options;
    options.mixPath = mixPath;
    options.referencePaths.add (referencePath);
    return options;
}

std::optional<RenderOptions> RenderOptions::parse (const juce::StringArray& arguments, juce::String& problem)
{
    RenderOptions options;

    for (int i = 0; i < arguments.size(); ++i)
    {
        const auto& argument = arguments[i];

        if (! argument.startsWith ("-"))
        {
            problem = tr ("unexpected argument '%1'", { argument });
            return std::nullopt;
        }

        const auto hasInlineValue = argument.containsChar ('=');
        const auto name = argument.upToFirstOccurrenceOf ("=", false, false);

        if (applyFlag (options, name))
        {
            if (hasInlineValue)
            {
                problem = tr ("%1 takes no value", { name });
                return std::nullopt;
            }

            continue;
        }

        if (! isValueOption (name))
        {
            problem = tr ("unknown option '%1'", { name });
            return std::nullopt;
        }

        if (! hasInlineValue && i + 1 >= arguments.size())
        {
            problem = tr ("%1 needs a value", { name });
            return std::nullopt;
        }

        const auto value = hasInlineValue ? argument.fromFirstOccurrenceOf ("=", false, false) : arguments[++i];

        if (! applyValueOption (options, name, value))
        {
            problem = name == "--ref" && value.isNotEmpty()
                          ? tr ("at most %1 references fit the slots", { juce::String (maxReferences) })
                          : tr ("invalid value for %1: '%2'", { name, value });
            return std::nullopt;
        }
    }

    if (options.mixPath.isEmpty() || options.outPath.isEmpty())
    {
        problem = tr ("%1 is required", { options.mixPath.isEmpty() ? "--mix" : "--out" });
        return std::nullopt;
    }

    // A non-real-time host hears only its own track, which no service's gain is applied to.
    if (options.offline && previewsAService (options))
    {
        problem = tr ("%1 and %2 cannot be used together", { "--platform", "--offline" });
        return std::nullopt;
    }

    return options;
}

#pragma once

#include "engine/LossyCodec.h"

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

/** What `parlex render` was asked to do, as read from its arguments.

    Parameter values are kept in the parameters' own units (dB, choice index, slot number)
    and are checked against their ranges only when they are set on the processor, so that
    the processor's parameter set stays the one place that knows the ranges.
*/
struct RenderOptions
{
    /** One parameter value named on the command line. */
    struct ParameterValue
    {
        juce::String parameterId;
        float value = 0.0f;

        /** The option and its text as given, for the usage message when it is out of range. */
        juce::String given;
    };

    /** A loop region of the B slot, in seconds of its song. */
    struct LoopRegion
    {
        double start = 0.0;
        double end = 0.0;
    };

    juce::String mixPath;
    juce::String outPath;

    /** Loaded into slots 1, 2, ... in this order. */
    juce::StringArray referencePaths;

    /** Only the parameters the options name; every other one keeps its default. */
    std::vector<ParameterValue> parameters;

    std::optional<LoopRegion> loop;
    /** Both sides through this codec, as a service's listener hears them (--codec). */
    std::optional<LossyCodec> codec;
    bool freePlay = false;
    bool offline = false;
    int blockSize = 512;
    bool json = false;

    static constexpr int maxReferences = 8;
    static constexpr int maxBlockSize = 65536;

    /** A mix with one reference in slot 1 and every parameter at its default. */
    static RenderOptions forMixAndReference (const juce::String& mixPath, const juce::String& referencePath);

    /** Reads the arguments that follow `render`; empty, with problem set, on a usage error. */
    static std::optional<RenderOptions> parse (const juce::StringArray& arguments, juce::String& problem);
};

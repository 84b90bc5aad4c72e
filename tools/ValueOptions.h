#pragma once

#include <juce_core/juce_core.h>

#include <functional>

/** Reads a command line of options that each take a value, as "--name VALUE" or
    "--name=VALUE", handing each to apply. apply returns false for a value it refuses,
    with problem set, or left empty for the usual words. Returns false, with problem set, on
    a usage error. */
bool readValueOptions (const juce::StringArray& arguments, const juce::StringArray& names,
                       const std::function<bool (const juce::String& name, const juce::String& value, juce::String& problem)>& apply,
                       juce::String& problem);

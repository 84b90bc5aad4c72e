#include "ValueOptions.h"

#include "ToolMessages.h"

using ToolMessages::tr;

bool readValueOptions (const juce::StringArray& arguments, const juce::StringArray& names,
                       const std::function<bool (const juce::String& name, const juce::String& value, juce::String& problem)>& apply,
                       juce::String& problem)
{
    for (int i = 0; i < arguments.size(); ++i)
    {
        const auto& argument = arguments[i];
        const auto name = argument.upToFirstOccurrenceOf ("=", false, false);

        if (! names.contains (name))
        {
            problem = tr (argument.startsWith ("-") ? "unknown option '%1'" : "unexpected argument '%1'", { argument });
            return false;
        }

        if (! argument.containsChar ('=') && i + 1 >= arguments.size())
        {
            problem = tr ("%1 needs a value", { name });
            return false;
        }

        const auto value = argument.containsChar ('=') ? argument.fromFirstOccurrenceOf ("=", false, false) : arguments[++i];

        if (! apply (name, value, problem))
        {
            if (problem.isEmpty())
                problem = tr ("invalid value for %1: '%2'", { name, value });

            return false;
        }
    }

    return true;
}

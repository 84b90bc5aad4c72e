#include "ui/FormatMetric.h"

#include <gtest/gtest.h>

TEST (FormatMetric, FixedDecimalsOptionalPlusAndNoNegativeZero)
{
    struct Case
    {
        double value;
        int decimals;
        bool showPlus;
        const char* expected;
    };
    const Case cases[] {
        { -14.04f, 1, false, "-14.0" }, { -9.0f, 1, false, "-9.0" },     { -5.04f, 1, true, "-5.0" },
        { 0.04f, 1, true, "0.0" },      { 0.06f, 1, true, "+0.1" },      { -0.04f, 1, false, "0.0" },
        { -0.004f, 2, true, "0.00" },   { 0.999f, 2, false, "1.00" },    { -0.5f, 2, false, "-0.50" },
        { 37.6f, 0, false, "38" },      { -0.4f, 0, false, "0" },        { 0.3f, 0, true, "0" },
        { -12.0f, 0, true, "-12" },     { 6.0f, 0, true, "+6" },         { -15.0f, 0, false, "-15" },
        { 2.5f, 1, true, "+2.5" },      { -100.0f, 1, false, "-100.0" },
        // Offsets and their samples, which print with more decimals and from doubles.
        { -0.0, 3, true, "0.000" },     { -0.0004, 3, true, "0.000" },   { 0.0004, 3, true, "0.000" },
        { -0.0005001, 3, true, "-0.001" }, { 1.5, 3, true, "+1.500" },   { -12.345, 3, true, "-12.345" },
        { -0.004, 2, false, "0.00" },   { 72000.0, 2, false, "72000.00" }, { 3600.0004, 3, true, "+3600.000" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (formatMetric (c.value, c.decimals, c.showPlus), juce::String (c.expected))
            << c.value << " with " << c.decimals << " decimals" << (c.showPlus ? " and plus" : "");
}

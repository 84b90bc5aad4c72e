#include "JsonObjectText.h"
#include "ReportText.h"

#include <gtest/gtest.h>

TEST (ReportText, AValueThatRoundsToZeroHasNoMinusSignInTextOrJson)
{
    struct Case
    {
        double value;
        int decimals;
        const char* text;
        const char* json; ///< nullptr where JSON has no such number: its whole numbers are counts
    };

    const Case cases[] {
        { -0.0, 2, "0.00", "0" },       { -0.001, 2, "0.00", "0" },  { -0.004, 1, "0.0", "0" },
        { -0.4, 0, "0", nullptr },          { 0.004, 2, "0.00", "0" },   { -0.006, 2, "-0.01", "-0.01" },
        { -12.345, 1, "-12.3", "-12.3" }, { -100.0, 0, "-100", "-100" }, { 3.0, 2, "3.00", "3" },
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (ReportText::fixed (c.value, c.decimals), c.text) << c.value << " to " << c.decimals;

        if (c.json != nullptr)
            EXPECT_EQ (JsonObjectText::formatNumber (c.value, c.decimals), c.json) << c.value << " to " << c.decimals;
    }

    EXPECT_EQ (ReportText::levelText (-0.001f, "dB"), "0.00 dB");
    EXPECT_EQ (ReportText::levelText (-100.0f, "dB"), "-");
}

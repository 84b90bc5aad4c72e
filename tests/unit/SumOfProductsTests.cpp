#include "analysis/SumOfProducts.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

TEST (SumOfProducts, EveryLengthSumsEveryProductOnceWhateverTheElementTypes)
{
    // Lengths around the eight partial sums, each product distinct, so that one left out,
    // counted twice or paired with the wrong element shows.
    for (std::size_t length = 0; length <= 40; ++length)
    {
        std::vector<float> a;
        std::vector<double> b;
        long double expected = 0.0L, expectedSquares = 0.0L;

        for (std::size_t i = 0; i < length; ++i)
        {
            a.push_back ((float) (1.0 + 0.5 * (double) i));
            b.push_back (std::pow (2.0, (double) i / 3.0) - 0.25 * (double) (i % 5));
            expected += (long double) a.back() * (long double) b.back();
            expectedSquares += (long double) a.back() * (long double) a.back();
        }

        EXPECT_NEAR (sumOfProducts (a.data(), b.data(), length), (double) expected, 1.0e-12 * (1.0 + std::abs ((double) expected)))
            << length;
        EXPECT_NEAR (sumOfSquares (a.data(), length), (double) expectedSquares, 1.0e-12 * (1.0 + (double) expectedSquares))
            << length;
    }
}

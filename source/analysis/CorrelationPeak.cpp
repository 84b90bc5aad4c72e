/*
 * Slides the mix along a span for one product per lag, picks the lag of largest magnitude, then
 * interpolates those products to place the peak between lags. Both searches compare magnitudes,
 * while the result keeps its sign, so an inverted reference is still found.
 */
#include "analysis/CorrelationPeak.h"

#include "analysis/SumOfProducts.h"

#include <cmath>

std::vector<double> CorrelationPeak::products (const float* mix, size_t length, const std::vector<float>& span)
{
    std::vector<double> sums (span.size() >= length ? span.size() - length + 1 : 0, 0.0);

    for (size_t k = 0; k < sums.size(); ++k)
        sums[k] = sumOfProducts (mix, span.data() + k, length);

    return sums;
}

size_t CorrelationPeak::largest (const std::vector<double>& products, size_t first, size_t last)
{
    auto best = first;

    for (auto k = first; k <= last && k < products.size(); ++k)
        if (std::abs (products[k]) > std::abs (products[best]))
            best = k;

    return best;
}

CorrelationPeak::Peak CorrelationPeak::refine (const std::vector<double>& products, size_t centre)
{
    const FractionalDelay delay;
    FractionalDelay::Kernel weights;

    const auto productAt = [&] (double place)
    {
        const auto whole = std::floor (place);
        delay.kernelFor (place - whole, weights);
        // Weight halfLength - 1 falls on the whole lag: with centre 100 and place -0.25, whole is
        // -1, the fraction 0.75 and first 52, so weight 47 meets lag 99.
        const auto first = (long long) centre + (long long) whole - FractionalDelay::halfLength + 1;
        return sumOfProducts (weights.data(), products.data() + first, weights.size());
    };

    const auto ratio = (std::sqrt (5.0) - 1.0) / 2.0;
    auto low = -1.0, high = 1.0;
    auto x1 = high - ratio * (high - low), x2 = low + ratio * (high - low);
    auto f1 = std::abs (productAt (x1)), f2 = std::abs (productAt (x2));

    while (high - low > 1.0e-5)
    {
        // The golden ratio puts the surviving inner point exactly where the narrowed bracket needs
        // one, so each step costs a single new reading.
        if (f1 < f2)
        {
            low = x1;
            x1 = x2;
            f1 = f2;
            x2 = low + ratio * (high - low);
            f2 = std::abs (productAt (x2));
        }
        else
        {
            high = x2;
            x2 = x1;
            f2 = f1;
            x1 = high - ratio * (high - low);
            f1 = std::abs (productAt (x1));
        }
    }

    const auto place = 0.5 * (low + high);
    return { place, productAt (place) };
}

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

std::vector<double> CorrelationPeak::energies (size_t length, const std::vector<float>& span)
{
    std::vector<double> sums (span.size() >= length ? span.size() - length + 1 : 0, 0.0);

    if (sums.empty())
        return sums;

    // Each window differs from the one before by a sample at each end.
    auto sum = 0.0;
    for (size_t i = 0; i < length; ++i)
        sum += (double) span[i] * (double) span[i];

    for (size_t k = 0; k < sums.size(); ++k)
    {
        sums[k] = sum;

        if (k + length < span.size())
            sum += (double) span[k + length] * (double) span[k + length] - (double) span[k] * (double) span[k];
    }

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

CorrelationPeak::Peak CorrelationPeak::refine (const std::vector<double>& products, const std::vector<double>& energies,
                                               size_t centre)
{
    const FractionalDelay delay;
    FractionalDelay::Kernel weights;

    // Both are smooth from lag to lag, so the same sinc reads either between its lags.
    const auto readAt = [&] (const std::vector<double>& sums, double place)
    {
        const auto whole = std::floor (place);
        delay.kernelFor (place - whole, weights);
        const auto first = (long long) centre + (long long) whole - FractionalDelay::halfLength + 1;
        return sumOfProducts (weights.data(), sums.data() + first, weights.size());
    };

    const auto sizeAt = [&] (double place)
    {
        const auto energy = readAt (energies, place);
        return energy > 1.0e-30 ? std::abs (readAt (products, place)) / std::sqrt (energy) : 0.0;
    };

    const auto ratio = (std::sqrt (5.0) - 1.0) / 2.0;
    auto low = -1.0, high = 1.0;
    auto x1 = high - ratio * (high - low), x2 = low + ratio * (high - low);
    auto f1 = sizeAt (x1), f2 = sizeAt (x2);

    while (high - low > 1.0e-5)
    {
        if (f1 < f2)
        {
            low = x1;
            x1 = x2;
            f1 = f2;
            x2 = low + ratio * (high - low);
            f2 = sizeAt (x2);
        }
        else
        {
            high = x2;
            x2 = x1;
            f2 = f1;
            x1 = high - ratio * (high - low);
            f1 = sizeAt (x1);
        }
    }

    const auto place = 0.5 * (low + high);
    return { place, readAt (products, place), readAt (energies, place) };
}

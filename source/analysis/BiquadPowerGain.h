#pragma once

/** The power gain |H|^2 of a biquad section (a0 normalised to 1) at a frequency, given the
    cosines of its angle and of twice its angle. Any section type with b0, b1, b2, a1, a2. */
template <typename Section>
double biquadPowerGain (const Section& s, double cosine, double cosineOfTwice) noexcept
{
    const auto numerator = s.b0 * s.b0 + s.b1 * s.b1 + s.b2 * s.b2 + 2.0 * (s.b0 * s.b1 + s.b1 * s.b2) * cosine
                           + 2.0 * s.b0 * s.b2 * cosineOfTwice;
    const auto denominator = 1.0 + s.a1 * s.a1 + s.a2 * s.a2 + 2.0 * (s.a1 + s.a1 * s.a2) * cosine + 2.0 * s.a2 * cosineOfTwice;
    return numerator / denominator;
}

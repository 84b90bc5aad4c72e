#pragma once

/** Running sums behind the correlation and stereo width of a stereo signal.

    Sums are in double precision and only accumulate; assign {} or call reset() to start
    over. Near-silent samples are skipped so that noise floors and fades do not pull the
    figures towards undefined values.
*/
struct StereoSums
{
    double leftSquares = 0.0;
    double rightSquares = 0.0;
    double products = 0.0;
    double midSquares = 0.0;
    double sideSquares = 0.0;

    /** Adds one sample pair unless its combined power L² + R² is at or below about -80 dBFS. */
    void add (float left, float right) noexcept
    {
        const auto l = (double) left;
        const auto r = (double) right;

        if (l * l + r * r > minimumPower)
            addProducts (l, r, leftSquares, rightSquares, products, midSquares, sideSquares);
    }

    /** Adds numSamples sample pairs as add() does, each sum running in several partial sums
        side by side, so that the pairs need not wait for one another's additions. */
    void addBlock (const float* left, const float* right, int numSamples) noexcept;

    /** Correlation of left and right, -1 to +1; 1 when either channel has no energy. */
    float correlationOf() const noexcept;

    /** Share of the side signal in the total power, 0 (mono) to 100 % (opposite polarity). */
    float widthPercentOf() const noexcept;

    void reset() noexcept { *this = {}; }

    static constexpr double minimumPower = 1.0e-8;

private:
    /** The five products of a pair added to their sums: one pair's in doubles, or a few
        pairs' side by side in vectors of doubles. */
    template <typename Value>
    static inline __attribute__ ((always_inline)) void addProducts (Value l, Value r, Value& ll, Value& rr, Value& lr,
                                                                    Value& mm, Value& ss) noexcept
    {
        const auto mid = (l + r) * 0.5;
        const auto side = (l - r) * 0.5;
        ll += l * l;
        rr += r * r;
        lr += l * r;
        mm += mid * mid;
        ss += side * side;
    }
};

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

        if (l * l + r * r <= minimumPower)
            return;

        const auto mid = (l + r) * 0.5;
        const auto side = (l - r) * 0.5;
        leftSquares += l * l;
        rightSquares += r * r;
        products += l * r;
        midSquares += mid * mid;
        sideSquares += side * side;
    }

    /** Correlation of left and right, -1 to +1; 1 when either channel has no energy. */
    float correlationOf() const noexcept;

    /** Share of the side signal in the total power, 0 (mono) to 100 % (opposite polarity). */
    float widthPercentOf() const noexcept;

    void reset() noexcept { *this = {}; }

    static constexpr double minimumPower = 1.0e-8;
};

/*
 * Slides the mix block along the reference one frame at a time and scores each position by its
 * mean squared difference. Both inputs are floored first; the mix is centred once, while each
 * stretch's mean comes from the prefix sums and is subtracted inside the scoring loop. The
 * resulting Match carries the best and the average score, which confidenceOf() then sets against
 * each other.
 */
#include "analysis/SectionAlignment.h"

#include <algorithm>

namespace
{
float floored (float level)
{
    return std::max (SectionAlignment::floorDb, level);
}

/** The mix block with the floor applied and its own mean removed. */
std::vector<float> centredMix (const float* mixFrames, int numValues)
{
    std::vector<float> centred (mixFrames, mixFrames + numValues);
    double sum = 0.0;

    for (auto& value : centred)
    {
        value = floored (value);
        sum += value;
    }

    const auto mean = (float) (sum / numValues);

    for (auto& value : centred)
        value -= mean;

    return centred;
}

std::vector<float> flooredFrames (const float* frames, int frameCount)
{
    std::vector<float> result (frames, frames + frameCount * numSpectrumBands);
    std::transform (result.begin(), result.end(), result.begin(), floored);
    return result;
}

/** prefix[k] = the sum of the (floored) levels of frames 0 .. k-1. */
std::vector<double> framePrefixSums (const std::vector<float>& frames, int frameCount)
{
    std::vector<double> prefix ((size_t) frameCount + 1, 0.0);

    for (int frame = 0; frame < frameCount; ++frame)
    {
        double frameSum = 0.0;

        for (int band = 0; band < numSpectrumBands; ++band)
            frameSum += frames[(size_t) (frame * numSpectrumBands + band)];

        prefix[(size_t) frame + 1] = prefix[(size_t) frame] + frameSum;
    }

    return prefix;
}
/** The sum over i of (stretch[i] - mean - mix[i])^2, in double. Four running sums keep
    the additions from waiting on each other; the scan is dominated by this loop. */
double sumOfSquaredDifferences (const float* stretch, const float* mix, double mean, int numValues) noexcept
{
    double sums[4] {};
    int i = 0;

    for (; i + 4 <= numValues; i += 4)
        for (int lane = 0; lane < 4; ++lane)
        {
            const auto difference = (double) stretch[i + lane] - mean - (double) mix[i + lane];
            sums[lane] += difference * difference;
        }

    // Thirty bands times an odd number of frames leaves two values over after the groups of four.
    for (; i < numValues; ++i)
    {
        const auto difference = (double) stretch[i] - mean - (double) mix[i];
        sums[0] += difference * difference;
    }

    return (sums[0] + sums[1]) + (sums[2] + sums[3]);
}
} // namespace

SectionAlignment::Match SectionAlignment::findBestStretch (const float* referenceFrames, int frameCount,
                                                           const float* mixFrames, int mixFrameCount)
{
    const auto numValues = mixFrameCount * numSpectrumBands;
    const auto mix = centredMix (mixFrames, numValues);
    const auto reference = flooredFrames (referenceFrames, frameCount);
    const auto prefix = framePrefixSums (reference, frameCount);

    Match match;
    // Scores are sums of squares and so not negative, which lets -1 mean that no offset has been
    // scored yet.
    auto best = -1.0;
    double scoreSum = 0.0;
    // With 10 reference frames and 4 mix frames there are 7 offsets, 0 to 6. The precondition
    // keeps the count at 1 or more, which the division for meanScore relies on.
    const auto numOffsets = frameCount - mixFrameCount + 1;

    for (int offset = 0; offset < numOffsets; ++offset)
    {
        // One mean over all bands and frames of the stretch, so differences between bands and
        // between frames survive the subtraction.
        const auto mean = (prefix[(size_t) (offset + mixFrameCount)] - prefix[(size_t) offset]) / numValues;
        const auto score =
            sumOfSquaredDifferences (reference.data() + offset * numSpectrumBands, mix.data(), mean, numValues) /
            numValues;
        scoreSum += score;

        if (best < 0.0 || score < best)
        {
            best = score;
            match.offset = offset;
        }
    }

    match.bestScore = best;
    match.meanScore = scoreSum / numOffsets;
    return match;
}

SectionAlignment::Confidence SectionAlignment::confidenceOf (const Match& match)
{
    // The lower bound avoids 0 / 0 when every offset matches exactly; the ratio is then 0, which
    // reads as high. A best score of 6 against a mean of 20 gives 0.3, medium.
    const auto ratio = match.bestScore / std::max (match.meanScore, 1.0e-9);
    return ratio < 0.25 ? Confidence::high : ratio < 0.5 ? Confidence::medium : Confidence::low;
}

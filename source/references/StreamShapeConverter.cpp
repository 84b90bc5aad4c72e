/*
 * Converts in two steps: layout first, then rate. ready points at the caller's own block, at laid
 * or at output, depending on which steps were needed, so it lasts no longer than those do. A rate
 * converter exists only from the first block at a foreign rate until the rate changes or the
 * stream is flushed or reset, and its run-out is placed in output ahead of the block that follows.
 */
#include "references/StreamShapeConverter.h"

#include "references/StereoDownmix.h"

#include <cmath>

namespace
{
/** Room a converter's output may need beyond the block's own length at the new rate: its
    filter's run-out when it is flushed. */
constexpr int converterHeadroom = 8192;
} // namespace

StreamShapeConverter::StreamShapeConverter (double rate, const juce::AudioChannelSet& layout)
    : declaredRate (rate)
    , declaredLayout (layout)
    , numChannels (layout.size())
    , outputPointers ((size_t) juce::jmax (1, layout.size()))
{
}

StreamShapeConverter::~StreamShapeConverter() = default;

int StreamShapeConverter::convert (const float* const* channels, const juce::AudioChannelSet& layout, double rate,
                                   int numSamples)
{
    const auto* shaped = layout == declaredLayout ? channels : layIntoDeclaredLayout (channels, layout, numSamples);

    // A matching rate is not enough to pass the block through: a converter left from the previous
    // blocks still holds earlier samples, which have to come out first.
    if (std::abs (rate - declaredRate) <= sameRateTolerance && converter == nullptr)
    {
        ready = shaped;
        return numSamples;
    }

    return convertRate (shaped, rate, numSamples);
}

const float* const* StreamShapeConverter::layIntoDeclaredLayout (const float* const* channels,
                                                                 const juce::AudioChannelSet& layout, int numSamples)
{
    fold.setSize (2, numSamples, false, false, true);
    laid.setSize (numChannels, numSamples, false, false, true);
    // Resizing leaves old samples in place, and only left and right are written below; the other
    // channels must be silent.
    laid.clear();
    StereoDownmix (layout).apply (channels, fold.getWritePointer (0), fold.getWritePointer (1), numSamples);

    if (numChannels == 1)
    {
        laid.copyFrom (0, 0, fold, 0, 0, numSamples);
        laid.addFrom (0, 0, fold, 1, 0, numSamples);
        // Left 0.8 and right 0.4 give 0.6, the mean.
        laid.applyGain (0.5f);
        return laid.getArrayOfReadPointers();
    }

    // A declared layout without a left and right of its own (a discrete one) plays its first
    // two channels as them, as the downmix does.
    const auto leftIndex = declaredLayout.getChannelIndexForType (juce::AudioChannelSet::left);
    const auto rightIndex = declaredLayout.getChannelIndexForType (juce::AudioChannelSet::right);
    laid.copyFrom (leftIndex >= 0 && rightIndex >= 0 ? leftIndex : 0, 0, fold, 0, 0, numSamples);
    laid.copyFrom (leftIndex >= 0 && rightIndex >= 0 ? rightIndex : 1, 0, fold, 1, 0, numSamples);
    return laid.getArrayOfReadPointers();
}

int StreamShapeConverter::convertRate (const float* const* channels, double rate, int numSamples)
{
    auto written = 0;

    // The old converter is emptied at its own rate before the new block is handled; written then
    // tells where that block starts in output.
    if (converter != nullptr && std::abs (rate - converterRate) > sameRateTolerance)
        written = flushConverterInto (0);

    if (std::abs (rate - declaredRate) <= sameRateTolerance)
    {
        // Back at the declared rate: the block follows the converter's run-out as it is.
        auto* const* out = outputAt (written, numSamples);

        for (int channel = 0; channel < numChannels; ++channel)
            juce::FloatVectorOperations::copy (out[channel], channels[channel], numSamples);

        ready = output.getArrayOfReadPointers();
        return written + numSamples;
    }

    if (converter == nullptr)
    {
        converter = std::make_unique<RateConverter> (rate, declaredRate, numChannels);
        converterRate = rate;
    }

    // A block of 4096 samples at 22050 Hz for a declared 44100 Hz becomes 8192, so room is 16384
    // with the headroom.
    const auto room = (int) std::ceil (numSamples * declaredRate / rate) + converterHeadroom;
    written += converter->process (channels, numSamples, outputAt (written, room), room);
    // Taken only after outputAt, which may have moved the buffer while growing it.
    ready = output.getArrayOfReadPointers();
    return written;
}

int StreamShapeConverter::flush()
{
    const auto written = converter != nullptr ? flushConverterInto (0) : 0;
    ready = output.getArrayOfReadPointers();
    return written;
}

int StreamShapeConverter::flushConverterInto (int offset)
{
    const auto written = converter->flush (outputAt (offset, converterHeadroom), converterHeadroom);
    // A flushed converter is not fed again; the null pointer lets the next block pass straight
    // through or start a new one.
    converter.reset();
    converterRate = 0.0;
    return offset + written;
}

void StreamShapeConverter::reset()
{
    converter.reset();
    converterRate = 0.0;
    ready = nullptr;
}

float* const* StreamShapeConverter::outputAt (int offset, int numSamples)
{
    // Grows but never shrinks, and keeps the contents, because a run-out may already stand before
    // offset.
    if (output.getNumSamples() < offset + numSamples)
        output.setSize (numChannels, offset + numSamples, true, false, true);

    for (int channel = 0; channel < numChannels; ++channel)
        outputPointers[(size_t) channel] = output.getWritePointer (channel, offset);

    return outputPointers.data();
}

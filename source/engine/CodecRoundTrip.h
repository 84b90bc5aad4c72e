#pragma once

#include "engine/LossyCodec.h"

#include <memory>
#include <vector>

class RateConverter;

/** A stereo signal encoded and decoded through a lossy codec of FFmpeg's libraries, a piece
    at a time, as a listener's player would decode what the service sends.

    The decoded signal is aligned with the input: the encoder's priming is dropped, so
    output sample k is what the codec makes of input sample k. A codec that cannot run at the
    signal's rate (Opus only runs at 48 kHz) runs at the nearest rate it takes, with band-
    limited conversion on the way in and out.

    Not for the audio thread: it allocates and takes as long as the codec needs.
*/
class CodecRoundTrip
{
public:
    /** Throws std::runtime_error when this build of FFmpeg lacks the codec or refuses its
        settings. The codec must not be lossless. */
    CodecRoundTrip (const LossyCodec& codec, double sampleRate);
    ~CodecRoundTrip();

    /** Encodes and decodes numSamples of both channels; what comes out waits in the round trip
        until pull() takes it. */
    void push (const float* const* input, int numSamples);

    /** Once the input has ended: encodes what is left and decodes the codec's tail, so that
        the output reaches the input's length. */
    void finish();

    /** How many decoded samples wait to be pulled. */
    int getNumReady() const noexcept;

    /** Moves up to maxSamples of decoded samples into output; returns how many. */
    int pull (float* const* output, int maxSamples);

    /** How many samples past a sample the input must reach, at most, before that sample can
        be pulled: the codec's frame and its own lookahead, and the rate converters'. */
    int getLookaheadSamples() const noexcept { return lookaheadSamples; }

    /** The rate the codec runs at. */
    double getCodecRate() const noexcept;

    static constexpr int numChannels = 2;

private:
    struct Codec;

    /** Room for both channels, kept between calls so that the steady state allocates nothing. */
    struct Scratch
    {
        float* const* ofSize (int numSamples);

        std::vector<float> samples[numChannels];
        float* channels[numChannels] {};
    };

    void encode (const float* const* atCodecRate, int count);
    void encodePending();
    void receivePackets();
    void decodeFrames();
    void deliverDecoded (const float* const* decoded, int numSamples);

    std::unique_ptr<Codec> codec;
    double signalRate;
    std::unique_ptr<RateConverter> toCodecRate, fromCodecRate;

    std::vector<float> pending[numChannels];   ///< input at the codec's rate, short of a frame
    Scratch converted, decodedFrame, convertedBack;
    std::vector<float> ready[numChannels];     ///< decoded, at the signal's rate
    size_t readyStart = 0;

    long long samplesPushed = 0, samplesDelivered = 0, primingToDrop = 0;
    int lookaheadSamples = 0;
    bool finished = false;
};

#pragma once

#include "analysis/TruePeakMeter.h"
#include "engine/CodecRoundTrip.h"
#include "engine/LossyCodec.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

/** Both sides of the comparison heard through a streaming service's codec, live.

    The audio thread hands each block of side A and side B to a worker through a lock-free
    FIFO; the worker encodes and decodes them (CodecRoundTrip) and hands the decoded sides
    back through another. The audio thread plays them a fixed latency later, the one the
    plug-in reports to the host, so the decoded sides stay in step with each other and with
    the timeline. Until a side's decode is there (the first moments after the codec is
    chosen, or a worker that fell behind) the side plays as it is, delayed the same; each
    change of path is crossfaded.

    The codec hears each side's song at its own level, as the service encodes the file: the
    gain the side is heard at comes along with every sample, is divided out before the
    encoder and put back after the decoder. So the true peak the worker measures on each
    decode is the one the listener's player meets.

    The audio thread never allocates, locks or waits: prepare() sizes everything.
*/
class CodecPreview
{
public:
    CodecPreview();
    ~CodecPreview();

    /** With the audio stopped: sizes the buffers for this rate and block size, forgets the
        codec and starts the worker (unless the codec runs inline). */
    void prepare (double sampleRate, int maximumBlockSize);

    /** Message thread: the codec both sides go through from now on; a lossless one turns the
        preview off. Returns the latency the preview adds, in samples. A codec not heard
        before is built once to learn how far it looks ahead, which takes a few milliseconds. */
    int select (const LossyCodec& codec);

    /** The codec last selected. */
    LossyCodec getSelected() const noexcept;

    /** The latency of the codec last selected, in samples; 0 while it is lossless. */
    int getLatencySamples() const noexcept;

    /** For rendering, where nothing runs in real time: the codec runs in process() itself,
        so no sample ever waits for a worker. Call before prepare(). */
    void setRunsInline (bool shouldRunInline) noexcept { runsInline = shouldRunInline; }

    /** Audio thread: replaces both sides with what the codec makes of them, or, with
        artefacts on, with what it takes away (the side minus its decode). gainA and gainB are
        the gains each side's samples were heard at. Does nothing while no lossy codec is
        selected and no change of path is still fading. */
    void process (float* const* sideA, float* const* sideB, const float* gainA, const float* gainB, int numSamples,
                  bool artefacts) noexcept;

    /** Audio thread, while the plug-in is bypassed: delays the host's stereo audio by the
        latency the host was told of, unchanged, so that a bypass keeps the timeline in step.
        The codec starts afresh once the preview is heard again. */
    void passDelayed (float* const* channels, int numSamples) noexcept;

    /** Audio thread: the preview is on, or still fading out of its last codec. */
    bool isActive() const noexcept;

    /** Audio thread: the next side A or B is another song; its peak is measured afresh. */
    void restartPeakA() noexcept { peakRestartA.store (true); }
    void restartPeakB() noexcept { peakRestartB.store (true); }

    /** The largest true peak side A / B decoded at since it was restarted, in dBTP at the
        song's own level; nothing before any decoded sample. */
    std::optional<float> getDecodedPeakDbA() const noexcept;
    std::optional<float> getDecodedPeakDbB() const noexcept;

    /** How many samples played without their decode because the worker was late. */
    juce::int64 getLateSamples() const noexcept { return lateSamples.load(); }

    /** Every sample handed to the worker so far has been decoded and is waiting to be played. */
    bool hasCaughtUp() const noexcept;

    /** The samples of input the worker takes in at most before it hands a decoded sample
        back, beyond the codec's own lookahead. */
    static int workerMarginSamples (double sampleRate, int maximumBlockSize) noexcept;

private:
    static constexpr int numSides = 2;
    static constexpr int numAudioChannels = 2 * CodecRoundTrip::numChannels;
    static constexpr int numInputChannels = numAudioChannels + numSides; ///< and the gains

    struct Selection
    {
        LossyCodec codec;
        int latency = 0;
        int generation = 0;
    };

    class Worker;

    static juce::uint64 pack (const Selection& selection) noexcept;
    static Selection unpack (juce::uint64 packed) noexcept;

    void processPiece (float* const* sideA, float* const* sideB, const float* gainA, const float* gainB, int numSamples,
                       bool artefacts) noexcept;
    void beginSession (const Selection& selection) noexcept;
    void restartSession() noexcept;
    void pushInput (float* const* sideA, float* const* sideB, const float* gainA, const float* gainB, int numSamples) noexcept;
    int takeDecoded (int wanted) noexcept;
    void writeDelayLine (float* const* sideA, float* const* sideB, int numSamples) noexcept;
    float delayed (int channel, int samplesAgo, int sampleInBlock) const noexcept;

    /** The worker's side, also run from process() when the codec runs inline. */
    void serviceCodecs();
    void makeQueues();
    void rebuildCodecs (int session);
    void decodeWaitingInput();
    void measureDecodedPeaks (int numSamples);

    // Written by prepare() and select(), which a host may call on two threads at once (the
    // processor's timer selects while another thread prepares): each holds
    // configurationLock throughout. The audio thread reads only selected, and the sizes
    // while no prepare() runs.
    std::mutex configurationLock;
    double sampleRate = 44100.0;
    int maximumBlockSize = 512;
    bool runsInline = false;

    std::atomic<juce::uint64> selected { 0 };
    int lastGeneration = 0;
    LossyCodec latencyKnownFor;
    int latencyKnown = 0;

    // Audio thread.
    Selection heard;
    int previousLatency = 0;
    int pathFadeRemaining = 0, decodeFadeDone = 0;
    int fadeLength = 1;
    juce::int64 sessionSamples = 0;
    int owedSamples = 0;
    bool sessionLive = false;
    juce::SmoothedValue<float> artefactAmount;
    std::atomic<juce::int64> lateSamples { 0 };

    // Shared between the audio thread and the worker.
    std::atomic<int> wantedSession { 0 }, readySession { 0 };
    std::atomic<juce::int64> samplesHandedOver { 0 }, samplesTakenIn { 0 };
    std::atomic<bool> peakRestartA { true }, peakRestartB { true };
    std::atomic<float> decodedPeakA { -1.0f }, decodedPeakB { -1.0f };
    // Made by the worker (or an inline render) when a codec is first heard, before it
    // publishes readySession; the audio thread touches them only once it has read that.
    // prepare() frees them while nothing else runs.
    int queueLength = 0;
    std::atomic<bool> queuesMade { false };
    std::unique_ptr<juce::AbstractFifo> inputFifo, outputFifo;
    std::vector<float> inputQueue[numInputChannels], outputQueue[numAudioChannels];

    // Audio thread scratch and the delay line both sides are also played through.
    std::vector<float> delayLine[numAudioChannels];
    int delayLength = 1, delayWrite = 0;
    std::vector<float> decodedBlock[numAudioChannels];

    // Worker.
    int workerSession = 0;
    std::unique_ptr<CodecRoundTrip> codecs[numSides];
    std::vector<float> workerInput[numInputChannels], workerOutput[numAudioChannels];
    std::vector<float> gainHistory[numSides];
    juce::int64 workerInputCount = 0, workerOutputCount = 0;
    TruePeakMeter peakMeters[numSides];
    std::unique_ptr<Worker> worker;

    JUCE_DECLARE_NON_COPYABLE (CodecPreview)
};

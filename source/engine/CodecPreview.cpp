#include "engine/CodecPreview.h"

#include "analysis/FifoQueueCopy.h"

#include <algorithm>
#include <cmath>

namespace
{
/** Every change of path (codec on, off or changed; the decode arriving) crossfades this long. */
constexpr double pathFadeSeconds = 0.01;

/** How long a side takes to turn from the decode to what the codec takes away, and back. */
constexpr double artefactFadeSeconds = 0.015;

/** The longest latency the delay line holds: LAME at 96 kHz, the slowest, needs half of it. */
constexpr double longestLatencySeconds = 0.5;

/** How much the worker takes from its FIFO at a time, and the most it hands back at once. */
constexpr int workerChunk = 1024;
constexpr int workerHandBack = 8 * workerChunk;

/** How often the worker looks for work while a codec is heard, and while none is. */
constexpr int workerPollMs = 2;
constexpr int idleWorkerPollMs = 50;

/** A second of looking while none is heard covers the fade out of the last codec. */
constexpr int idleRoundsBeforeSleeping = 20;

/** A side heard this far down has no level to divide out. */
constexpr float lowestMeasuredGain = 1.0e-4f;

// The smallest power of two at or above value. Buffer lengths must be such powers because
// positions are wrapped with a mask of length - 1.
int nextPowerOfTwo (int value) noexcept
{
    int power = 1;

    while (power < value)
        power *= 2;

    return power;
}

template <size_t numChannels>
void silenceAll (std::vector<float> (&channels)[numChannels], int numSamples)
{
    for (auto& channel : channels)
        channel.assign ((size_t) numSamples, 0.0f);
}

template <size_t numChannels>
void releaseAll (std::vector<float> (&channels)[numChannels])
{
    for (auto& channel : channels)
        std::vector<float>().swap (channel);
}

// Relaxed is enough because the peak stands alone: no other data is read on the strength of it.
float readPeak (const std::atomic<float>& peak) noexcept
{
    return peak.load (std::memory_order_relaxed);
}
} // namespace

//==============================================================================
class CodecPreview::Worker final : public juce::Thread
{
public:
    explicit Worker (CodecPreview& previewToServe)
        : juce::Thread ("Parlex codec preview"), preview (previewToServe)
    {
    }

    // Waits up to two seconds for run() to return, which may be in the middle of a decode.
    ~Worker() override { stopThread (2000); }

    /** Once the preview has been off for longer than the last codec takes to fade out, the
        worker sleeps until a codec is selected (select() wakes it). */
    void run() override
    {
        auto idleRounds = 0;

        while (! threadShouldExit())
        {
            preview.serviceCodecs();
            idleRounds = preview.getSelected().isLossless() ? idleRounds + 1 : 0;
            wait (idleRounds == 0 ? workerPollMs : idleRounds <= idleRoundsBeforeSleeping ? idleWorkerPollMs : -1);
        }
    }

private:
    CodecPreview& preview;
};

//==============================================================================
CodecPreview::CodecPreview() = default;

CodecPreview::~CodecPreview()
{
    // The worker uses the queues and codecs, so it has to be gone before any of them is destroyed.
    worker.reset();
}

// Packs the choice into 64 bits so the audio thread never sees one codec with another's latency:
// kind in bits 0 to 3, kbps in 4 to 13, latency in 14 to 33, generation above. Nothing is masked
// here, so kbps must stay below 1024 and latency below 1048576 or they spill into the next field.
juce::uint64 CodecPreview::pack (const Selection& selection) noexcept
{
    return (juce::uint64) selection.codec.kind | ((juce::uint64) selection.codec.kbps << 4)
         | ((juce::uint64) selection.latency << 14) | ((juce::uint64) (juce::uint32) selection.generation << 34);
}

CodecPreview::Selection CodecPreview::unpack (juce::uint64 packed) noexcept
{
    Selection selection;
    selection.codec.kind = (LossyCodec::Kind) (packed & 0xf);
    selection.codec.kbps = (int) ((packed >> 4) & 0x3ff);
    selection.latency = (int) ((packed >> 14) & 0xfffff);
    selection.generation = (int) (packed >> 34);
    return selection;
}

int CodecPreview::workerMarginSamples (double rate, int blockSize) noexcept
{
    // Two blocks for the hand-over in each direction's FIFO, and time for a busy machine to
    // get round to the worker.
    constexpr double schedulingSeconds = 0.05;
    // At 48 kHz with blocks of 512 this is 1024 + 1024 + 2400 = 4448 samples.
    return 2 * blockSize + workerChunk + (int) std::ceil (schedulingSeconds * rate);
}

void CodecPreview::prepare (double newSampleRate, int newMaximumBlockSize)
{
    const std::scoped_lock configuring (configurationLock);
    worker.reset();

    sampleRate = newSampleRate;
    maximumBlockSize = juce::jmax (1, newMaximumBlockSize);
    fadeLength = juce::jmax (1, (int) std::lround (pathFadeSeconds * sampleRate));
    artefactAmount.reset (sampleRate, artefactFadeSeconds);
    artefactAmount.setCurrentAndTargetValue (0.0f);

    const auto longest = (int) std::ceil (longestLatencySeconds * sampleRate);
    delayLength = nextPowerOfTwo (longest + maximumBlockSize + 1);
    delayWrite = 0;

    // Room for the whole latency in flight both ways, and more. The queues are made only
    // when a codec is first heard (makeQueues): most instances never preview one.
    queueLength = nextPowerOfTwo (2 * (longest + maximumBlockSize + workerChunk));
    queuesMade.store (false);
    inputFifo.reset();
    outputFifo.reset();

    releaseAll (inputQueue);
    releaseAll (outputQueue);
    releaseAll (gainHistory);
    releaseAll (workerInput);
    releaseAll (workerOutput);

    silenceAll (delayLine, delayLength);
    silenceAll (decodedBlock, maximumBlockSize);

    for (auto& codec : codecs)
        codec.reset();

    // Forgets the codec: the owner selects it again for the new rate.
    heard = {};
    lastGeneration += 1;
    selected.store (pack ({ {}, 0, lastGeneration }));
    heard.generation = lastGeneration;
    previousLatency = 0;
    pathFadeRemaining = 0;
    sessionLive = false;
    workerSession = wantedSession.load();
    readySession.store (workerSession);
    latencyKnownFor = {};

    if (! runsInline)
    {
        worker = std::make_unique<Worker> (*this);
        worker->startThread (juce::Thread::Priority::normal);
    }
}

int CodecPreview::select (const LossyCodec& codec)
{
    const std::scoped_lock configuring (configurationLock);
    auto latency = 0;

    if (! codec.isLossless())
    {
        if (codec != latencyKnownFor)
        {
            try
            {
                const CodecRoundTrip probe (codec, sampleRate);
                latencyKnown = probe.getLookaheadSamples() + workerMarginSamples (sampleRate, maximumBlockSize);
            }
            catch (const std::exception&)
            {
                latencyKnown = 0;
            }

            latencyKnownFor = codec;
        }

        latency = latencyKnown;
    }

    const auto fits = latency > 0 && latency <= delayLength - maximumBlockSize - 1;
    lastGeneration += 1;
    selected.store (pack ({ fits ? codec : LossyCodec {}, fits ? latency : 0, lastGeneration }), std::memory_order_release);

    if (worker != nullptr)
        worker->notify();
    return fits ? latency : 0;
}

LossyCodec CodecPreview::getSelected() const noexcept
{
    return unpack (selected.load()).codec;
}

int CodecPreview::getLatencySamples() const noexcept
{
    return unpack (selected.load()).latency;
}

// Stays true without a codec while a fade runs or the artefacts are asked for, since the output
// then still differs from the input.
bool CodecPreview::isActive() const noexcept
{
    return ! heard.codec.isLossless() || pathFadeRemaining > 0 || artefactAmount.getTargetValue() > 0.0f
        || artefactAmount.isSmoothing();
}

// A negative stored peak means nothing has sounded since the last restart, which gives no value;
// silence is never reported as a level.
std::optional<float> CodecPreview::getDecodedPeakDbA() const noexcept
{
    const auto peak = readPeak (decodedPeakA);
    return peak >= 0.0f ? std::optional<float> (juce::Decibels::gainToDecibels (peak, -200.0f)) : std::nullopt;
}

std::optional<float> CodecPreview::getDecodedPeakDbB() const noexcept
{
    const auto peak = readPeak (decodedPeakB);
    return peak >= 0.0f ? std::optional<float> (juce::Decibels::gainToDecibels (peak, -200.0f)) : std::nullopt;
}

bool CodecPreview::hasCaughtUp() const noexcept
{
    return readySession.load() == wantedSession.load() && queuesMade.load (std::memory_order_acquire)
        && inputFifo->getNumReady() == 0 && samplesTakenIn.load() == samplesHandedOver.load();
}

//==============================================================================
void CodecPreview::beginSession (const Selection& selection) noexcept
{
    // Another codec at the same latency still leaves the old decode for the plain side.
    previousLatency = pathFadeRemaining > 0 ? previousLatency : heard.latency;
    // The fade runs from the old delay to the new one, so a change of latency does not click.
    pathFadeRemaining = fadeLength;

    heard = selection;
    sessionLive = false;
    sessionSamples = 0;
    owedSamples = 0;
    decodeFadeDone = 0;

    // Raising the number asks the worker for new codecs. Without a codec nothing is asked, and the
    // plain path needs no worker.
    if (! heard.codec.isLossless())
        wantedSession.store (wantedSession.load() + 1, std::memory_order_release);
}

// Starts the decode afresh with the same codec. The delay is unchanged, so no path fade is needed:
// the delayed input covers the gap and the new decode fades in over it.
void CodecPreview::restartSession() noexcept
{
    sessionLive = false;
    sessionSamples = 0;
    owedSamples = 0;
    decodeFadeDone = 0;
    wantedSession.store (wantedSession.load() + 1, std::memory_order_release);
}

void CodecPreview::process (float* const* sideA, float* const* sideB, const float* gainA, const float* gainB,
                            int numSamples, bool artefacts) noexcept
{
    if (delayLine[0].empty())
        return;

    // A host may send a longer block than it announced: it is taken in pieces that fit.
    for (int done = 0; done < numSamples;)
    {
        const auto count = juce::jmin (maximumBlockSize, numSamples - done);
        float* a[] { sideA[0] + done, sideA[1] + done };
        float* b[] { sideB[0] + done, sideB[1] + done };
        processPiece (a, b, gainA + done, gainB + done, count, artefacts);
        done += count;
    }
}

void CodecPreview::processPiece (float* const* sideA, float* const* sideB, const float* gainA, const float* gainB,
                                 int numSamples, bool artefacts) noexcept
{
    const auto selection = unpack (selected.load (std::memory_order_acquire));

    // Compares generations, not codecs, so choosing the same codec again is noticed too.
    if (selection.generation != heard.generation)
        beginSession (selection);

    artefactAmount.setTargetValue (artefacts ? 1.0f : 0.0f);

    // Written even while off, so that turning the codec on never plays stale audio.
    writeDelayLine (sideA, sideB, numSamples);

    if (! isActive())
    {
        delayWrite = (delayWrite + numSamples) & (delayLength - 1);
        return;
    }

    const auto lossy = ! heard.codec.isLossless();

    // Inline, this first call builds the codecs, so the session can go live in this same block;
    // the second call, after the push, decodes what was just handed over.
    if (lossy && runsInline)
        serviceCodecs();

    if (lossy && ! sessionLive && readySession.load (std::memory_order_acquire) == wantedSession.load())
    {
        // What the worker decoded for an earlier session is no longer wanted.
        outputFifo->finishedRead (outputFifo->getNumReady());
        // Nothing is pushed between sessions and the worker has emptied its queue, so both
        // counters can start from zero together.
        samplesHandedOver.store (0);
        samplesTakenIn.store (0);
        sessionLive = true;
    }

    // Input goes in only while live, so the first sample pushed is the session's first and decoded
    // sample n belongs at n + latency.
    if (sessionLive)
        pushInput (sideA, sideB, gainA, gainB, numSamples);

    if (sessionLive && runsInline)
        serviceCodecs();

    // With a latency of 5000 and 4608 samples already played, a block of 512 has its first decoded
    // sample due at 392, and 120 are due. pushInput() may just have ended the session, so
    // sessionLive is looked at again.
    const auto firstDue = sessionLive ? (int) juce::jlimit ((juce::int64) 0, (juce::int64) numSamples,
                                                            (juce::int64) heard.latency - sessionSamples)
                                      : numSamples;
    const auto due = numSamples - firstDue;
    const auto got = due > 0 ? takeDecoded (due) : 0;

    if (sessionLive && due > got)
    {
        // The moment for these samples has passed. They are dropped when they do arrive, or all
        // later audio would lag behind the plain path.
        owedSamples += due - got;
        lateSamples.fetch_add (due - got);
    }

    if (sessionLive)
        sessionSamples += numSamples;

    float* const sides[] { sideA[0], sideA[1], sideB[0], sideB[1] };

    // The usual block: every sample decoded, nothing fading, the decode itself heard.
    const auto steady = got == numSamples && pathFadeRemaining == 0 && decodeFadeDone >= fadeLength
                     && ! artefactAmount.isSmoothing() && artefactAmount.getTargetValue() == 0.0f;

    if (steady)
    {
        for (int channel = 0; channel < numAudioChannels; ++channel)
            std::copy_n (decodedBlock[channel].begin(), numSamples, sides[channel]);

        // The write position moves only after the last read, because delayed() counts from the
        // block's first sample.
        delayWrite = (delayWrite + numSamples) & (delayLength - 1);
        return;
    }

    for (int i = 0; i < numSamples; ++i)
    {
        const auto pathWeight = pathFadeRemaining > 0 ? (float) pathFadeRemaining / (float) fadeLength : 0.0f;
        const auto hasDecode = i >= firstDue && i < firstDue + got;
        // With a fade of 480 samples the first decoded one weighs 1/480 and the 480th weighs 1.
        const auto decodeWeight = hasDecode ? juce::jmin (1.0f, (float) (decodeFadeDone + 1) / (float) fadeLength) : 0.0f;
        // Taken once per sample, outside the channel loop, so all four channels turn together and
        // the ramp keeps its length.
        const auto m = artefactAmount.getNextValue();

        for (int channel = 0; channel < numAudioChannels; ++channel)
        {
            auto dry = delayed (channel, heard.latency, i);

            if (pathWeight > 0.0f)
                dry += pathWeight * (delayed (channel, previousLatency, i) - dry);

            const auto decoded = hasDecode ? dry + decodeWeight * (decodedBlock[channel][(size_t) (i - firstDue)] - dry) : dry;
            // At m = 0 this is the decode, at m = 1 the plain sound minus the decode. Where no
            // decode is there the two are equal, so the artefact side is silent rather than
            // playing the song.
            sides[channel][i] = (1.0f - m) * decoded + m * (dry - decoded);
        }

        if (hasDecode && decodeFadeDone < fadeLength)
            ++decodeFadeDone;

        if (pathFadeRemaining > 0)
            --pathFadeRemaining;
    }

    delayWrite = (delayWrite + numSamples) & (delayLength - 1);
}

void CodecPreview::passDelayed (float* const* channels, int numSamples) noexcept
{
    if (delayLine[0].empty())
        return;

    const auto selection = unpack (selected.load (std::memory_order_acquire));

    if (selection.generation != heard.generation)
        beginSession (selection);

    // Written even while off, as process() does.
    const auto delays = ! heard.codec.isLossless() || pathFadeRemaining > 0;

    if (sessionLive)
        restartSession();

    const auto mask = delayLength - 1;

    for (int i = 0; i < numSamples; ++i)
    {
        for (int channel = 0; channel < numAudioChannels; ++channel)
            delayLine[channel][(size_t) (delayWrite & mask)] = channel < 2 ? channels[channel][i] : 0.0f;

        if (! delays)
        {
            delayWrite = (delayWrite + 1) & mask;
            continue;
        }

        const auto pathWeight = pathFadeRemaining > 0 ? (float) pathFadeRemaining / (float) fadeLength : 0.0f;

        for (int channel = 0; channel < 2; ++channel)
        {
            auto out = delayed (channel, heard.latency, 0);

            if (pathWeight > 0.0f)
                out += pathWeight * (delayed (channel, previousLatency, 0) - out);

            channels[channel][i] = out;
        }

        if (pathFadeRemaining > 0)
            --pathFadeRemaining;

        delayWrite = (delayWrite + 1) & mask;
    }
}

void CodecPreview::writeDelayLine (float* const* sideA, float* const* sideB, int numSamples) noexcept
{
    const float* const sides[] { sideA[0], sideA[1], sideB[0], sideB[1] };

    // In at most two stretches: up to the line's end, and on from its start.
    const auto first = juce::jmin (numSamples, delayLength - delayWrite);

    for (int channel = 0; channel < numAudioChannels; ++channel)
    {
        std::copy_n (sides[channel], first, delayLine[channel].begin() + delayWrite);
        std::copy_n (sides[channel] + first, numSamples - first, delayLine[channel].begin());
    }
}

// samplesAgo = 0 is the input itself. The mask also wraps negative positions: 100 - 300 = -200
// becomes 32568 in a line of 32768.
float CodecPreview::delayed (int channel, int samplesAgo, int sampleInBlock) const noexcept
{
    return delayLine[channel][(size_t) ((delayWrite + sampleInBlock - samplesAgo) & (delayLength - 1))];
}

void CodecPreview::pushInput (float* const* sideA, float* const* sideB, const float* gainA, const float* gainB,
                              int numSamples) noexcept
{
    // A worker this far behind starts again rather than decode out of step.
    if (inputFifo->getFreeSpace() < numSamples)
    {
        restartSession();
        return;
    }

    // The gains travel with the audio, so the worker can divide out and put back the very gain
    // each sample had.
    const float* const channels[] { sideA[0], sideA[1], sideB[0], sideB[1], gainA, gainB };
    const auto scope = inputFifo->write (numSamples);

    for (int channel = 0; channel < numInputChannels; ++channel)
        copyIntoQueue (channels[channel], inputQueue[channel], scope);

    samplesHandedOver.fetch_add (numSamples);
}

// Fills decodedBlock from its start and returns how many samples it got, which may be fewer than
// wanted. Owed samples go first: with 300 owed, 800 ready and 512 wanted, 300 are dropped and 500
// taken, and the caller adds the missing 12 to the debt.
int CodecPreview::takeDecoded (int wanted) noexcept
{
    if (owedSamples > 0)
    {
        const auto dropped = juce::jmin (owedSamples, outputFifo->getNumReady());
        outputFifo->finishedRead (dropped);
        owedSamples -= dropped;

        if (owedSamples > 0)
            return 0;
    }

    const auto count = juce::jmin (wanted, outputFifo->getNumReady());
    const auto scope = outputFifo->read (count);

    for (int channel = 0; channel < numAudioChannels; ++channel)
        copyOutOfQueue (outputQueue[channel], scope, decodedBlock[channel].data());

    return count;
}

//==============================================================================
void CodecPreview::serviceCodecs()
{
    const auto wanted = wantedSession.load (std::memory_order_acquire);

    if (wanted != workerSession)
        rebuildCodecs (wanted);

    if (codecs[0] != nullptr && codecs[1] != nullptr)
        decodeWaitingInput();
}

void CodecPreview::makeQueues()
{
    inputFifo = std::make_unique<juce::AbstractFifo> (queueLength);
    outputFifo = std::make_unique<juce::AbstractFifo> (queueLength);
    silenceAll (inputQueue, queueLength);
    silenceAll (outputQueue, queueLength);
    silenceAll (workerInput, workerChunk);
    silenceAll (workerOutput, workerHandBack);
    silenceAll (gainHistory, queueLength);
    queuesMade.store (true, std::memory_order_release);
}

void CodecPreview::rebuildCodecs (int session)
{
    // Before readySession tells the audio thread that it may use them.
    if (inputFifo == nullptr)
        makeQueues();

    inputFifo->finishedRead (inputFifo->getNumReady());

    for (auto& codec : codecs)
        codec.reset();

    const auto codec = unpack (selected.load (std::memory_order_acquire)).codec;

    if (! codec.isLossless())
    {
        try
        {
            for (auto& side : codecs)
                side = std::make_unique<CodecRoundTrip> (codec, sampleRate);
        }
        catch (const std::exception&)
        {
            for (auto& side : codecs)
                side.reset();
        }
    }

    workerInputCount = 0;
    workerOutputCount = 0;

    for (auto& meter : peakMeters)
        meter.reset();

    decodedPeakA.store (-1.0f);
    decodedPeakB.store (-1.0f);
    workerSession = session;
    readySession.store (session, std::memory_order_release);
}

void CodecPreview::decodeWaitingInput()
{
    const auto historyMask = (juce::int64) gainHistory[0].size() - 1;

    while (inputFifo->getNumReady() > 0)
    {
        // A newer session makes the rest of the queue useless, so it is left for rebuildCodecs()
        // to discard.
        if (wantedSession.load (std::memory_order_acquire) != workerSession)
            return;

        const auto chunk = juce::jmin (workerChunk, inputFifo->getNumReady());

        {
            // This scope closes before the encoding starts, giving the space back to the audio
            // path early.
            const auto scope = inputFifo->read (chunk);

            for (int channel = 0; channel < numInputChannels; ++channel)
                copyOutOfQueue (inputQueue[channel], scope, workerInput[channel].data());
        }

        // The codec hears each song at its own level, as the service encodes the file; the
        // gain the side is heard at is put back after the decode.
        for (int side = 0; side < numSides; ++side)
        {
            const auto* gains = workerInput[numAudioChannels + side].data();
            float* in[] { workerInput[2 * side].data(), workerInput[2 * side + 1].data() };

            for (int i = 0; i < chunk; ++i)
            {
                gainHistory[side][(size_t) ((workerInputCount + i) & historyMask)] = gains[i];
                // A gain of 0.5 is undone by 2. At or below 1.0e-4 the codec is given silence,
                // since dividing by almost nothing would blow up.
                const auto unity = std::abs (gains[i]) > lowestMeasuredGain ? 1.0f / gains[i] : 0.0f;
                in[0][i] *= unity;
                in[1][i] *= unity;
            }

            codecs[side]->push (in, chunk);
        }

        workerInputCount += chunk;

        // Both sides run the same codec on as many samples, so they decode as many.
        const auto ready = juce::jmin (codecs[0]->getNumReady(), codecs[1]->getNumReady(), outputFifo->getFreeSpace(),
                                       (int) workerOutput[0].size());

        for (int side = 0; side < numSides; ++side)
        {
            float* out[] { workerOutput[2 * side].data(), workerOutput[2 * side + 1].data() };
            codecs[side]->pull (out, ready);
        }

        // Measured before the gain goes back on, so the peak is that of the song at its own level.
        measureDecodedPeaks (ready);

        for (int side = 0; side < numSides; ++side)
            for (int i = 0; i < ready; ++i)
            {
                // Decoded sample n takes the gain stored for input sample n, however far the input
                // has moved on.
                const auto gain = gainHistory[side][(size_t) ((workerOutputCount + i) & historyMask)];
                workerOutput[2 * side][(size_t) i] *= gain;
                workerOutput[2 * side + 1][(size_t) i] *= gain;
            }

        workerOutputCount += ready;

        const auto scope = outputFifo->write (ready);

        for (int channel = 0; channel < numAudioChannels; ++channel)
            copyIntoQueue (workerOutput[channel].data(), outputQueue[channel], scope);

        // Counted only after the output is queued, which is what hasCaughtUp() relies on.
        samplesTakenIn.fetch_add (chunk);
    }
}

void CodecPreview::measureDecodedPeaks (int numSamples)
{
    std::atomic<bool>* restarts[] { &peakRestartA, &peakRestartB };
    std::atomic<float>* peaks[] { &decodedPeakA, &decodedPeakB };

    for (int side = 0; side < numSides; ++side)
    {
        // Taking the flag and clearing it in one step means a request is acted on once and none is
        // lost. The reset happens here because the meters are used on this thread.
        if (restarts[side]->exchange (false))
        {
            peakMeters[side].reset();
            peaks[side]->store (-1.0f);
        }

        const auto peak = peakMeters[side].measure (workerOutput[2 * side].data(), workerOutput[2 * side + 1].data(), numSamples);

        // A side that has played nothing yet has no peak to show.
        if (peak > 0.0f || peaks[side]->load() >= 0.0f)
            peaks[side]->store (juce::jmax (peak, peaks[side]->load()));
    }
}

#pragma once

#include <juce_core/juce_core.h>

#include <semaphore.h>

#include <array>
#include <atomic>
#include <memory>
#include <vector>

/** Stereo audio handed from the audio thread to one worker thread, which sleeps until a
    stretch of it is waiting.

    The samples go through a lock-free FIFO. While blocks keep coming, the worker wakes by
    itself every pollInterval to take what has arrived, so the audio thread makes no call
    into the system at all: waking another thread costs a block tens of microseconds on some
    machines, and a block that pays it now and then is the block that drops out. Once no
    block has come for idleAfter, the worker sleeps on a POSIX semaphore until the audio
    thread posts it with the next block (a post never waits nor locks), so a host that stops
    sending blocks leaves it asleep. Blocks that come faster than real time wake it too, each
    time they have filled half the FIFO.

    Marks travel in the stream beside the samples, through a FIFO of their own: a restart (a
    meter reset) and a renewal (the moment the long-term figures are renewed) reach the
    worker at the very sample they were marked at, so what the worker measures starts and
    is published where the block callback's own measures are. When the worker has fallen a
    whole FIFO behind, the audio thread drops what does not fit and counts it: it never
    waits for the worker.

    prepare() runs while neither thread uses the hand-over.
*/
class AudioHandOver
{
public:
    AudioHandOver();
    ~AudioHandOver();

    /** Sizes the FIFO for capacity samples per channel and empties it. */
    void prepare (int capacity);

    /** How often the worker takes what has arrived while blocks come, and how long it goes
        on looking once they have stopped. */
    static constexpr int pollIntervalMs = 20;
    static constexpr int idleAfterMs = 500;

    //==============================================================================
    /** Audio thread: appends a block, or as much of it as fits. */
    void push (const float* left, const float* right, int numSamples) noexcept;

    /** Audio thread: what the worker measures from the samples pushed next starts afresh. */
    void markRestart() noexcept { mark (Mark::Kind::restart); }

    /** Audio thread: the worker renews its long-term figures after the samples pushed so far. */
    void markRenewal() noexcept { mark (Mark::Kind::renewal); }

    //==============================================================================
    /** What the worker took: samples, or a mark that falls where it has got to. */
    struct Piece
    {
        int numSamples = 0;
        bool restart = false;
        bool renewal = false;

        bool isEmpty() const noexcept { return numSamples == 0 && ! restart && ! renewal; }
    };

    /** Worker: takes a mark that falls at the next sample, or else up to maxSamples per
        channel, never past the next mark. */
    Piece pop (float* left, float* right, int maxSamples) noexcept;

    /** Worker: the piece it popped last has been measured and published. */
    void finishedPiece() noexcept;

    /** Worker: sleeps for a poll interval, or, once nothing has come for a while, until the
        audio thread pushes again; wake() ends either sleep at once. */
    void waitForSamples() noexcept;

    /** Any thread: wakes the worker, for instance to let it see that it should stop. */
    void wake() noexcept;

    //==============================================================================
    /** Every sample and mark handed over so far has been taken and finished with. Any thread
        but the audio thread: when some wait short of the next poll (the host stopped sending
        blocks), asking wakes the worker for them. */
    bool isDrained() noexcept;

    /** The samples dropped because the FIFO was full. Any thread. */
    juce::int64 getDroppedSamples() const noexcept { return droppedSamples.load(); }

private:
    struct Mark
    {
        enum class Kind
        {
            restart,
            renewal
        };

        juce::int64 atSample = 0;
        Kind kind = Kind::restart;
    };

    void mark (Mark::Kind kind) noexcept;
    void sleepUntilPushed() noexcept;

    std::unique_ptr<juce::AbstractFifo> fifo;
    std::vector<float> queues[2];

    // A restart or renewal every 250 ms at most, and a few seconds of audio in the FIFO.
    static constexpr int markCapacity = 64;
    juce::AbstractFifo markFifo { markCapacity };
    std::array<Mark, markCapacity> marks {};

    // Audio thread.
    juce::int64 samplesPushed = 0;
    juce::int64 marksPushed = 0;

    // Worker.
    juce::int64 samplesTaken = 0;
    juce::int64 marksTaken = 0;
    juce::int64 takenAtLastPoll = 0;
    int emptyPolls = 0;

    // From the audio thread to any thread that asks whether the worker has caught up.
    std::atomic<juce::int64> samplesHandedOver { 0 }, marksHandedOver { 0 };
    std::atomic<juce::int64> samplesFinished { 0 }, marksFinished { 0 }, droppedSamples { 0 };

    // Set by the worker before it sleeps until the next push; the audio thread that finds it
    // set clears it and posts. Both sides store, then load the other's (the FIFO's count and
    // this flag), all sequentially consistent, so a push never misses a worker going to sleep.
    std::atomic<bool> workerAsleep { false };
    sem_t wakeUp;

    JUCE_DECLARE_NON_COPYABLE (AudioHandOver)
};

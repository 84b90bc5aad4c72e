#pragma once

#include "analysis/LockFreeSnapshot.h"

#include <juce_core/juce_core.h>

#include <semaphore.h>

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

    A restart marked in the stream (a meter reset) reaches the worker at the very sample it
    was marked before, so what the worker measures starts where the audio thread's own
    measures do. When the worker has fallen a whole FIFO behind, the audio thread drops what
    does not fit and counts it: it never waits for the worker.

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

    /** Audio thread: what the worker takes after the samples pushed so far starts afresh. */
    void markRestart() noexcept;

    //==============================================================================
    /** What the worker took: how many samples, and whether a restart lies before them. */
    struct Piece
    {
        int numSamples = 0;
        bool restartsFirst = false;
    };

    /** Worker: takes up to maxSamples per channel, never past a marked restart. A piece of
        no samples may still carry a restart. */
    Piece pop (float* left, float* right, int maxSamples) noexcept;

    /** Worker: sleeps for a poll interval, or, once nothing has come for a while, until the
        audio thread pushes again; wake() ends either sleep at once. */
    void waitForSamples() noexcept;

    /** Any thread: wakes the worker, for instance to let it see that it should stop. */
    void wake() noexcept;

    //==============================================================================
    /** Every sample pushed so far has been popped, and the worker has finished with the last
        piece it took (finishedPiece). Any thread but the audio thread: when samples wait short
        of the next wake-up (the host stopped sending blocks), asking wakes the worker for them. */
    bool isDrained() noexcept;

    /** Worker: the last piece it popped has been measured and published. */
    void finishedPiece() noexcept { samplesFinished.store (samplesTaken); }

    /** The samples dropped because the FIFO was full. Any thread. */
    juce::int64 getDroppedSamples() const noexcept { return droppedSamples.load(); }

private:
    struct RestartMark
    {
        juce::int64 beforeSample = 0;
        juce::uint32 count = 0;
    };

    void sleepUntilPushed() noexcept;

    std::unique_ptr<juce::AbstractFifo> fifo;
    std::vector<float> queues[2];

    // Audio thread.
    juce::int64 samplesPushed = 0;
    juce::uint32 restartsMarked = 0;

    // Worker.
    juce::int64 samplesTaken = 0;
    juce::int64 takenAtLastPoll = 0;
    juce::uint32 restartsSeen = 0;
    int emptyPolls = 0;

    // From the audio thread to the worker and to any thread that asks whether it is drained.
    LockFreeSnapshot<RestartMark> restartMark;
    std::atomic<juce::int64> samplesHandedOver { 0 }, samplesFinished { 0 }, droppedSamples { 0 };

    // Set by the worker before it sleeps until the next push; the audio thread that finds it
    // set clears it and posts. Both sides store, then load the other's (the FIFO's count and
    // this flag), all sequentially consistent, so a push never misses a worker going to sleep.
    std::atomic<bool> workerAsleep { false };
    sem_t wakeUp;

    JUCE_DECLARE_NON_COPYABLE (AudioHandOver)
};

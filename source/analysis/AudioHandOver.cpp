#include "analysis/AudioHandOver.h"

#include "analysis/FifoQueueCopy.h"

#include <cerrno>

AudioHandOver::AudioHandOver()
{
    sem_init (&wakeUp, 0, 0);
    prepare (1);
}

AudioHandOver::~AudioHandOver()
{
    sem_destroy (&wakeUp);
}

void AudioHandOver::prepare (int capacity)
{
    // The FIFO keeps one place free to tell full from empty.
    const auto size = juce::jmax (1, capacity) + 1;
    fifo = std::make_unique<juce::AbstractFifo> (size);

    for (auto& queue : queues)
        queue.assign ((size_t) size, 0.0f);

    markFifo.reset();
    samplesPushed = samplesTaken = takenAtLastPoll = 0;
    marksPushed = marksTaken = 0;
    emptyPolls = 0;
    workerAsleep = false;
    samplesHandedOver = 0;
    marksHandedOver = 0;
    samplesFinished = 0;
    marksFinished = 0;
    droppedSamples = 0;

    while (sem_trywait (&wakeUp) == 0)
    {
    }
}

void AudioHandOver::push (const float* left, const float* right, int numSamples) noexcept
{
    const auto readyBefore = fifo->getNumReady();
    const auto count = juce::jmin (numSamples, fifo->getFreeSpace());

    if (count < numSamples)
        droppedSamples.fetch_add (numSamples - count);

    if (count <= 0)
        return;

    {
        const auto scope = fifo->write (count);
        copyIntoQueue (left, queues[0], scope);
        copyIntoQueue (right, queues[1], scope);
    }

    samplesPushed += count;
    samplesHandedOver.store (samplesPushed);

    // Blocks that come faster than the worker polls (a host running ahead of real time)
    // wake it when they have filled half the FIFO, once per filling.
    const auto half = fifo->getTotalSize() / 2;
    const auto filledHalf = readyBefore < half && readyBefore + count >= half;

    if ((workerAsleep.load() && workerAsleep.exchange (false)) || filledHalf)
        wake();
}

void AudioHandOver::mark (Mark::Kind kind) noexcept
{
    // Marks come a few per second at most, so only a worker seconds behind leaves many
    // waiting. Renewals then give way, keeping room for the restarts, which must not be lost:
    // the figures are renewed at the next renewal once the worker has caught up.
    const auto free = markFifo.getFreeSpace();

    if (free == 0 || (kind == Mark::Kind::renewal && free < markCapacity / 2))
        return;

    {
        const auto scope = markFifo.write (1);
        marks[(size_t) (scope.blockSize1 > 0 ? scope.startIndex1 : scope.startIndex2)] = { samplesPushed, kind };
    }

    marksHandedOver.store (++marksPushed);
}

AudioHandOver::Piece AudioHandOver::pop (float* left, float* right, int maxSamples) noexcept
{
    // Samples before marks: a mark that falls within the samples counted here was handed
    // over before the samples after it, so it is seen; one handed over later lies beyond them.
    const auto ready = fifo->getNumReady();
    auto count = (juce::int64) juce::jmin (ready, maxSamples);
    Piece piece;

    if (markFifo.getNumReady() > 0)
    {
        int start1 = 0, size1 = 0, start2 = 0, size2 = 0;
        markFifo.prepareToRead (1, start1, size1, start2, size2);
        const auto next = marks[(size_t) (size1 > 0 ? start1 : start2)];

        if (next.atSample <= samplesTaken)
        {
            markFifo.finishedRead (1);
            ++marksTaken;
            piece.restart = next.kind == Mark::Kind::restart;
            piece.renewal = next.kind == Mark::Kind::renewal;
            return piece;
        }

        count = juce::jmin (count, next.atSample - samplesTaken);
    }

    if (count > 0)
    {
        const auto scope = fifo->read ((int) count);
        copyOutOfQueue (queues[0], scope, left);
        copyOutOfQueue (queues[1], scope, right);
        samplesTaken += count;
    }

    piece.numSamples = (int) count;
    return piece;
}

void AudioHandOver::finishedPiece() noexcept
{
    samplesFinished.store (samplesTaken);
    marksFinished.store (marksTaken);
}

void AudioHandOver::waitForSamples() noexcept
{
    emptyPolls = samplesTaken == takenAtLastPoll ? emptyPolls + 1 : 0;
    takenAtLastPoll = samplesTaken;

    if (emptyPolls * pollIntervalMs >= idleAfterMs)
    {
        sleepUntilPushed();
        emptyPolls = 0;
        return;
    }

    timespec until {};
    clock_gettime (CLOCK_MONOTONIC, &until);
    until.tv_nsec += pollIntervalMs * 1000000L;
    until.tv_sec += until.tv_nsec / 1000000000L;
    until.tv_nsec %= 1000000000L;

    while (sem_clockwait (&wakeUp, CLOCK_MONOTONIC, &until) != 0 && errno == EINTR)
    {
    }
}

void AudioHandOver::sleepUntilPushed() noexcept
{
    workerAsleep.store (true);

    if (fifo->getNumReady() == 0)
        while (sem_wait (&wakeUp) != 0 && errno == EINTR)
        {
        }

    workerAsleep.store (false);
}

void AudioHandOver::wake() noexcept
{
    sem_post (&wakeUp);
}

bool AudioHandOver::isDrained() noexcept
{
    if (samplesFinished.load() == samplesHandedOver.load() && marksFinished.load() == marksHandedOver.load())
        return true;

    wake();
    return false;
}

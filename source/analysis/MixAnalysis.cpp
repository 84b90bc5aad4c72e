#include "analysis/MixAnalysis.h"

#include "analysis/BlockPeak.h"

#include <cmath>

#include <sys/resource.h>
#include <unistd.h>

namespace
{
constexpr double publishIntervalSeconds = 0.25;

/** The worker may fall this far behind before the mix's shown figures miss any of it. */
constexpr double handOverSeconds = 2.0;

/** The most the worker measures at a time. */
constexpr int workerStretch = 2048;
} // namespace

//==============================================================================
class MixAnalysis::Worker final : public juce::Thread
{
public:
    explicit Worker (MixAnalysis& analysisToServe) : juce::Thread ("Parlex mix analysis"), analysis (analysisToServe) {}

    ~Worker() override { stop(); }

    void stop()
    {
        signalThreadShouldExit();
        analysis.handOver.wake();
        stopThread (-1);
    }

    /** Measures everything the audio thread has handed over, then sleeps until more of the
        mix has come. */
    void run() override
    {
        yieldToWhatIsHeard();

        while (! threadShouldExit())
        {
            analysis.measureHandedOverAudio();
            analysis.handOver.waitForSamples();
        }
    }

private:
    /** What this thread measures is only shown: on a busy machine it gives way to the
        threads whose work is heard (the codec preview's, the host's), and catches up from the
        hand-over once they are done. */
    static void yieldToWhatIsHeard()
    {
        constexpr int niceness = 10;
        setpriority (PRIO_PROCESS, (id_t) gettid(), niceness);
    }

    MixAnalysis& analysis;
};

//==============================================================================
MixAnalysis::MixAnalysis()
{
    prepare (44100.0, 512);
}

MixAnalysis::~MixAnalysis()
{
    stopWorker();
}

void MixAnalysis::prepare (double sampleRate, int maximumBlockSize, ShownFigures where)
{
    stopWorker();

    measuresShownInTheBlock = where == ShownFigures::inTheBlock;
    samplesPerPublish = juce::jmax (1, (int) (sampleRate * publishIntervalSeconds));
    loudness.prepare (sampleRate);
    truePeak.reset();
    samplePeakMax = 0.0f;
    truePeakMax = 0.0f;
    samplesSincePublish = 0;
    published.publish (current);

    shown.prepare (sampleRate, juce::jmax (maximumBlockSize, workerStretch));
    handOver.prepare (measuresShownInTheBlock ? 1 : (int) (sampleRate * handOverSeconds));

    if (measuresShownInTheBlock)
        return;

    workerLeft.assign ((size_t) workerStretch, 0.0f);
    workerRight.assign ((size_t) workerStretch, 0.0f);
    worker = std::make_unique<Worker> (*this);
    worker->startThread();
}

void MixAnalysis::stopWorker()
{
    if (worker != nullptr)
        worker->stop();

    worker.reset();
}

void MixAnalysis::reset()
{
    // The true-peak filter's state and the publishing rhythm run on, as the stream does.
    loudness.reset();
    samplePeakMax = 0.0f;
    truePeakMax = 0.0f;

    if (measuresShownInTheBlock)
        shown.restart();
    else
        handOver.markRestart();
}

float MixAnalysis::process (const float* left, const float* right, int numSamples)
{
    if (resetRequested.exchange (false))
        reset();

    loudness.process (left, right, numSamples);
    truePeakMax = juce::jmax (truePeakMax, truePeak.measure (left, right, numSamples));

    if (measuresShownInTheBlock)
        shown.measure (left, right, numSamples);
    else
        handOver.push (left, right, numSamples);

    const auto blockPeak = blockPeakOf (left, right, numSamples);
    samplePeakMax = juce::jmax (samplePeakMax, blockPeak);
    current.blockPeakDb = juce::Decibels::gainToDecibels (blockPeak, MixReadings::noLevelDb);

    // Every block, so that a streaming preview's raise knows this block's peak before it plays.
    current.truePeakDb = juce::Decibels::gainToDecibels (juce::jmax (samplePeakMax, truePeakMax), MixReadings::noLevelDb);

    samplesSincePublish += numSamples;

    if (samplesSincePublish >= samplesPerPublish)
    {
        samplesSincePublish = 0;
        publishLongTermFigures();
    }

    published.publish (current);
    return blockPeak;
}

void MixAnalysis::publishLongTermFigures()
{
    current.integratedLufs = loudness.getIntegrated();
    current.shortTermLufs = loudness.getShortTerm();

    if (measuresShownInTheBlock)
        shown.renewLongTermFigures();
    else
        handOver.markRenewal();
}

void MixAnalysis::measureHandedOverAudio()
{
    for (;;)
    {
        const auto piece = handOver.pop (workerLeft.data(), workerRight.data(), workerStretch);

        if (piece.isEmpty())
            return;

        if (piece.restart)
            shown.restart();
        else if (piece.renewal)
            shown.renewLongTermFigures();
        else
            shown.measure (workerLeft.data(), workerRight.data(), piece.numSamples);

        handOver.finishedPiece();
    }
}

MixReadings MixAnalysis::getReadings() const noexcept
{
    auto readings = published.read();
    static_cast<ShownMixReadings&> (readings) = shown.getReadings();
    return readings;
}

#pragma once

#include "core/OrvimolParlexProcessor.h"

#include <chrono>
#include <functional>
#include <thread>

/** Waits until an analysis worker says it has measured everything handed to it; false when
    that took longer than ten seconds. */
inline bool waitUntilCaughtUp (const std::function<bool()>& hasCaughtUp)
{
    const auto giveUpAt = std::chrono::steady_clock::now() + std::chrono::seconds (10);

    while (! hasCaughtUp())
    {
        if (std::chrono::steady_clock::now() > giveUpAt)
            return false;

        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }

    return true;
}

/** Waits until the processor's analysis worker has measured every block played so far, as
    the window sees them a few milliseconds after the host played them. */
inline bool waitForMixAnalysis (OrvimolParlexProcessor& processor)
{
    return waitUntilCaughtUp ([&processor] { return processor.hasMixAnalysisCaughtUp(); });
}

/** Keeps a test that plays faster than real time no further ahead of the analysis worker
    than a host in real time could be: after every half second of audio it plays, the
    worker catches up. */
class MixAnalysisPace
{
public:
    explicit MixAnalysisPace (OrvimolParlexProcessor& processorToPace) : processor (processorToPace) {}

    /** After each block the test plays; false once the worker failed to catch up. */
    bool played (int numSamples)
    {
        sinceCatchUp += numSamples;

        if (sinceCatchUp >= processor.getCurrentSampleRate() / 2)
        {
            sinceCatchUp = 0;
            keptUp = waitForMixAnalysis (processor) && keptUp;
        }

        return keptUp;
    }

private:
    OrvimolParlexProcessor& processor;
    double sinceCatchUp = 0;
    bool keptUp = true;
};

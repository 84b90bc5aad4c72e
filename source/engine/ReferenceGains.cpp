#include "engine/ReferenceGains.h"

#include <cmath>

namespace
{
constexpr float maxMatchDb = 30.0f;
constexpr double rampSeconds = 0.4;
} // namespace

ReferenceGains::ReferenceGains()
{
    smootherB.setCurrentAndTargetValue (1.0f);
    smootherA.setCurrentAndTargetValue (1.0f);
}

void ReferenceGains::prepare (double sampleRate)
{
    const auto rampSteps = (int) std::floor (sampleRate * rampSeconds);
    smootherB.reset (rampSteps);
    smootherA.reset (rampSteps);
}

void ReferenceGains::update (const BlockInputs& in)
{
    auto targetLufs = -100.0f;
    auto targetValid = false;

    if (in.matchOn)
    {
        if (! in.sideAIsSlot)
        {
            targetLufs = in.mixIntegratedLufs;
            targetValid =
                isValidLoudness (targetLufs) && in.trackB != nullptr && isValidLoudness (in.trackB->integratedLufs);
        }
        else if (in.trackB != nullptr && in.trackA != nullptr)
        {
            targetLufs = juce::jmin (in.trackB->integratedLufs, in.trackA->integratedLufs);
            targetValid = isValidLoudness (targetLufs);
        }
    }

    auto limitedB = false;
    auto limitedA = false;

    if (in.trackB != nullptr)
    {
        gainDbB = cappedGainDb (in.trimDb, targetLufs, targetValid, *in.trackB, limitedB);
        setGain (smootherB, gainDbB, in.slotBChanged || in.trackB->loadId != lastLoadIdB);
        lastLoadIdB = in.trackB->loadId;
    }

    if (in.sideAIsSlot && in.trackA != nullptr)
    {
        gainDbA = cappedGainDb (0.0f, targetLufs, targetValid, *in.trackA, limitedA);
        setGain (smootherA, gainDbA, in.sourceAChanged || in.trackA->loadId != lastLoadIdA);
        lastLoadIdA = in.trackA->loadId;
    }

    peakLimited = limitedB || limitedA;
}

float ReferenceGains::cappedGainDb (float offsetDb, float targetLufs, bool targetValid, const ReferenceTrack& track,
                                    bool& limited) noexcept
{
    auto gainDb = offsetDb;

    if (targetValid && isValidLoudness (track.integratedLufs))
        gainDb += juce::jlimit (-maxMatchDb, maxMatchDb, targetLufs - track.integratedLufs);

    const auto cap = -track.truePeakDb;
    limited = gainDb > cap;
    return limited ? cap : gainDb;
}

float ReferenceGains::toLinear (float gainDb) noexcept
{
    return gainDb > -100.0f ? std::pow (10.0f, gainDb * 0.05f) : 0.0f;
}

void ReferenceGains::setGain (juce::SmoothedValue<float>& smoother, float gainDb, bool immediately) noexcept
{
    if (immediately)
        smoother.setCurrentAndTargetValue (toLinear (gainDb));
    else
        smoother.setTargetValue (toLinear (gainDb));
}

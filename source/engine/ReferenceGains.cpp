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
    smootherMix.setCurrentAndTargetValue (1.0f);
}

void ReferenceGains::prepare (double sampleRate)
{
    const auto rampSteps = (int) std::floor (sampleRate * rampSeconds);
    smootherB.reset (rampSteps);
    smootherA.reset (rampSteps);
    smootherMix.reset (rampSteps);
}

void ReferenceGains::update (const BlockInputs& in)
{
    if (in.platform != nullptr)
    {
        updatePlatform (in, *in.platform);
        return;
    }

    // Without a preview the mix passes at exactly its own level, as it always did.
    gainDbMix = 0.0f;
    setGain (smootherMix, gainDbMix, false);
    updateMatch (in);
}

void ReferenceGains::updatePlatform (const BlockInputs& in, const StreamingPlatform& platform)
{
    auto limitedB = false;
    auto limitedA = false;
    constexpr auto noTarget = -100.0f;

    if (in.trackB != nullptr)
    {
        const auto serviceGain = StreamingPlatforms::gainDb (platform, in.trackB->integratedLufs, in.trackB->truePeakDb);
        gainDbB = cappedGainDb (serviceGain, noTarget, false, *in.trackB, limitedB);
        setGain (smootherB, gainDbB, in.slotBChanged || in.trackB->loadId != lastLoadIdB);
        lastLoadIdB = in.trackB->loadId;
    }

    if (in.sideAIsSlot && in.trackA != nullptr)
    {
        const auto serviceGain = StreamingPlatforms::gainDb (platform, in.trackA->integratedLufs, in.trackA->truePeakDb);
        gainDbA = cappedGainDb (serviceGain, noTarget, false, *in.trackA, limitedA);
        setGain (smootherA, gainDbA, in.sourceAChanged || in.trackA->loadId != lastLoadIdA);
        lastLoadIdA = in.trackA->loadId;
    }

    // The service's raise stops a decibel below full scale, so the mix never needs the cap.
    gainDbMix = in.sideAIsSlot ? 0.0f : StreamingPlatforms::gainDb (platform, in.mixIntegratedLufs, in.mixTruePeakDb);
    setGain (smootherMix, gainDbMix, false);
    peakLimited = limitedB || limitedA;
}

void ReferenceGains::updateMatch (const BlockInputs& in)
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

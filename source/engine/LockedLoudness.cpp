#include "engine/LockedLoudness.h"

void LockedLoudness::prepare (double sampleRate)
{
    mixMeter.prepare (sampleRate);
    versionMeter.prepare (sampleRate);
    measuredSlot = -1;
}

void LockedLoudness::reset() noexcept
{
    mixMeter.reset();
    versionMeter.reset();
}

void LockedLoudness::follow (int slot, juce::uint32 lockGeneration) noexcept
{
    if (slot != measuredSlot || lockGeneration != measuredGeneration)
        reset();

    measuredSlot = slot;
    measuredGeneration = lockGeneration;
}

void LockedLoudness::process (const float* const* mix, const float* const* version, int numSamples) noexcept
{
    mixMeter.process (mix[0], mix[1], numSamples);
    versionMeter.process (version[0], version[1], numSamples);
}

#pragma once

#include "core/OrvimolParlexProcessor.h"

/** Runs the message loop, as a host's does, until no slot is loading; false after 15 s. */
inline bool waitForLoads (OrvimolParlexProcessor& processor)
{
    for (int attempt = 0; attempt < 3000; ++attempt)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
        auto loading = false;

        for (int slot = 0; slot < SlotPlaybackState::numSlots; ++slot)
            loading = loading || processor.getSlot (slot).isLoading;

        if (! loading)
            return true;
    }

    return false;
}

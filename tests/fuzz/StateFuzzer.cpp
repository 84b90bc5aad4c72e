// Arbitrary bytes as a host's saved state: restored, saved, and restored again into a fresh
// instance, which must save exactly the same parameters, paths and loops.
#include "core/OrvimolParlexProcessor.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    // The processor's timer and its async updates need a message manager; no message is
    // ever dispatched, as in a host that saves right after restoring. The framework is never
    // shut down: at exit its own statics may already be gone.
    juce::initialiseJuce_GUI();
    return 0;
}

namespace
{
juce::MemoryBlock restoreAndSave (const void* data, int size)
{
    OrvimolParlexProcessor processor;
    processor.setStateInformation (data, size);

    juce::MemoryBlock saved;
    processor.getStateInformation (saved);
    return saved;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    const auto first = restoreAndSave (data, (int) size);
    const auto second = restoreAndSave (first.getData(), (int) first.getSize());

    if (first != second)
        std::abort();

    return 0;
}

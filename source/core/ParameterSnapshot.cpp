#include "core/ParameterSnapshot.h"

#include "core/ParameterIds.h"
#include "engine/StreamingPlatforms.h"

namespace
{
// The id must name a parameter already in the tree, and the tree must outlive the reference, which
// points to its value.
const std::atomic<float>& rawValue (const juce::AudioProcessorValueTreeState& parameters, const juce::String& id)
{
    auto* value = parameters.getRawParameterValue (id);
    jassert (value != nullptr);
    return *value;
}

bool isOn (const std::atomic<float>& value) noexcept
{
    return value.load() > 0.5f;
}

// Rounds instead of cutting, so a choice held as 2.9999 reads as 3, not 2.
int indexOf (const std::atomic<float>& value) noexcept
{
    return (int) std::lround (value.load());
}
} // namespace

ParameterSnapshot::ParameterSnapshot (const juce::AudioProcessorValueTreeState& parameters)
    : refActive (rawValue (parameters, ParameterIds::refActive))
    , slot (rawValue (parameters, ParameterIds::slot))
    , sourceA (rawValue (parameters, ParameterIds::sourceA))
    , abxMode (rawValue (parameters, ParameterIds::abxMode))
    , matchMode (rawValue (parameters, ParameterIds::matchMode))
    , trim (rawValue (parameters, ParameterIds::trim))
    , monitor (rawValue (parameters, ParameterIds::monitor))
    , band (rawValue (parameters, ParameterIds::band))
    , followHost (rawValue (parameters, ParameterIds::followHost))
    , loopEnabled (rawValue (parameters, ParameterIds::loopEnabled))
    , outputTrim (rawValue (parameters, ParameterIds::outputTrim))
    , bypass (rawValue (parameters, ParameterIds::bypass))
    , platform (rawValue (parameters, ParameterIds::platform))
    , matchBasis (rawValue (parameters, ParameterIds::matchBasis))
    , nullListen (rawValue (parameters, ParameterIds::nullListen))
    , codecPreview (rawValue (parameters, ParameterIds::codecPreview))
    , tonalMatch (rawValue (parameters, ParameterIds::tonalMatch))
    , tonalAmount (rawValue (parameters, ParameterIds::tonalAmount))
    , tonalTarget (rawValue (parameters, ParameterIds::tonalTarget))
{
}

BlockParameters ParameterSnapshot::read() const noexcept
{
    BlockParameters p;
    p.listenB = isOn (refActive);
    p.slotB = juce::jlimit (0, 7, indexOf (slot) - 1);
    p.sourceA = juce::jlimit (-1, 7, indexOf (sourceA) - 1);
    p.abxMode = isOn (abxMode);
    p.matchOn = (int) matchMode.load() == 0;
    p.trimDb = trim.load();
    p.monitor = (int) monitor.load();
    p.band = (int) band.load();
    p.followHost = isOn (followHost);
    p.loopEnabled = isOn (loopEnabled);
    p.outputTrimDb = outputTrim.load();
    p.bypass = isOn (bypass);
    p.platform = juce::jlimit (0, (int) StreamingPlatforms::all().size(), indexOf (platform));
    p.shortTermMatch = indexOf (matchBasis) == 1;
    p.nullListen = isOn (nullListen);
    p.codecPreview = juce::jlimit (0, 2, indexOf (codecPreview));
    p.tonalMatch = isOn (tonalMatch);
    p.tonalAmount = juce::jlimit (0.0f, 1.0f, tonalAmount.load() / 100.0f);
    p.tonalTargetAll = indexOf (tonalTarget) == 1;
    return p;
}

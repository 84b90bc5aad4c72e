#pragma once

#include <juce_core/juce_core.h>

/** The identifiers of the plug-in's host-automatable parameters, shared by the
    processor, the editor and the saved state. Hosts store automation under these
    texts, so they must never change.
*/
namespace ParameterIds
{
inline const juce::String refActive { "refActive" };
inline const juce::String slot { "slot" };
inline const juce::String sourceA { "sourceA" };
inline const juce::String abxMode { "abxMode" };
inline const juce::String matchMode { "matchMode" };
inline const juce::String trim { "trim" };
inline const juce::String monitor { "monitor" };
inline const juce::String band { "band" };
inline const juce::String followHost { "followHost" };
inline const juce::String loopEnabled { "loopEnabled" };
inline const juce::String outputTrim { "outputTrim" };
inline const juce::String bypass { "bypass" };
inline const juce::String platform { "platform" };
inline const juce::String matchBasis { "matchBasis" };
inline const juce::String nullListen { "nullListen" };
inline const juce::String codecPreview { "codecPreview" };
inline const juce::String tonalMatch { "tonalMatch" };
inline const juce::String tonalAmount { "tonalAmount" };
inline const juce::String tonalTarget { "tonalTarget" };

/** The version hint of the first twelve parameters. */
constexpr int versionHint = 1;

/** The version hint of the streaming preview and the match basis, added in the second version. */
constexpr int streamingPreviewVersionHint = 2;

/** The version hint of null listening, added in the third version. */
constexpr int nullListenVersionHint = 3;

/** The version hint of the codec preview, added in the fourth version. */
constexpr int codecPreviewVersionHint = 4;

/** The version hint of the tonal match, added in the fifth version. */
constexpr int tonalMatchVersionHint = 5;
} // namespace ParameterIds

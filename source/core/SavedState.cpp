#include "core/SavedState.h"

#include "core/WellFormedUtf8.h"
#include "engine/SampleTime.h"

#include <algorithm>
#include <cmath>

namespace
{
const juce::Identifier referencesTag { "PARLEX_REFS" };
const juce::Identifier referenceTag { "REF" };
const juce::Identifier slotAttribute { "slot" };
const juce::Identifier pathAttribute { "path" };
const juce::Identifier loopStartAttribute { "loopStart" };
const juce::Identifier timelineOffsetAttribute { "timelineOffset" };
const juce::Identifier timelinePolarityAttribute { "timelinePolarity" };
const juce::Identifier timelineDriftAttribute { "timelineDrift" };
const juce::Identifier timelineGainAttribute { "timelineGain" };
const juce::Identifier timelineMatchAttribute { "timelineMatch" };
const juce::String invertedPolarity { "inverted" };
const juce::Identifier loopEndAttribute { "loopEnd" };

/** Parameter values that are not finite numbers would reach the audio as NaN gains; without
    them the framework falls back to the parameter's default. */
void dropNonFiniteParameterValues (juce::XmlElement& parameters)
{
    for (auto* parameter : parameters.getChildIterator())
        if (parameter->hasAttribute ("value") && ! std::isfinite (parameter->getDoubleAttribute ("value")))
            parameter->removeAttribute ("value");
}

/** Whether the text of a saved-state block, as far as the framework's reader takes it (the
    length its header gives, within the block), is safe to hand to the framework's XML parser:
    well-formed UTF-8, which it otherwise reads past the end of, and no processing instruction
    after the declaration, which followed by text sends it into an endless loop. A state the
    framework wrote never holds either, so a block that does is refused as damaged. */
bool holdsReadableText (const void* data, int sizeInBytes)
{
    constexpr int headerBytes = 8;

    if (sizeInBytes <= headerBytes)
        return true;

    const auto declaredLength = (int) juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4));
    const auto textLength = juce::jmin (sizeInBytes - headerBytes, declaredLength);

    if (textLength <= 0)
        return true;

    const auto* text = static_cast<const char*> (data) + headerBytes;

    if (! isWellFormedUtf8 (text, (size_t) textLength))
        return false;

    auto body = juce::String::fromUTF8 (text, textLength).trimStart();

    if (body.startsWith ("<?xml"))
        body = body.fromFirstOccurrenceOf ("?>", false, false);

    return ! body.contains ("<?");
}

/** Keeps the first of any attribute an element names twice, everywhere in the document. The
    framework never writes such a document, and its readers disagree on one (the element's
    getters see the first value, the parameter tree the last), so that a restored parameter
    would change when saved and restored again. */
void dropRepeatedAttributes (juce::XmlElement& element)
{
    // Names are compared as XML compares them, with letter case.
    std::vector<std::pair<juce::String, juce::String>> firstOfEach;

    for (int i = 0; i < element.getNumAttributes(); ++i)
    {
        const auto name = element.getAttributeName (i);
        const auto isNamed = [&name] (const auto& attribute) { return attribute.first == name; };

        if (std::none_of (firstOfEach.begin(), firstOfEach.end(), isNamed))
            firstOfEach.emplace_back (name, element.getAttributeValue (i));
    }

    if ((int) firstOfEach.size() < element.getNumAttributes())
    {
        element.removeAllAttributes();

        for (const auto& [name, value] : firstOfEach)
            element.setAttribute (name, value);
    }

    for (auto* child : element.getChildIterator())
        dropRepeatedAttributes (*child);
}

/** A stored loop boundary; values that are not finite numbers play as no loop. */
float loopSecondsFrom (const juce::XmlElement& element, const juce::Identifier& attribute)
{
    const auto seconds = element.getDoubleAttribute (attribute);
    return std::isfinite (seconds) ? (float) SampleTime::limitSeconds (seconds) : 0.0f;
}

/** A figure the lock measured, or NaN when the state has none (those who use it bound it). */
double measuredFrom (const juce::XmlElement& element, const juce::Identifier& attribute)
{
    const auto value = element.hasAttribute (attribute) ? element.getDoubleAttribute (attribute)
                                                        : std::numeric_limits<double>::quiet_NaN();
    return std::isfinite (value) ? value : std::numeric_limits<double>::quiet_NaN();
}
} // namespace

void SavedState::write (const juce::ValueTree& parameters, const EditorViewState& view,
                        const std::array<Reference, numSlots>& references, juce::MemoryBlock& destData)
{
    const auto xml = parameters.createXml();

    if (xml == nullptr)
        return;

    view.writeTo (*xml);
    auto* list = xml->createNewChildElement (referencesTag);

    for (int slot = 0; slot < numSlots; ++slot)
    {
        const auto& reference = references[(size_t) slot];
        auto* element = list->createNewChildElement (referenceTag);
        element->setAttribute (slotAttribute, slot);
        element->setAttribute (pathAttribute, reference.path);
        element->setAttribute (loopStartAttribute, (double) reference.loopStart);
        element->setAttribute (loopEndAttribute, (double) reference.loopEnd);

        // Written only for a locked slot, so states without a lock keep their bytes.
        if (SlotPlaybackState::isLocked (reference.timelineOffset))
        {
            // Seventeen significant digits, which read back to the same double: the offset
            // must come back to the same fraction of a sample for the version to null.
            element->setAttribute (timelineOffsetAttribute, juce::String (reference.timelineOffset, 16, true));

            if (reference.timelineInverted)
                element->setAttribute (timelinePolarityAttribute, invertedPolarity);

            if (reference.timelineDrift != 0.0)
                element->setAttribute (timelineDriftAttribute, juce::String (reference.timelineDrift, 16, true));

            if (std::isfinite (reference.timelineGain))
                element->setAttribute (timelineGainAttribute, juce::String (reference.timelineGain, 16, true));

            if (std::isfinite (reference.timelineMatchDb))
                element->setAttribute (timelineMatchAttribute, juce::String (reference.timelineMatchDb, 16, true));
        }
    }

    juce::AudioProcessor::copyXmlToBinary (*xml, destData);
}

std::optional<SavedState::Restored> SavedState::read (const void* data, int sizeInBytes)
{
    if (! holdsReadableText (data, sizeInBytes))
        return std::nullopt;

    auto xml = juce::AudioProcessor::getXmlFromBinary (data, sizeInBytes);

    if (xml == nullptr)
        return std::nullopt;

    dropRepeatedAttributes (*xml);
    Restored restored;
    restored.timelineOffsets.fill (SlotPlaybackState::unlocked);
    restored.timelineGains.fill (std::numeric_limits<double>::quiet_NaN());
    restored.timelineMatchesDb.fill (std::numeric_limits<double>::quiet_NaN());

    // The slots become exactly what the document names: a slot it leaves without a usable
    // path is emptied, and a path whose file is missing is kept (the drive may be offline).
    if (auto* list = xml->getChildByName (referencesTag))
    {
        restored.hasReferences = true;

        for (const auto* reference : list->getChildIterator())
        {
            if (! reference->hasAttribute (slotAttribute))
                continue;

            const auto slot = reference->getIntAttribute (slotAttribute);

            if (slot < 0 || slot >= numSlots)
                continue;

            restored.named[(size_t) slot] = true;
            restored.loopStarts[(size_t) slot] = loopSecondsFrom (*reference, loopStartAttribute);
            restored.loopEnds[(size_t) slot] = loopSecondsFrom (*reference, loopEndAttribute);

            if (reference->hasAttribute (timelineOffsetAttribute))
            {
                const auto offset = reference->getDoubleAttribute (timelineOffsetAttribute);
                restored.timelineOffsets[(size_t) slot] =
                    std::isfinite (offset) ? SampleTime::limitSeconds (offset) : SlotPlaybackState::unlocked;
                restored.timelineInverted[(size_t) slot] =
                    reference->getStringAttribute (timelinePolarityAttribute) == invertedPolarity;
                const auto drift = reference->getDoubleAttribute (timelineDriftAttribute);
                restored.timelineDrifts[(size_t) slot] = std::isfinite (drift) ? drift : 0.0;
                restored.timelineGains[(size_t) slot] = measuredFrom (*reference, timelineGainAttribute);
                restored.timelineMatchesDb[(size_t) slot] = measuredFrom (*reference, timelineMatchAttribute);
            }

            const auto path = reference->getStringAttribute (pathAttribute);
            restored.files[(size_t) slot] = juce::File::isAbsolutePath (path) ? juce::File (path) : juce::File();
        }
    }

    // Only the first list of references counts; any further one must not stay in the
    // parameter tree, where each save would add to it and the next restore read it.
    xml->deleteAllChildElementsWithTagName (referencesTag);

    if (auto* view = xml->getChildByName (EditorViewState::tag))
        restored.view = std::make_unique<juce::XmlElement> (*view);

    xml->deleteAllChildElementsWithTagName (EditorViewState::tag);

    dropNonFiniteParameterValues (*xml);
    restored.parameters = std::move (xml);
    return restored;
}

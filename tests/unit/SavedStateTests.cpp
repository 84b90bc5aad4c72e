#include "core/OrvimolParlexProcessor.h"
#include "core/ParameterIds.h"
#include "core/SavedState.h"
#include "engine/SampleTime.h"
#include "support/TestAudioFiles.h"
#include "support/WaitForLoads.h"

#include <gtest/gtest.h>

#include <limits>
#include <sys/stat.h>

namespace
{
juce::MemoryBlock saveState (OrvimolParlexProcessor& processor)
{
    juce::MemoryBlock state;
    processor.getStateInformation (state);
    return state;
}

// The result is null when the block does not hold readable XML. Most callers dereference it
// directly because they pass a block just saved; the random-mutation test uses the null to tell
// which blocks must change nothing.
std::unique_ptr<juce::XmlElement> xmlOf (const juce::MemoryBlock& state)
{
    return juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
}

// Serialises the document as it stands, attribute order included, so two blocks compare equal only
// when their documents match in order and text as well as in meaning.
juce::MemoryBlock blobOf (const juce::XmlElement& xml)
{
    juce::MemoryBlock state;
    juce::AudioProcessor::copyXmlToBinary (xml, state);
    return state;
}

void restore (OrvimolParlexProcessor& processor, const juce::MemoryBlock& state)
{
    processor.setStateInformation (state.getData(), (int) state.getSize());
}

/** Runs the message loop until every slot has finished loading. */

void setParameter (OrvimolParlexProcessor& processor, const juce::String& id, float value)
{
    auto* parameter = processor.apvts.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

/** The configuration whose saved state is committed as a fixture: files in slots 2 and 5,
    a loop of 12.5 s to 20.25 s on slot 2 and a few parameters away from their defaults.
    The files live in the test's own folder; the committed blob names them under
    committedFolder, and relocate() moves a document's paths between the two. */
struct FixtureConfiguration
{
    static constexpr auto committedFolder = "/tmp/parlex-state-fixture";

    FixtureConfiguration()
    {
        files.writeSine ("Slot Two.wav", 48000.0, 1.0);
        files.writeSine ("slot5.wav", 44100.0, 1.0);
    }

    // The path has no trailing slash; relocate() relies on that when it adds one for its prefix
    // match.
    juce::String folder() const { return files.getFolder().getFullPathName(); }

    // Only starts the loads. The caller runs waitForLoads() when it needs the tracks, while the
    // loop region and the parameters are set before the loads have finished.
    void apply (OrvimolParlexProcessor& processor) const
    {
        processor.loadReferenceFile (2, files.getFolder().getChildFile ("Slot Two.wav"));
        processor.loadReferenceFile (5, files.getFolder().getChildFile ("slot5.wav"));
        processor.setLoopRegion (2, 12.5, 20.25);
        // The parameter counts slots from one more than the index: 3 here is what the tests read
        // back as getSlotIndexB() == 2.
        setParameter (processor, ParameterIds::slot, 3.0f);
        setParameter (processor, ParameterIds::trim, -2.5f);
        setParameter (processor, ParameterIds::followHost, 0.0f);
        setParameter (processor, ParameterIds::band, 2.0f);
    }

    /** The state with every reference path under from moved under to. */
    static juce::MemoryBlock relocate (const juce::MemoryBlock& state, const juce::String& from, const juce::String& to)
    {
        // Only attribute values change, and setAttribute() replaces a value in place, so the order
        // of attributes survives and the result can still be compared byte for byte with a
        // fixture.
        auto xml = xmlOf (state);

        for (auto* reference : xml->getChildByName ("PARLEX_REFS")->getChildIterator())
        {
            // The slash added to the prefix makes it match whole folder names only, and empty
            // paths stay empty. The part kept starts with that slash:
            // "/tmp/parlex-state-fixture/slot5.wav" becomes the new folder followed by
            // "/slot5.wav".
            const auto path = reference->getStringAttribute ("path");

            if (path.startsWith (from + "/"))
                reference->setAttribute ("path", to + path.substring (from.length()));
        }

        return blobOf (*xml);
    }

    // The tests declare the configuration before their processors, so it is destroyed after them
    // and the files outlast the processors that load them.
    TestAudioFiles files;
};

// A file that cannot be read leaves the block empty instead of failing here, so tests check the
// size to tell a missing fixture from a wrong one. The name may climb out of the folder with
// "../", as the fuzzing corpus below does.
juce::MemoryBlock readFixture (const juce::String& name)
{
    juce::MemoryBlock block;
    juce::File (PARLEX_TEST_FIXTURES_DIR).getChildFile (name).loadFileAsData (block);
    return block;
}
} // namespace

TEST (SavedState, FreshInstanceSavesDefaultsAndEightEmptyReferences)
{
    OrvimolParlexProcessor processor;
    const auto state = saveState (processor);

    ASSERT_GT (state.getSize(), 9u);
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (state.getData()), 0x21324356u);
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (static_cast<const char*> (state.getData()) + 4), state.getSize() - 9);
    EXPECT_EQ (static_cast<const char*> (state.getData())[state.getSize() - 1], 0);

    const auto xml = xmlOf (state);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "PARAMETERS");
    EXPECT_EQ (xml->getNumChildElements(), 20);

    for (auto* param : xml->getChildWithTagNameIterator ("PARAM"))
        EXPECT_TRUE (param->hasAttribute ("id") && param->hasAttribute ("value"));

    auto* references = xml->getChildElement (19);
    ASSERT_EQ (references->getTagName(), "PARLEX_REFS");
    ASSERT_EQ (references->getNumChildElements(), 8);

    for (int slot = 0; slot < 8; ++slot)
    {
        const auto* reference = references->getChildElement (slot);
        EXPECT_EQ (reference->getTagName(), "REF");
        ASSERT_EQ (reference->getNumAttributes(), 4);
        EXPECT_EQ (reference->getAttributeName (0), "slot");
        EXPECT_EQ (reference->getAttributeName (1), "path");
        EXPECT_EQ (reference->getAttributeName (2), "loopStart");
        EXPECT_EQ (reference->getAttributeName (3), "loopEnd");
        EXPECT_EQ (reference->getIntAttribute ("slot"), slot);
        EXPECT_TRUE (reference->getStringAttribute ("path").isEmpty());
        EXPECT_EQ (reference->getDoubleAttribute ("loopStart", -1.0), 0.0);
        EXPECT_EQ (reference->getDoubleAttribute ("loopEnd", -1.0), 0.0);
    }
}

TEST (SavedState, RoundTripRestoresFilesLoopsAndParameters)
{
    const FixtureConfiguration configuration;
    OrvimolParlexProcessor original;
    configuration.apply (original);
    ASSERT_TRUE (waitForLoads (original));
    const auto state = saveState (original);

    OrvimolParlexProcessor restored;
    restore (restored, state);

    double start = 0.0, end = 0.0;
    restored.getLoopRegion (2, start, end);
    EXPECT_EQ (start, 12.5) << "loop regions apply at once";
    EXPECT_EQ (end, 20.25);

    ASSERT_TRUE (waitForLoads (restored));
    EXPECT_TRUE (restored.getSlot (2).hasTrack);
    EXPECT_TRUE (restored.getSlot (5).hasTrack);
    EXPECT_EQ (restored.getSlot (2).path, original.getSlot (2).path);
    EXPECT_EQ (restored.getSlot (5).name, "slot5");
    EXPECT_EQ (restored.getSlotIndexB(), 2);
    EXPECT_FLOAT_EQ (restored.apvts.getRawParameterValue (ParameterIds::trim)->load(), -2.5f);
    EXPECT_EQ (saveState (restored), state);
}

TEST (SavedState, CommittedBlobsOfTheFirstVersionStillLoadToTheSameValues)
{
    const FixtureConfiguration configuration;
    const auto committed = FixtureConfiguration::committedFolder;

    for (const auto* name : { "state-fresh.bin", "state-slots-2-and-5.bin" })
    {
        SCOPED_TRACE (name);
        const auto fixture = readFixture (name);
        ASSERT_GT (fixture.getSize(), 0u) << "missing fixture";
        ASSERT_EQ (blobOf (*xmlOf (fixture)), fixture) << "the blob is exactly what the document writes";

        OrvimolParlexProcessor processor;
        restore (processor, FixtureConfiguration::relocate (fixture, committed, configuration.folder()));
        ASSERT_TRUE (waitForLoads (processor));

        // Saved again, the state is what it was, with the parameters added since at their
        // defaults (the framework writes no value for a parameter that never moved).
        auto saved = xmlOf (FixtureConfiguration::relocate (saveState (processor), configuration.folder(), committed));
        const std::pair<const char*, double> added[] { { "platform", 0.0 },   { "matchBasis", 0.0 },
                                                       { "nullListen", 0.0 }, { "codecPreview", 0.0 },
                                                       { "tonalMatch", 0.0 }, { "tonalAmount", 100.0 },
                                                       { "tonalTarget", 0.0 } };
        for (const auto& [id, defaultValue] : added)
        {
            auto* element = saved->getChildByAttribute ("id", id);
            ASSERT_NE (element, nullptr) << id;
            EXPECT_EQ (element->getDoubleAttribute ("value", defaultValue), defaultValue) << id;
            saved->removeChildElement (element, true);
        }
        EXPECT_EQ (blobOf (*saved), fixture) << "and otherwise the same bytes";
    }

    OrvimolParlexProcessor configured;
    restore (configured, FixtureConfiguration::relocate (readFixture ("state-slots-2-and-5.bin"), committed,
                                                         configuration.folder()));
    ASSERT_TRUE (waitForLoads (configured));
    double start = 0.0, end = 0.0;
    configured.getLoopRegion (2, start, end);
    EXPECT_EQ (start, 12.5);
    EXPECT_EQ (end, 20.25);
    EXPECT_EQ (configured.getSlot (2).name, "Slot Two");
    EXPECT_TRUE (configured.getSlot (5).hasTrack);
    EXPECT_EQ (configured.getSlotIndexB(), 2);
}

// Works without a processor and without audio files: the paths stay under the committed folder,
// since reading and writing them does not need the files to load.
TEST (SavedState, TheDocumentAloneReadsAndWritesTheCommittedBlocksByteForByte)
{
    for (const auto* name : { "state-fresh.bin", "state-slots-2-and-5.bin" })
    {
        SCOPED_TRACE (name);
        const auto fixture = readFixture (name);
        const auto restored = SavedState::read (fixture.getData(), (int) fixture.getSize());
        ASSERT_TRUE (restored.has_value());
        ASSERT_TRUE (restored->hasReferences);

        // The references are rebuilt by hand from the separate arrays that read() fills, because
        // write() takes path, loop start and loop end together for each slot.
        std::array<SavedState::Reference, SavedState::numSlots> references;
        for (size_t slot = 0; slot < references.size(); ++slot)
        {
            EXPECT_TRUE (restored->named[slot]);
            references[slot] = { restored->files[slot].getFullPathName(), restored->loopStarts[slot],
                                 restored->loopEnds[slot] };
        }

        EditorViewState view;
        view.readFrom (restored->view.get());
        juce::MemoryBlock written;
        SavedState::write (juce::ValueTree::fromXml (*restored->parameters), view, references, written);
        EXPECT_EQ (written, fixture);
    }
}

TEST (SavedState, TheAddedControlsAndTimelineLocksSurviveARestoreAndOlderStatesTurnThemOff)
{
    OrvimolParlexProcessor original;
    setParameter (original, ParameterIds::platform, 2.0f);
    setParameter (original, ParameterIds::matchBasis, 1.0f);
    setParameter (original, ParameterIds::nullListen, 1.0f);
    setParameter (original, ParameterIds::tonalMatch, 1.0f);
    setParameter (original, ParameterIds::tonalAmount, 35.0f);
    setParameter (original, ParameterIds::tonalTarget, 1.0f);
    original.lockSlotToTimeline (3, -2.0625);

    OrvimolParlexProcessor restored;
    restore (restored, saveState (original));
    EXPECT_EQ (restored.apvts.getRawParameterValue (ParameterIds::platform)->load(), 2.0f);
    EXPECT_EQ (restored.apvts.getRawParameterValue (ParameterIds::matchBasis)->load(), 1.0f);
    EXPECT_EQ (restored.apvts.getRawParameterValue (ParameterIds::nullListen)->load(), 1.0f);
    EXPECT_EQ (restored.apvts.getRawParameterValue (ParameterIds::tonalMatch)->load(), 1.0f);
    EXPECT_EQ (restored.apvts.getRawParameterValue (ParameterIds::tonalAmount)->load(), 35.0f);
    EXPECT_EQ (restored.apvts.getRawParameterValue (ParameterIds::tonalTarget)->load(), 1.0f);
    EXPECT_EQ (restored.getTimelineOffset (3), std::optional<double> (-2.0625));
    EXPECT_FALSE (restored.getTimelineOffset (2).has_value());

    // A project saved before these existed plays as it did then.
    restore (restored, readFixture ("state-slots-2-and-5.bin"));
    EXPECT_EQ (restored.apvts.getRawParameterValue (ParameterIds::platform)->load(), 0.0f);
    EXPECT_EQ (restored.apvts.getRawParameterValue (ParameterIds::matchBasis)->load(), 0.0f);
    EXPECT_EQ (restored.apvts.getRawParameterValue (ParameterIds::nullListen)->load(), 0.0f);
    EXPECT_EQ (restored.apvts.getRawParameterValue (ParameterIds::tonalMatch)->load(), 0.0f) << "the match heard off";
    EXPECT_EQ (restored.apvts.getRawParameterValue (ParameterIds::tonalAmount)->load(), 100.0f);
    EXPECT_EQ (restored.apvts.getRawParameterValue (ParameterIds::tonalTarget)->load(), 0.0f);
    for (int slot = 0; slot < 8; ++slot)
        EXPECT_FALSE (restored.getTimelineOffset (slot).has_value()) << slot;
}

TEST (SavedState, ALockedVersionComesBackToTheSameSampleAndFractionPolarityAndDrift)
{
    struct Case
    {
        double sampleRate;
        double lagSamples;
    };
    // Lags as the search finds them: whole, a 44.1 kHz step in a 48 kHz session, negative,
    // long, and the 15 samples that seconds once turned into 14.
    const Case cases[] {
        { 44100.0, 15.0 },           { 44100.0, 0.0 },        { 48000.0, 15.0 * 48000.0 / 44100.0 },
        { 48000.0, -7.25 },          { 48000.0, 123456.789 }, { 96000.0, 5.76e7 + 0.5 },
        { 88200.0, -1.0e6 - 0.001 },
    };

    for (const auto& c : cases)
    {
        // Each lag runs once plain and once inverted with a drift. The drift has many digits and
        // is compared exactly below, so text that kept fewer digits than a double needs would
        // fail.
        for (const auto& [inverted, drift] : { std::pair { false, 0.0 }, { true, -9.999123456789e-5 } })
        {
            OrvimolParlexProcessor original;
            original.lockSlotToTimeline (6, c.lagSamples / c.sampleRate, inverted, drift);

            OrvimolParlexProcessor restored;
            restore (restored, saveState (original));
            const auto offset = restored.getTimelineOffset (6);
            ASSERT_TRUE (offset.has_value());

            // The place is a whole sample count rounded down plus a fraction from 0 upwards. A lag
            // of -7.25 thus becomes -8 and 0.75, and 15 samples at 44.1 kHz in a 48 kHz session,
            // about 16.3265, become 16 and 0.3265.
            const auto place = SampleTime::toPlace (*offset, c.sampleRate);
            // The small addition keeps a lag that lies a hair below a whole number, through
            // rounding in the division by the rate, from counting as the sample before.
            const auto whole = std::floor (c.lagSamples + 1.0e-6);
            EXPECT_EQ (place.whole, (juce::int64) whole) << c.lagSamples << " at " << c.sampleRate;
            // The offset is kept in seconds, as a double: what it can hold of a fraction is a
            // few units in the last place of the count of samples (6e-9 of a sample at 10 min).
            const auto lastPlaces = 8.0 * std::numeric_limits<double>::epsilon() * std::abs (c.lagSamples);
            // The same addition can lift the whole part just above the lag, so the expected
            // fraction is held at zero or more. For a lag of 0 the relative allowance vanishes and
            // the 1e-12 is all that remains.
            EXPECT_NEAR (place.fraction, std::max (0.0, c.lagSamples - whole), lastPlaces + 1.0e-12) << c.lagSamples;
            EXPECT_EQ (restored.isTimelineInverted (6), inverted) << c.lagSamples;
            EXPECT_EQ (restored.getTimelineDrift (6), drift) << c.lagSamples;
        }
    }
}

TEST (SavedState, WhatALocksSearchMeasuredComesBackAndNothingElseStandsInForIt)
{
    // Slot 2 measured at its lock, slot 5 locked by hand, slot 7 with figures no search gives.
    std::array<SavedState::Reference, SavedState::numSlots> references;
    references[2] = { "/music/a.wav", 0.0f, 0.0f, 1.5003401517, false, 0.0, -0.7079457843841379, 3.0000000000000004 };
    references[5] = { "/music/b.wav", 0.0f, 0.0f, -0.25, true, 0.0 };
    references[7] = { "/music/c.wav", 0.0f, 0.0f, 2.0, false, 0.0, std::numeric_limits<double>::infinity(),
                      std::numeric_limits<double>::quiet_NaN() };

    juce::MemoryBlock block;
    SavedState::write (juce::ValueTree ("PARAMETERS"), EditorViewState(), references, block);
    const auto restored = SavedState::read (block.getData(), (int) block.getSize());
    ASSERT_TRUE (restored.has_value());

    EXPECT_EQ (restored->timelineGains[2], -0.7079457843841379) << "to the last digit";
    EXPECT_EQ (restored->timelineMatchesDb[2], 3.0000000000000004);

    for (const auto slot : { 5, 7, 0 })
    {
        EXPECT_TRUE (std::isnan (restored->timelineGains[(size_t) slot])) << slot;
        EXPECT_TRUE (std::isnan (restored->timelineMatchesDb[(size_t) slot])) << slot;
    }
}

TEST (SavedState, HostileTimelineOffsetsLeaveTheSlotUnlockedOrWithinRange)
{
    struct Case
    {
        // The values are given as text because that is how they stand in a document, and "nan" or
        // "inf" can be written there like anything else. An empty expected value means the slot
        // stays unlocked.
        const char* text;
        std::optional<double> expected;
    };

    // Two different rules: a value that is not finite gives no lock at all, while a finite one
    // that is too large still locks, held to one thousand million seconds either way.
    const Case cases[] = { { "1.5", 1.5 }, { "nan", std::nullopt }, { "inf", std::nullopt }, { "1e300", 1.0e9 },
                           { "-1e300", -1.0e9 } };

    for (const auto& c : cases)
    {
        OrvimolParlexProcessor processor;
        auto xml = xmlOf (saveState (processor));
        // References are written in slot order, so child 1 belongs to slot 1. A fresh document has
        // no such attribute, and this call adds it.
        xml->getChildByName ("PARLEX_REFS")->getChildElement (1)->setAttribute ("timelineOffset", c.text);
        restore (processor, blobOf (*xml));
        EXPECT_EQ (processor.getTimelineOffset (1), c.expected) << c.text;
    }

    // A drift beyond any clock's is no drift the player should follow.
    for (const auto& [text, expected] : { std::pair { "nan", 0.0 }, { "1e300", 2.0e-4 }, { "-3e-5", -3.0e-5 } })
    {
        OrvimolParlexProcessor processor;
        // The lock comes first so that the saved element carries an offset for the edited drift to
        // go with. Not-a-number then becomes no drift, 1e300 is held to 2.0e-4, and -3e-5 passes
        // unchanged.
        processor.lockSlotToTimeline (1, 1.5);
        auto xml = xmlOf (saveState (processor));
        xml->getChildByName ("PARLEX_REFS")->getChildElement (1)->setAttribute ("timelineDrift", text);
        restore (processor, blobOf (*xml));
        EXPECT_EQ (processor.getTimelineDrift (1), expected) << text;
    }
}

TEST (SavedState, ReferenceElementsWithoutAUsableSlotAreIgnored)
{
    OrvimolParlexProcessor processor;
    auto xml = xmlOf (saveState (processor));
    auto* references = xml->getChildByName ("PARLEX_REFS");
    // With the list emptied, slots that no element below names must come back with a loop end of
    // 0.
    references->deleteAllChildElements();

    struct Case
    {
        const char* slot;
        double loopEnd;
    };

    for (const auto& c : { Case { "8", 1.0 }, Case { "-1", 2.0 }, Case { "3", 3.0 }, Case { "6x", 4.0 } })
    {
        auto* reference = references->createNewChildElement ("REF");
        reference->setAttribute ("slot", c.slot);
        reference->setAttribute ("loopEnd", c.loopEnd);
    }

    // This element has no slot attribute at all. It must be skipped, not read as slot 0, which is
    // why 5.0 appears nowhere in the expected ends.
    auto* withoutSlot = references->createNewChildElement ("OTHER");
    withoutSlot->setAttribute ("loopEnd", 5.0);

    restore (processor, blobOf (*xml));

    // "8" and "-1" lie outside slots 0 to 7 and are dropped, so 1.0 and 2.0 do not appear either.
    // "3" sets its slot, and "6x" is read by its leading digits as 6.
    const double expectedEnds[] = { 0.0, 0.0, 0.0, 3.0, 0.0, 0.0, 4.0, 0.0 };

    for (int slot = 0; slot < 8; ++slot)
    {
        double start = -1.0, end = -1.0;
        processor.getLoopRegion (slot, start, end);
        EXPECT_EQ (end, expectedEnds[slot]) << slot;
    }
}

TEST (SavedState, ADocumentWithReferencesReplacesTheSlotsAndOneWithoutLeavesThem)
{
    TestAudioFiles files;
    const auto kept = files.writeSine ("kept.wav", 48000.0, 0.5);

    OrvimolParlexProcessor processor;
    processor.loadReferenceFile (1, kept);
    processor.loadReferenceFile (4, kept);
    ASSERT_TRUE (waitForLoads (processor));

    auto older = xmlOf (saveState (processor));
    older->removeChildElement (older->getChildByName ("PARLEX_REFS"), true);
    setParameter (processor, ParameterIds::monitor, 2.0f);
    restore (processor, blobOf (*older));
    ASSERT_TRUE (waitForLoads (processor));

    EXPECT_TRUE (processor.getSlot (1).hasTrack) << "no references element: slots untouched";
    EXPECT_TRUE (processor.getSlot (4).hasTrack);
    EXPECT_EQ (processor.apvts.getRawParameterValue (ParameterIds::monitor)->load(), 0.0f) << "parameters restored";

    OrvimolParlexProcessor fresh;
    auto withoutReferences = xmlOf (saveState (fresh));
    auto* reference = withoutReferences->getChildByName ("PARLEX_REFS")->getChildElement (4);
    reference->setAttribute ("loopStart", 1.5);
    reference->setAttribute ("loopEnd", 4.0);
    restore (processor, blobOf (*withoutReferences));
    ASSERT_TRUE (waitForLoads (processor));

    for (const auto slot : { 1, 4 })
    {
        EXPECT_FALSE (processor.getSlot (slot).hasTrack) << slot;
        EXPECT_TRUE (processor.getSlot (slot).path.isEmpty()) << slot;
        EXPECT_EQ (processor.getTrack (slot), nullptr) << slot;
    }

    double start = 0.0, end = 0.0;
    processor.getLoopRegion (4, start, end);
    EXPECT_EQ (start, 1.5) << "the cleared slot takes the document's loop";
    EXPECT_EQ (end, 4.0);
    EXPECT_EQ (saveState (processor), blobOf (*withoutReferences));
}

TEST (SavedState, ASaveRightAfterARestoreReturnsThePathsBeforeTheMessageLoopTurns)
{
    // A project load followed at once by an autosave, or a host duplicating an instance:
    // no message is handled between the restore and the save.
    const FixtureConfiguration configuration;
    OrvimolParlexProcessor original;
    configuration.apply (original);
    original.loadReferenceFile (6, configuration.files.getFolder().getChildFile ("gone.wav"));
    ASSERT_TRUE (waitForLoads (original));
    const auto state = saveState (original);

    OrvimolParlexProcessor duplicate;
    restore (duplicate, state);
    EXPECT_EQ (saveState (duplicate), state);

    OrvimolParlexProcessor copyOfTheDuplicate;
    restore (copyOfTheDuplicate, saveState (duplicate));
    EXPECT_EQ (saveState (copyOfTheDuplicate), state);

    ASSERT_TRUE (waitForLoads (copyOfTheDuplicate));
    EXPECT_TRUE (copyOfTheDuplicate.getSlot (2).hasTrack);
    EXPECT_EQ (saveState (copyOfTheDuplicate), state) << "the loads change nothing that is saved";
}

TEST (SavedState, LoopTimesBeyondAnySongAreKeptWithinRange)
{
    OrvimolParlexProcessor fresh;
    auto xml = xmlOf (saveState (fresh));
    auto* reference = xml->getChildByName ("PARLEX_REFS")->getChildElement (1);
    reference->setAttribute ("loopStart", "1e300");
    reference->setAttribute ("loopEnd", "-1e300");

    OrvimolParlexProcessor processor;
    restore (processor, blobOf (*xml));
    double start = 0.0, end = 0.0;
    processor.getLoopRegion (1, start, end);
    // Each end is held to the range by itself. A start after the end is neither swapped nor
    // cleared.
    EXPECT_EQ (start, 1.0e9);
    EXPECT_EQ (end, -1.0e9);

    // The setter applies the same limits as the restore, so neither way in can store a larger
    // time.
    processor.setLoopRegion (4, -1.0e300, 1.0e300);
    processor.getLoopRegion (4, start, end);
    EXPECT_EQ (start, -1.0e9);
    EXPECT_EQ (end, 1.0e9);
}

TEST (SavedState, TheWindowsSizeAndSpectrumModeComeBackWithinTheirRanges)
{
    struct Case
    {
        const char* name;
        const char *width, *height, *mode;
        int expectedWidth, expectedHeight, expectedMode;
    };
    // Sizes are held to their range: 99999 gives the largest width, 1800, and -5 the smallest
    // height, 720. Text without a number ends at the smallest size, 960 by 720. A mode is not held
    // to the nearest one: both -1 and 7 fall back to 0.
    const Case cases[] {
        { "a window left large in the difference mode", "1500", "1000", "2", 1500, 1000, 2 },
        { "sizes beyond the window's range", "99999", "-5", "1", 1800, 720, 1 },
        { "text where numbers belong", "wide", "", "-1", 960, 720, 0 },
        { "a mode that does not exist", "1200", "800", "7", 1200, 800, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        OrvimolParlexProcessor fresh;
        auto xml = xmlOf (saveState (fresh));
        // Added after the list of references, so in this document the view stands last. The save
        // must still put the references at the end, which the last check of the loop looks at.
        auto* view = xml->createNewChildElement ("PARLEX_VIEW");
        view->setAttribute ("width", c.width);
        view->setAttribute ("height", c.height);
        view->setAttribute ("spectrumMode", c.mode);

        OrvimolParlexProcessor processor;
        restore (processor, blobOf (*xml));
        EXPECT_EQ (processor.editorView.getWidth(), c.expectedWidth);
        EXPECT_EQ (processor.editorView.getHeight(), c.expectedHeight);
        EXPECT_EQ (processor.editorView.getSpectrumMode(), c.expectedMode);

        const auto saved = xmlOf (saveState (processor));
        // The view is written only when something differs from 1120 by 790 in mode 0. That keeps
        // an untouched instance's state the same as one from before the view was saved.
        EXPECT_EQ (saved->getChildByName ("PARLEX_VIEW") != nullptr,
                   c.expectedWidth != 1120 || c.expectedHeight != 790 || c.expectedMode != 0);
        EXPECT_EQ (saved->getChildElement (saved->getNumChildElements() - 1)->getTagName(), "PARLEX_REFS")
            << "the references stay the last element";
    }

    // The view is moved off its defaults first, so the checks show that a document without one
    // resets it and does not just leave it as it was.
    OrvimolParlexProcessor processor;
    processor.editorView.setSize (1400, 900);
    processor.editorView.setSpectrumMode (EditorViewState::difference);
    restore (processor, readFixture ("state-fresh.bin"));
    EXPECT_EQ (processor.editorView.getWidth(), 1120) << "a state from before opens the window as before";
    EXPECT_EQ (processor.editorView.getHeight(), 790);
    EXPECT_EQ (processor.editorView.getSpectrumMode(), EditorViewState::average);
}

TEST (SavedState, APathThatNamesNoRegularFileIsKeptShownAndSavedAgainUnchanged)
{
    TestAudioFiles files;
    const auto offline = files.getFolder().getChildFile ("offline drive").getChildFile ("master.wav");
    const auto pipe = files.getFolder().getChildFile ("pipe.wav");
    ASSERT_EQ (::mkfifo (pipe.getFullPathName().toRawUTF8(), 0600), 0);
    const auto folder = files.getFolder().getChildFile ("folder.wav");
    folder.createDirectory();

    const auto stateNaming = [] (const juce::File& file)
    {
        OrvimolParlexProcessor fresh;
        auto xml = xmlOf (saveState (fresh));
        auto* reference = xml->getChildByName ("PARLEX_REFS")->getChildElement (2);
        reference->setAttribute ("path", file.getFullPathName());
        reference->setAttribute ("loopStart", 12.5);
        reference->setAttribute ("loopEnd", 20.25);
        return blobOf (*xml);
    };

    for (const auto& file : { offline, pipe, folder })
    {
        SCOPED_TRACE (file.getFileName());
        const auto state = stateNaming (file);
        OrvimolParlexProcessor processor;
        restore (processor, state);
        ASSERT_TRUE (waitForLoads (processor));

        const auto slot = processor.getSlot (2);
        EXPECT_EQ (slot.path, file.getFullPathName());
        EXPECT_FALSE (slot.hasTrack);
        EXPECT_TRUE (slot.error == LoadError::missingFile);
        double start = 0.0, end = 0.0;
        processor.getLoopRegion (2, start, end);
        EXPECT_EQ (start, 12.5);
        EXPECT_EQ (end, 20.25);
        EXPECT_EQ (saveState (processor), state) << "the path and loop are saved again byte for byte";
    }

    // The drive comes back: the next restore of the same state loads the song.
    offline.getParentDirectory().createDirectory();
    files.writeSine ("master.wav", 48000.0, 0.5).moveFileTo (offline);
    OrvimolParlexProcessor processor;
    restore (processor, stateNaming (offline));
    ASSERT_TRUE (waitForLoads (processor));
    EXPECT_TRUE (processor.getSlot (2).hasTrack);
    EXPECT_TRUE (processor.getSlot (2).error == LoadError::none);
}

TEST (SavedState, ABlockTheFrameworkCouldNotReadSafelyIsRefusedAndChangesNothing)
{
    OrvimolParlexProcessor fresh;
    auto xml = xmlOf (saveState (fresh));
    // The two escaped bytes are one accented letter in UTF-8, which gives the variants below a
    // valid sequence to break.
    xml->getChildByName ("PARLEX_REFS")->getChildElement (3)->setAttribute ("path", "/offline/canci\xc3\xb3n.wav");
    const auto accented = blobOf (*xml);

    OrvimolParlexProcessor processor;
    restore (processor, accented);
    EXPECT_EQ (saveState (processor), accented) << "well-formed text beyond ASCII is taken";

    // Bytes cut out of that text: a sequence broken off, an overlong form, a stray byte.
    const auto withPathBytes = [&accented] (const char* bytes)
    {
        // The text starts after the marker and the length, eight bytes in. It is edited as a
        // std::string, which holds bytes that are not valid UTF-8 without changing them.
        auto text = juce::String::fromUTF8 (static_cast<const char*> (accented.getData()) + 8).toStdString();
        // "/offline/" is nine characters long, so this is the start of the file name. The
        // replacement runs up to ".wav" and leaves the rest of the document well formed.
        const auto name = text.find ("/offline/") + 9;
        text.replace (name, text.find (".wav", name) - name, bytes);
        juce::MemoryBlock blob;
        blob.append (accented.getData(), 4);
        // The replacement can be shorter than the name, so the length is counted anew. With a
        // stale one the block could be refused for its framing and the bad bytes would go
        // untested.
        const auto length = juce::ByteOrder::swapIfBigEndian ((juce::uint32) text.size());
        blob.append (&length, 4);
        blob.append (text.data(), text.size());
        blob.append ("", 1);
        return blob;
    };

    auto bytesFromFuzzer = readFixture ("../fuzz/corpus/state/broken-utf8-in-the-xml");
    ASSERT_FALSE (bytesFromFuzzer.isEmpty());

    // And a processing instruction followed by text, on which the framework's parser never
    // returns (found by fuzzing).
    auto endlessParse = readFixture ("../fuzz/corpus/state/processing-instruction-before-text");
    ASSERT_FALSE (endlessParse.isEmpty());
    auto instruction = xmlOf (accented)->toString (juce::XmlElement::TextFormat().singleLine());
    instruction = instruction.replace ("<PARLEX_REFS>", "<PARLEX_REFS><?x y?>text");
    juce::MemoryBlock withInstruction;
    // The block is put together by hand, since copyXmlToBinary() needs a parsed document and
    // parsing this text would not return. A tiny document supplies the marker; cutting to eight
    // bytes drops its text, and the length is then overwritten at offset 4.
    juce::AudioProcessor::copyXmlToBinary (*juce::parseXML ("<A/>"), withInstruction);
    withInstruction.setSize (8);
    const auto length = juce::ByteOrder::swapIfBigEndian ((juce::uint32) instruction.getNumBytesAsUTF8() + 1);
    withInstruction.copyFrom (&length, 4, 4);
    withInstruction.append (instruction.toRawUTF8(), instruction.getNumBytesAsUTF8() + 1);

    for (const auto& blob : { withPathBytes ("canci\xc3"), withPathBytes ("canci\xc0\xb3"),
                              withPathBytes ("canci\xff\xb3"), bytesFromFuzzer, endlessParse, withInstruction })
    {
        // Taken again for every block, so a failure points at the block that caused the change and
        // not at an earlier one.
        const auto before = saveState (processor);
        restore (processor, blob);
        EXPECT_EQ (saveState (processor), before);
    }
}

TEST (SavedState, AnAttributeGivenTwiceCountsOnceAsItsFirstValue)
{
    OrvimolParlexProcessor fresh;
    // The duplicates are made in the text because setAttribute() would replace the existing value
    // and could not produce a second one.
    auto text = xmlOf (saveState (fresh))->toString (juce::XmlElement::TextFormat().singleLine());
    text = text.replace ("<PARAM id=\"bypass\" value=\"0.0\"/>",
                         "<PARAM id=\"bypass\" Value=\"0.5\" value=\"0.0\" value=\"0.7\"/>")
               .replace ("<REF slot=\"2\" path=\"\" loopStart=\"0.0\"",
                         "<REF slot=\"2\" slot=\"9\" path=\"\" loopStart=\"1.5\" loopStart=\"7.0\"");
    // A replacement that finds no match leaves the text as it was. This check stops the test from
    // passing on an unedited document if the way numbers or attributes are written ever changes.
    ASSERT_TRUE (text.contains ("value=\"0.7\"") && text.contains ("slot=\"9\""));
    const auto doubled = blobOf (*juce::parseXML (text));

    OrvimolParlexProcessor restored;
    restore (restored, doubled);
    const auto saved = saveState (restored);

    OrvimolParlexProcessor again;
    restore (again, saved);

    // The second processor loads what the first one saved. Were both values written out again in
    // another order, the first load would be right and the second would differ.
    for (auto* processor : { &restored, &again })
    {
        EXPECT_EQ (processor->apvts.getParameter (ParameterIds::bypass)->getValue(), 0.0f);
        double start = 0.0, end = 0.0;
        processor->getLoopRegion (2, start, end);
        EXPECT_EQ (start, 1.5);
    }

    EXPECT_EQ (saveState (again), saved);
    EXPECT_EQ (xmlOf (saveState (again))->getChildByAttribute ("id", "bypass")->getStringAttribute ("Value"), "0.5")
        << "names that differ by letter case are different attributes";
}

TEST (SavedState, OnlyTheFirstListOfReferencesCountsAndNoneStaysInTheParameters)
{
    OrvimolParlexProcessor fresh;
    auto xml = xmlOf (saveState (fresh));
    xml->getChildByName ("PARLEX_REFS")->getChildElement (1)->setAttribute ("loopEnd", 4.0);
    // Despite its name, this copy is the list that counts: it goes in at index 0, ahead of the one
    // with 4.0, so 9.0 is expected. The document takes ownership of the new element.
    auto* stale = new juce::XmlElement (*xml->getChildByName ("PARLEX_REFS"));
    stale->getChildElement (1)->setAttribute ("loopEnd", 9.0);
    xml->insertChildElement (stale, 0);

    OrvimolParlexProcessor restored;
    restore (restored, blobOf (*xml));
    const auto saved = saveState (restored);
    // One element for each parameter plus one list. A second list kept among the parameters would
    // add to the count and be saved again with every project.
    EXPECT_EQ (xmlOf (saved)->getNumChildElements(), fresh.getParameters().size() + 1) << "one list, last";

    OrvimolParlexProcessor again;
    restore (again, saved);

    for (auto* processor : { &restored, &again })
    {
        double start = 0.0, end = 0.0;
        processor->getLoopRegion (1, start, end);
        EXPECT_EQ (end, 9.0) << "the first list in the document";
    }

    EXPECT_EQ (saveState (again), saved);
}

TEST (SavedState, HostileBlobsNeverCrashAndUnparseableOnesChangeNothing)
{
    OrvimolParlexProcessor source;
    source.setLoopRegion (3, 1.25, 9.5);
    const auto valid = saveState (source);

    // The fixed seed gives the same blocks on every run, so a round number in a failure message is
    // enough to reproduce it.
    juce::Random random (20261214);

    const auto flipBits = [&]
    {
        juce::MemoryBlock blob (valid);
        // The limit is drawn again on each pass, which gives one to eight flips with small numbers
        // more likely. Two flips may hit the same bit and cancel out, so some blocks stay valid.
        for (int flip = 0; flip < 1 + random.nextInt (8); ++flip)
        {
            const auto index = (size_t) random.nextInt ((int) blob.getSize());
            blob[index] = (char) (blob[index] ^ (1 << random.nextInt (8)));
        }
        return blob;
    };

    // The new size runs from zero to one byte short of the whole, so the empty block is among the
    // cases.
    const auto truncate = [&]
    { return juce::MemoryBlock (valid.getData(), (size_t) random.nextInt ((int) valid.getSize())); };

    const auto corruptLength = [&]
    {
        juce::MemoryBlock blob (valid);
        // Only the length field is replaced, and the text behind it stays intact: the reader meets
        // lengths far beyond the block as well as ones that are negative when taken as signed.
        const auto length = juce::ByteOrder::swapIfBigEndian ((juce::uint32) random.nextInt());
        blob.copyFrom (&length, 4, sizeof (length));
        return blob;
    };

    const auto randomBytes = [&]
    {
        juce::MemoryBlock blob ((size_t) random.nextInt (4096));
        for (size_t i = 0; i < blob.getSize(); ++i)
            blob[i] = (char) random.nextInt (256);
        return blob;
    };

    // Unlike the other mutations, this one yields well-formed XML, so it gets past the parser and
    // tests how each value is read. The number given to nextInt() must match the count of entries
    // in the list.
    const auto absurdValues = [&]
    {
        const char* absurd[] = { "1e308", "-1e308", "nan", "inf", "abc", "", "99999999999999999999", "-0" };
        const auto pick = [&] { return juce::String (absurd[random.nextInt (8)]); };
        auto xml = xmlOf (valid);

        for (auto* reference : xml->getChildByName ("PARLEX_REFS")->getChildIterator())
        {
            reference->setAttribute ("slot", pick());
            reference->setAttribute ("loopStart", pick());
            reference->setAttribute ("loopEnd", pick());
            reference->setAttribute ("path", random.nextBool() ? "relative/path.wav" : "/nonexistent/x.wav");
        }

        for (auto* param : xml->getChildWithTagNameIterator ("PARAM"))
            param->setAttribute ("value", pick());

        return blobOf (*xml);
    };

    const std::function<juce::MemoryBlock()> mutations[] = { flipBits, truncate, corruptLength, randomBytes,
                                                             absurdValues };

    // One processor goes through all rounds, so each block meets whatever state the earlier ones
    // left behind, not only a fresh one.
    OrvimolParlexProcessor processor;
    int unparseable = 0;

    for (int round = 0; round < 5000; ++round)
    {
        const auto blob = mutations[round % 5]();
        const auto before = saveState (processor);
        restore (processor, blob);

        // A block the framework can parse may change the state, so only the others are held to the
        // exact bytes from before. The checks for finite values that follow apply to both.
        if (xmlOf (blob) == nullptr)
        {
            ++unparseable;
            ASSERT_EQ (saveState (processor), before) << "round " << round;
        }

        for (int slot = 0; slot < 8; ++slot)
        {
            double start = 0.0, end = 0.0;
            processor.getLoopRegion (slot, start, end);
            ASSERT_TRUE (std::isfinite (start) && std::isfinite (end)) << "round " << round;
        }

        for (auto* parameter : processor.getParameters())
            ASSERT_TRUE (std::isfinite (parameter->getValue())) << "round " << round;
    }

    // With 5000 rounds over five mutations each kind runs 1000 times, so a count above 1000 cannot
    // come from a single kind.
    EXPECT_GT (unparseable, 1000) << "the mutations must reach the failure paths";
}

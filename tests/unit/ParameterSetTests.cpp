#include "core/OrvimolParlexProcessor.h"
#include "core/ParameterIds.h"

#include <gtest/gtest.h>

namespace
{
// One row of the expected list. A row's position matters as much as its contents, because the test
// pairs row i with the processor's parameter i.
struct ExpectedParameter
{
    juce::String id;
    juce::String name;
    float minimum, maximum, defaultValue;
    juce::String label;
    // Rows that leave this out expect hint 1; the four rows appended at the end of the list give
    // their own hint of 2, 3 or 4.
    int versionHint = 1;
};

// Host order, names, ranges and defaults that saved projects and automation depend on.
const std::vector<ExpectedParameter> expectedParameters {
    { ParameterIds::refActive, "Listen B (Reference)", 0.0f, 1.0f, 0.0f, {} },
    { ParameterIds::slot, "Reference Slot (B)", 1.0f, 8.0f, 1.0f, {} },
    { ParameterIds::sourceA, "Source A", 0.0f, 8.0f, 0.0f, {} },
    { ParameterIds::abxMode, "ABX Blind Test", 0.0f, 1.0f, 0.0f, {} },
    { ParameterIds::matchMode, "Loudness Match", 0.0f, 1.0f, 0.0f, {} },
    { ParameterIds::trim, "Reference Trim", -12.0f, 12.0f, 0.0f, "dB" },
    { ParameterIds::monitor, "Monitor", 0.0f, 2.0f, 0.0f, {} },
    { ParameterIds::band, "Band Solo", 0.0f, 3.0f, 0.0f, {} },
    { ParameterIds::followHost, "Follow Host Transport", 0.0f, 1.0f, 1.0f, {} },
    { ParameterIds::loopEnabled, "Loop", 0.0f, 1.0f, 0.0f, {} },
    { ParameterIds::outputTrim, "Output", -24.0f, 12.0f, 0.0f, "dB" },
    { ParameterIds::bypass, "Bypass", 0.0f, 1.0f, 0.0f, {} },
    // Appended later, so that older projects and automation keep every index.
    { ParameterIds::platform, "Streaming Preview", 0.0f, 6.0f, 0.0f, {}, 2 },
    { ParameterIds::matchBasis, "Match Basis", 0.0f, 1.0f, 0.0f, {}, 2 },
    { ParameterIds::nullListen, "Null (A - B)", 0.0f, 1.0f, 0.0f, {}, 3 },
    { ParameterIds::codecPreview, "Codec Preview", 0.0f, 2.0f, 0.0f, {}, 4 },
    { ParameterIds::tonalMatch, "Tonal Match (A)", 0.0f, 1.0f, 0.0f, {}, 5 },
    { ParameterIds::tonalAmount, "Tonal Match Amount", 0.0f, 100.0f, 100.0f, "%", 5 },
    { ParameterIds::tonalTarget, "Tonal Match Target", 0.0f, 1.0f, 0.0f, {}, 5 },
};

// Looks a parameter up by id and hands it back as a reference, so the id has to be one the
// processor registers. The id is printed on failure.
juce::RangedAudioParameter& parameter (OrvimolParlexProcessor& processor, const juce::String& id)
{
    auto* p = processor.apvts.getParameter (id);
    EXPECT_NE (p, nullptr) << id;
    return *p;
}

// Takes the value in the parameter's own units. setValueNotifyingHost expects 0 to 1, so it is
// converted first; that conversion also snaps and clamps to the legal range, which lets tests pass
// values beyond the ends.
void setRaw (OrvimolParlexProcessor& processor, const juce::String& id, float value)
{
    auto& p = parameter (processor, id);
    p.setValueNotifyingHost (p.convertTo0to1 (value));
}

// Reads the atomic the value tree keeps for the parameter, which holds real units rather than the
// 0 to 1 value.
float raw (OrvimolParlexProcessor& processor, const juce::String& id)
{
    return processor.apvts.getRawParameterValue (id)->load();
}
} // namespace

TEST (ParameterSet, HostSeesEveryParameterInOrderWithItsDefault)
{
    OrvimolParlexProcessor processor;
    const auto& parameters = processor.getParameters();

    // Has to stop the test on a mismatch, since the loop below indexes the processor's list by the
    // table's positions.
    ASSERT_EQ (parameters.size(), (int) expectedParameters.size());

    for (size_t i = 0; i < expectedParameters.size(); ++i)
    {
        const auto& expected = expectedParameters[i];
        // The processor lists base class pointers; id, range and unit conversion need the ranged
        // type.
        auto* p = dynamic_cast<juce::RangedAudioParameter*> (parameters[(int) i]);
        ASSERT_NE (p, nullptr);
        SCOPED_TRACE (expected.id.toStdString());

        EXPECT_EQ (p->getParameterID(), expected.id);
        // 100 is the maximum length asked for, longer than every expected name, so nothing is cut
        // off.
        EXPECT_EQ (p->getName (100), expected.name);
        EXPECT_EQ (p->getVersionHint(), expected.versionHint);
        EXPECT_EQ (p->getLabel(), expected.label);
        EXPECT_FLOAT_EQ (p->getNormalisableRange().start, expected.minimum);
        EXPECT_FLOAT_EQ (p->getNormalisableRange().end, expected.maximum);
        // getDefaultValue is normalised, so it is converted back before comparing with the table's
        // real units.
        EXPECT_FLOAT_EQ (p->convertFrom0to1 (p->getDefaultValue()), expected.defaultValue);
        EXPECT_FLOAT_EQ (raw (processor, expected.id), expected.defaultValue);
    }
}

TEST (ParameterSet, ChoicesCarryTheirTexts)
{
    OrvimolParlexProcessor processor;

    // A text's position is the parameter value that selects it, so the count has to agree with the
    // range: "Mix" plus eight slots gives nine texts for Source A's 0 to 8.
    const std::map<juce::String, juce::StringArray> expectedChoices {
        { ParameterIds::sourceA,
          { "Mix", "Slot 1", "Slot 2", "Slot 3", "Slot 4", "Slot 5", "Slot 6", "Slot 7", "Slot 8" } },
        { ParameterIds::matchMode, { "Auto", "Off" } },
        { ParameterIds::monitor, { "Stereo", "Mono", "Side" } },
        { ParameterIds::band, { "Full", "Low", "Mid", "High" } },
        { ParameterIds::platform, { "Off", "Spotify", "Apple Music", "YouTube", "Tidal", "Amazon Music", "Deezer" } },
        { ParameterIds::matchBasis, { "Integrated", "Short-term" } },
        { ParameterIds::codecPreview, { "Off", "Codec", "Artefacts" } },
    };

    for (const auto& [id, choices] : expectedChoices)
    {
        auto* choice = dynamic_cast<juce::AudioParameterChoice*> (&parameter (processor, id));
        ASSERT_NE (choice, nullptr) << id;
        EXPECT_EQ (choice->choices, choices) << id;
    }

    // These three have no texts to compare, so only their concrete type is checked.
    EXPECT_NE (dynamic_cast<juce::AudioParameterInt*> (&parameter (processor, ParameterIds::slot)), nullptr);
    EXPECT_NE (dynamic_cast<juce::AudioParameterFloat*> (&parameter (processor, ParameterIds::trim)), nullptr);
    EXPECT_NE (dynamic_cast<juce::AudioParameterBool*> (&parameter (processor, ParameterIds::bypass)), nullptr);
}

TEST (ParameterSet, IndexConversionsClampAndMapToSlots)
{
    OrvimolParlexProcessor processor;

    // Slots count from 1 in the B parameter but from 0 in the processor, so 4 becomes 3. Source A
    // keeps 0 for the mix, which turns into -1, and its 3 means slot 3, index 2.
    struct Case
    {
        float slot, sourceA;
        int expectedB, expectedA;
    };

    for (const auto& c : { Case { 1.0f, 0.0f, 0, -1 }, Case { 8.0f, 8.0f, 7, 7 }, Case { 4.0f, 3.0f, 3, 2 } })
    {
        setRaw (processor, ParameterIds::slot, c.slot);
        setRaw (processor, ParameterIds::sourceA, c.sourceA);
        EXPECT_EQ (processor.getSlotIndexB(), c.expectedB) << c.slot;
        EXPECT_EQ (processor.getSourceAIndex(), c.expectedA) << c.sourceA;
    }
}

TEST (ParameterSet, FloatRangesSnapToTenthsAndStopAtTheirEnds)
{
    OrvimolParlexProcessor processor;

    // Lies past the upper end of 12, so it comes back as 12.
    setRaw (processor, ParameterIds::trim, 12.04f);
    EXPECT_FLOAT_EQ (raw (processor, ParameterIds::trim), 12.0f);

    // Rounds to the nearest tenth. The comparison allows a small error because the value passes
    // through the 0 to 1 form and back.
    setRaw (processor, ParameterIds::trim, 3.26f);
    EXPECT_NEAR (raw (processor, ParameterIds::trim), 3.3f, 1.0e-5f);

    setRaw (processor, ParameterIds::outputTrim, -24.0f);
    EXPECT_FLOAT_EQ (raw (processor, ParameterIds::outputTrim), -24.0f);

    setRaw (processor, ParameterIds::outputTrim, -24.1f);
    EXPECT_FLOAT_EQ (raw (processor, ParameterIds::outputTrim), -24.0f);

    setRaw (processor, ParameterIds::outputTrim, 12.5f);
    EXPECT_FLOAT_EQ (raw (processor, ParameterIds::outputTrim), 12.0f);
}

TEST (ParameterSet, TheOwnBypassIsNotTheHostBypass)
{
    OrvimolParlexProcessor processor;
    // A null result means the plugin's own "Bypass" parameter is not offered to the host as its
    // bypass control.
    EXPECT_EQ (processor.getBypassParameter(), nullptr);
}

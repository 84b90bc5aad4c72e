#include "core/OrvimolParlexProcessor.h"
#include "core/ParameterIds.h"
#include "support/MixAnalysisCatchUp.h"
#include "support/PlayingTransport.h"
#include "support/TestAudioFiles.h"

#include <gtest/gtest.h>

#include <limits>

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;

// The order must match the values array in nameOf, which is indexed by the enum's number. The same
// goes for Listening and listenings.
enum class BadValue
{
    nan,
    positiveInfinity,
    negativeInfinity
};

enum class Listening
{
    bypass,
    bandSolo,
    referenceAsB
};

struct NonFiniteCase
{
    BadValue value;
    bool wholeBlock;
    Listening listening;
};

float badSample (BadValue value)
{
    switch (value)
    {
        case BadValue::nan:
            return std::numeric_limits<float>::quiet_NaN();
        case BadValue::positiveInfinity:
            return std::numeric_limits<float>::infinity();
        case BadValue::negativeInfinity:
            return -std::numeric_limits<float>::infinity();
    }

    return 0.0f;
}

// Builds the test's name, so it must be unique per case and use only letters, digits and
// underscores. NaN, one sample and band solo give NaNSampleWithBandSolo.
std::string nameOf (const NonFiniteCase& c)
{
    const char* values[] = { "NaN", "PlusInfinity", "MinusInfinity" };
    const char* listenings[] = { "InBypass", "WithBandSolo", "WithAReferenceAsB" };
    return std::string (values[(int) c.value]) + (c.wholeBlock ? "Block" : "Sample") + listenings[(int) c.listening];
}

/** A processor playing a -20 dBFS 997 Hz sine as the host's mix. */
struct MixPlayer
{
    MixPlayer (Listening listening, const juce::File& reference)
    {
        processor.setPlayHead (&transport);
        processor.prepareToPlay (rate, blockSize);

        if (listening == Listening::bypass)
            set (ParameterIds::bypass, 1.0f);

        if (listening == Listening::bandSolo)
            set (ParameterIds::band, 2.0f);

        if (listening == Listening::referenceAsB)
        {
            processor.loadReferenceFile (0, reference);

            // Waits up to 2000 times 5 ms, about ten seconds, for the slot to report its track.
            // The message loop has to run meanwhile, or work posted to this thread would never be
            // done.
            for (int attempt = 0; attempt < 2000 && ! processor.getSlot (0).hasTrack; ++attempt)
                juce::MessageManager::getInstance()->runDispatchLoopUntil (5);

            set (ParameterIds::refActive, 1.0f);
        }
    }

    void set (const juce::String& id, float value)
    {
        auto* parameter = processor.apvts.getParameter (id);
        // setValueNotifyingHost takes a value from 0 to 1, so the plain value is converted to the
        // parameter's range first.
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }

    /** Plays the sine for numSamples, with bad in place of the samples that replace selects;
        returns whether every output sample was finite. */
    bool play (int numSamples, float bad, const std::function<bool (int)>& replace)
    {
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        auto allFinite = true;

        for (int done = 0; done < numSamples; done += blockSize)
        {
            for (int i = 0; i < blockSize; ++i, ++phase)
            {
                const auto x = replace (done + i) ? bad : 0.1f * (float) std::sin (omega * (double) phase);
                buffer.setSample (0, i, x);
                buffer.setSample (1, i, x);
            }

            processor.processBlock (buffer, midi);
            EXPECT_TRUE (pace.played (blockSize));

            for (int channel = 0; channel < 2; ++channel)
                for (int i = 0; i < blockSize; ++i)
                    allFinite = allFinite && std::isfinite (buffer.getSample (channel, i));

            lastOutput = buffer;
        }

        return allFinite;
    }

    PlayingTransport transport;
    OrvimolParlexProcessor processor;
    MixAnalysisPace pace { processor };
    juce::AudioBuffer<float> lastOutput;
    juce::int64 phase = 0;
    const double omega = juce::MathConstants<double>::twoPi * 997.0 / rate;
};

class NonFiniteInput : public ::testing::TestWithParam<NonFiniteCase>
{
protected:
    TestAudioFiles files;
};

// GoogleTest finds this through the argument's namespace, so it has to stay in the same one as
// NonFiniteCase.
void PrintTo (const NonFiniteCase& c, std::ostream* os)
{
    *os << nameOf (c);
}
} // namespace

TEST_P (NonFiniteInput, CountsAsSilenceSoEveryFigureAndTheAudioRecoverWithinASecond)
{
    const auto c = GetParam();
    const auto reference = files.writeSine ("reference.wav", rate, 10.0, 0.3f);
    const auto second = (int) rate;

    // The same signal twice: once with the bad samples, once with silence in their place.
    MixPlayer poisoned (c.listening, reference), silenced (c.listening, reference);
    const auto none = [] (int) { return false; };
    const auto badStretch = [&c] (int i) { return c.wholeBlock || i == 100; };

    ASSERT_TRUE (poisoned.play (second, 0.0f, none));
    silenced.play (second, 0.0f, none);

    EXPECT_TRUE (poisoned.play (blockSize, badSample (c.value), badStretch)) << "no output sample is non-finite";
    silenced.play (blockSize, 0.0f, badStretch);

    EXPECT_TRUE (poisoned.play (second, 0.0f, none));
    silenced.play (second, 0.0f, none);

    auto& p = poisoned.processor;
    auto& s = silenced.processor;
    ASSERT_TRUE (waitForMixAnalysis (p));
    ASSERT_TRUE (waitForMixAnalysis (s));

    const auto readings = p.getMixReadings();
    for (const auto figure : { readings.integratedLufs, readings.shortTermLufs, readings.truePeakDb,
                               readings.correlation, readings.widthPercent, readings.loudnessRange })
        EXPECT_TRUE (std::isfinite (figure));

    EXPECT_NEAR (p.getMixReadings().integratedLufs, -20.0f, 0.5f);
    EXPECT_NEAR (p.getMixReadings().shortTermLufs, -20.0f, 1.0f);
    EXPECT_NEAR (p.getMixReadings().correlation, 1.0f, 1.0e-3f);
    EXPECT_NEAR (p.getMixReadings().widthPercent, 0.0f, 1.0e-3f);

    EXPECT_EQ (p.getMixReadings().integratedLufs, s.getMixReadings().integratedLufs);
    EXPECT_EQ (p.getMixReadings().shortTermLufs, s.getMixReadings().shortTermLufs);
    EXPECT_EQ (p.getMixReadings().truePeakDb, s.getMixReadings().truePeakDb);

    ASSERT_TRUE (p.getMixReadings().averageReady);
    ASSERT_TRUE (p.getMixReadings().liveSpectrumValid);

    for (size_t band = 0; band < p.getMixReadings().averageSpectrum.size(); ++band)
    {
        EXPECT_EQ (p.getMixReadings().averageSpectrum[band], s.getMixReadings().averageSpectrum[band]) << "band " << band;
        EXPECT_EQ (p.getMixReadings().liveSpectrum[band], s.getMixReadings().liveSpectrum[band]) << "band " << band;
    }

    EXPECT_GT (p.getMixReadings().averageSpectrum[16], -30.0f) << "997 Hz shows in the 1 kHz band";

    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < blockSize; ++i)
            ASSERT_EQ (poisoned.lastOutput.getSample (channel, i), silenced.lastOutput.getSample (channel, i))
                << "the audio is what silence in place of the bad samples gives, sample " << i;
}

std::vector<NonFiniteCase> nonFiniteCases()
{
    std::vector<NonFiniteCase> cases;

    // Three values, sample or block, and three ways of listening make 18 cases.
    for (const auto value : { BadValue::nan, BadValue::positiveInfinity, BadValue::negativeInfinity })
        for (const auto wholeBlock : { false, true })
            for (const auto listening : { Listening::bypass, Listening::bandSolo, Listening::referenceAsB })
                cases.push_back ({ value, wholeBlock, listening });

    return cases;
}

INSTANTIATE_TEST_SUITE_P (HostInput, NonFiniteInput, ::testing::ValuesIn (nonFiniteCases()),
                          [] (const auto& testCase) { return nameOf (testCase.param); });

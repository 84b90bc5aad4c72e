#include "analysis/AbxResult.h"
#include "core/OrvimolParlexProcessor.h"
#include "core/ParameterIds.h"
#include "support/TestAudioFiles.h"
#include "ui/ParlexMessages.h"

#include <gtest/gtest.h>

TEST (AbxResult, ScoreProbabilityAndVerdict)
{
    struct Case
    {
        int correct, trials;
        const char* expected;
    };

    const Case cases[] = {
        { 0, 0, "Escucha A, B y X\ny decidi que es X" }, { 1, 1, "1/1  p=0.500\nfaltan intentos (10+)" },
        { 7, 7, "7/7  p=0.008\nfaltan intentos (10+)" }, { 8, 8, "8/8  p=0.004\nSE NOTA (p<0.05)" },
        { 8, 10, "8/10  p=0.055\nno se distingue" },     { 9, 10, "9/10  p=0.011\nSE NOTA (p<0.05)" },
        { 0, 12, "0/12  p=1.000\nno se distingue" },     { 5, 8, "5/8  p=0.363\nno se distingue" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (ParlexMessages::abxResult (c.correct, c.trials), c.expected) << c.correct << "/" << c.trials;

    EXPECT_NEAR (AbxResult::probabilityByGuessing (8, 10), 56.0 / 1024.0, 1.0e-12);
    EXPECT_NEAR (AbxResult::probabilityByGuessing (9, 10), 11.0 / 1024.0, 1.0e-12);
    EXPECT_LE (AbxResult::probabilityByGuessing (0, 40), 1.0);
}

TEST (AbxTest, AnswersCountAgainstTheHiddenXAndResetStartsOver)
{
    OrvimolParlexProcessor processor;

    for (int round = 0; round < 10; ++round)
        processor.answerAbx (round < 7 ? processor.getAbxSession().isXB() : ! processor.getAbxSession().isXB());

    EXPECT_EQ (processor.getAbxSession().getCorrect(), 7);
    EXPECT_EQ (processor.getAbxSession().getTrials(), 10);

    processor.resetAbxTest();
    EXPECT_EQ (processor.getAbxSession().getCorrect(), 0);
    EXPECT_EQ (processor.getAbxSession().getTrials(), 0);
}

TEST (AbxTest, AnXThatIsBIsHeardAsBOnlyWhenThereIsABTrack)
{
    TestAudioFiles files;
    OrvimolParlexProcessor processor;
    processor.prepareToPlay (48000.0, 480);
    processor.toggleFreePlay();

    auto setParameter = [&processor] (const juce::String& id, float value)
    {
        auto* parameter = processor.apvts.getParameter (id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    };
    setParameter (ParameterIds::abxMode, 1.0f);
    setParameter (ParameterIds::matchMode, 1.0f);

    const auto lastOutputSample = [&processor]
    {
        juce::AudioBuffer<float> buffer (2, 480);
        juce::MidiBuffer midi;

        for (int block = 0; block < 10; ++block)
        {
            juce::FloatVectorOperations::fill (buffer.getWritePointer (0), 0.1f, 480);
            juce::FloatVectorOperations::fill (buffer.getWritePointer (1), 0.1f, 480);
            processor.processBlock (buffer, midi);
        }

        return buffer.getSample (0, 479);
    };

    // Each answer draws the hidden X afresh; answers go on until it is the side wanted.
    const auto drawXAs = [&processor] (bool isB)
    {
        while (processor.getAbxSession().isXB() != isB)
            processor.answerAbx (true);
    };

    processor.getAbxSession().select (AbxSession::x);
    drawXAs (true);
    EXPECT_FLOAT_EQ (lastOutputSample(), 0.1f) << "no B track: side A";

    processor.loadReferenceFile (0,
                                 files.writeWav ("b.wav", 48000.0, 2, 48000, [] (int, juce::int64) { return 0.4f; }));
    for (int attempt = 0; attempt < 2000 && ! processor.getSlot (0).hasTrack; ++attempt)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);

    EXPECT_NEAR (lastOutputSample(), 0.4f, 1.0e-6f) << "X is B";

    drawXAs (false);
    EXPECT_NEAR (lastOutputSample(), 0.1f, 1.0e-6f) << "X is A";

    processor.getAbxSession().select (AbxSession::b);
    setParameter (ParameterIds::refActive, 0.0f);
    EXPECT_NEAR (lastOutputSample(), 0.4f, 1.0e-6f) << "B in the test ignores refActive";
}

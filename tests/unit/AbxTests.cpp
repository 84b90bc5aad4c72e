/*
 * Checks the scoring rule of a blind A/B/X listening test and the processor that runs the test.
 * The rule is tried on fixed scores and then by simulated listeners who ask for a verdict after
 * every answer, one guessing and one mostly right. The last two tests drive the processor: first
 * its score keeping, then which of two constant signals comes out of processBlock for a hidden X.
 */
#include "analysis/AbxResult.h"
#include "core/OrvimolParlexProcessor.h"
#include "core/ParameterIds.h"
#include "support/TestAudioFiles.h"
#include "ui/ParlexMessages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <vector>

TEST (AbxResult, ScoreProbabilityAndVerdict)
{
    struct Case
    {
        int correct, trials;
        const char* expected;
    };

    // The rows lie around the borders of the rule: 7/7 still asks for more answers while 8/8
    // passes, and 15/20 with p at 0.021 fails while 16/20 with 0.006 passes.
    const Case cases[] = {
        { 0, 0, "Escucha A, B y X\ny decidi que es X" }, { 1, 1, "1/1  p=0.500\nfaltan intentos (10+)" },
        { 7, 7, "7/7  p=0.008\nfaltan intentos (10+)" }, { 8, 8, "8/8  p=0.004\nSE NOTA (p<0.05)" },
        { 8, 10, "8/10  p=0.055\nno se distingue" },     { 0, 12, "0/12  p=1.000\nno se distingue" },
        { 5, 8, "5/8  p=0.363\nno se distingue" },
        // A p below 0.05 alone is no longer enough: the evidence must hold whenever the listener stops.
        { 9, 10, "9/10  p=0.011\nno se distingue" },     { 10, 10, "10/10  p=0.001\nSE NOTA (p<0.05)" },
        { 11, 12, "11/12  p=0.003\nSE NOTA (p<0.05)" },  { 15, 20, "15/20  p=0.021\nno se distingue" },
        { 16, 20, "16/20  p=0.006\nSE NOTA (p<0.05)" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (ParlexMessages::abxResult (c.correct, c.trials), c.expected) << c.correct << "/" << c.trials;

    // Eight or more right out of ten come about in 45 + 10 + 1 = 56 of the 1024 equally likely
    // ways.
    EXPECT_NEAR (AbxResult::probabilityByGuessing (8, 10), 56.0 / 1024.0, 1.0e-12);
    EXPECT_NEAR (AbxResult::probabilityByGuessing (9, 10), 11.0 / 1024.0, 1.0e-12);
    // Zero or more right is certain, so the sum over all outcomes must not creep above 1 through
    // rounding.
    EXPECT_LE (AbxResult::probabilityByGuessing (0, 40), 1.0);
}

namespace
{
/** The answers a listener with this hit rate needs before the first "audible", or 0 when
    it never comes within maxAnswers. */
int answersUntilAudible (double hitRate, int maxAnswers, juce::Random& random)
{
    int correct = 0;

    for (int trials = 1; trials <= maxAnswers; ++trials)
    {
        // nextDouble lies in [0, 1), so the comparison is true with probability hitRate.
        correct += random.nextDouble() < hitRate ? 1 : 0;

        if (AbxResult::verdictOf (correct, trials) == AbxResult::Verdict::audible)
            return trials;
    }

    return 0;
}
} // namespace

TEST (AbxResult, AGuesserWhoStopsAtTheFirstAudibleVerdictReachesItAtMostFivePercentOfTheTime)
{
    constexpr int runs = 4000, maxAnswers = 100;
    juce::Random random (20261215);
    int fooled = 0;

    for (int run = 0; run < runs; ++run)
        fooled += answersUntilAudible (0.5, maxAnswers, random) > 0 ? 1 : 0;

    const auto rate = (double) fooled / runs;
    std::cout << "guessers reaching the audible verdict within " << maxAnswers << " answers: " << 100.0 * rate
              << " %\n";
    // At most 200 of the 4000 guessers may get there. The seed is fixed, so the count is the same
    // on every run.
    EXPECT_LE (rate, 0.05);
    EXPECT_GT (fooled, 0) << "the rule can be reached by chance at all";
}

TEST (AbxResult, AListenerRightEightTimesInTenReachesTheAudibleVerdict)
{
    constexpr int runs = 1000, maxAnswers = 100;
    juce::Random random (7);
    std::vector<int> needed;

    for (int run = 0; run < runs; ++run)
        needed.push_back (answersUntilAudible (0.8, maxAnswers, random));

    const auto reached = std::count_if (needed.begin(), needed.end(), [] (int n) { return n > 0; });
    // Runs that did not get there hold 0 and must not sort as the fastest. 1000 lies beyond
    // maxAnswers, so they go last, and a median of 0 means that too many of them failed.
    std::sort (needed.begin(), needed.end(), [] (int a, int b) { return (a == 0 ? 1000 : a) < (b == 0 ? 1000 : b); });
    const auto median = needed[needed.size() / 2];
    std::cout << "an 80 % listener reaches it in " << 100.0 * (double) reached / runs << " % of runs, median "
              << median << " answers\n";
    EXPECT_GE (reached, runs * 99 / 100);
    EXPECT_GT (median, 0);
    EXPECT_LE (median, 30);
}

TEST (AbxTest, AnswersCountAgainstTheHiddenXAndResetStartsOver)
{
    OrvimolParlexProcessor processor;

    // The first seven answers name the true X and the last three the other side. The side is read
    // before answerAbx runs, since an answer may change it.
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
    // Declared before the processor and so destroyed after it, which keeps the track's file in
    // place as long as the processor lives.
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

    // processBlock works in place, so each block is filled with the 0.1 mix again. Ten blocks are
    // 100 ms and only the last sample is returned, which leaves a change of side time to settle.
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
    // The track arrives some time after the call, so the message loop is run until it is there,
    // for at most 2000 turns of 5 ms, about 10 s.
    for (int attempt = 0; attempt < 2000 && ! processor.getSlot (0).hasTrack; ++attempt)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);

    EXPECT_NEAR (lastOutputSample(), 0.4f, 1.0e-6f) << "X is B";

    drawXAs (false);
    EXPECT_NEAR (lastOutputSample(), 0.1f, 1.0e-6f) << "X is A";

    processor.getAbxSession().select (AbxSession::b);
    setParameter (ParameterIds::refActive, 0.0f);
    EXPECT_NEAR (lastOutputSample(), 0.4f, 1.0e-6f) << "B in the test ignores refActive";
}

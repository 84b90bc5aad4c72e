#pragma once

#include <juce_core/juce_core.h>

/** The English and Spanish hover tips of the editor's controls, in the order the editor
    registers them (the language switch brings its own tip). */
struct ParlexTipTexts
{
    struct Tip
    {
        juce::String english;
        juce::String spanish;
    };

    /** The tip of the slot button with number 1 to 8. */
    static Tip slotButton (int slotNumber);

    static Tip play();
    static Tip hostSync();
    static Tip loop();
    static Tip nullListen();
    static Tip alignSection();
    static Tip waveform();
    static Tip average();
    static Tip live();
    static Tip difference();
    static Tip tonalMatch();
    static Tip tonalTarget();
    static Tip tonalAmount();
    static Tip resetAverage();
    static Tip spectrum();
    static Tip metrics();
    static Tip listenA();
    static Tip listenB();
    static Tip listenX();
    static Tip abxTest();
    static Tip answerA();
    static Tip answerB();
    static Tip abxReset();
    static Tip sourceA();
    static Tip platform();
    static Tip codec();
    static Tip matchMode();
    static Tip matchBasis();
    static Tip trim();
    static Tip monitor();
    static Tip band();
    static Tip outputTrim();
    static Tip bypass();
};

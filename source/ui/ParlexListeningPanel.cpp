/*
 * Chooses what is heard, A or B in normal use and A, B or X during the blind test, and takes the
 * test's answers. The listenTo methods ask the processor whether the test is on: if so they select
 * in the ABX session, otherwise A and B write the refActive parameter. The buttons do not light
 * themselves; show() lights them from the processor's state at the next refresh. When the test
 * goes on or off, showBlindTest() changes which controls are visible and lays the panel out again,
 * since resized() depends on blindTestShown.
 */
#include "ui/ParlexListeningPanel.h"

#include "core/OrvimolParlexProcessor.h"
#include "core/ParameterIds.h"
#include "ui/OrvimoPalette.h"

ParlexListeningPanel::ParlexListeningPanel (OrvimolParlexProcessor& p)
    : ParlexPanel (p, true)
{
    for (auto* button : { &listenAButton, &listenBButton, &listenXButton })
    {
        // These buttons show what the processor reports, so a click must not change their lit
        // state by itself.
        button->isLarge = true;
        button->setClickingTogglesState (false);
    }

    listenAButton.onClick = [this] { listenToA(); };
    listenBButton.onClick = [this] { listenToB(); };
    listenXButton.onClick = [this] { listenToX(); };
    addNamed (listenAButton, "listenA");
    addNamed (listenBButton, "listenB");
    addNamed (listenXButton, "listenX", false);

    // This one does toggle on a click, because its attachment carries the toggle state to the
    // abxMode parameter.
    abxButton.setClickingTogglesState (true);
    addNamed (abxButton, "abx");

    for (auto* button : { &answerAButton, &answerBButton, &abxResetButton })
        button->setClickingTogglesState (false);
    // The argument tells which answer was given: false for A, true for B.
    answerAButton.onClick = [this] { processor.answerAbx (false); };
    answerBButton.onClick = [this] { processor.answerAbx (true); };
    abxResetButton.onClick = [this] { processor.resetAbxTest(); };
    addNamed (answerAButton, "answerA", false);
    addNamed (answerBButton, "answerB", false);
    addNamed (abxResetButton, "abxReset", false);

    abxResultLabel.setJustificationType (juce::Justification::centredLeft);
    abxResultLabel.setColour (juce::Label::textColourId, OrvimoPalette::text);
    abxResultLabel.setFont (juce::Font (14.0f));
    addNamed (abxResultLabel, "abxResult", false);

    sourceALabel.setText ("A =", juce::dontSendNotification);
    sourceALabel.setJustificationType (juce::Justification::centredRight);
    sourceALabel.setColour (juce::Label::textColourId, OrvimoPalette::textDim);
    addNamed (sourceALabel, "sourceALabel");

    // Items carry the parameter's value plus one as their ID, so the list can leave out the
    // slots that cannot play (which a stock attachment, going by position, could not).
    sourceABox.onChange = [this]
    {
        // An ID of 0 means no selection and must not reach the parameter as -1.
        if (const auto id = sourceABox.getSelectedId(); id > 0)
            setParameterValue (ParameterIds::sourceA, (float) (id - 1));

        controlDone();
    };
    addNamed (sourceABox, "sourceA");

    addHeaderLabel (listenHeader, "ESCUCHAR   teclas A / B / X, 1-8 = slot B");

    abxAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (
        processor.apvts, ParameterIds::abxMode, abxButton);
}

bool ParlexListeningPanel::isBlindTestOn() const
{
    // The processor is asked directly because blindTestShown changes only at a refresh and can lag
    // behind the parameter for a moment.
    return processor.getBlockParameters().abxMode;
}

void ParlexListeningPanel::listenToA()
{
    // During the test refActive is left alone, and the choice goes to the session instead.
    if (isBlindTestOn())
        processor.getAbxSession().select (AbxSession::a);
    else
        setParameterValue (ParameterIds::refActive, 0.0f);
}

void ParlexListeningPanel::listenToB()
{
    if (isBlindTestOn())
        processor.getAbxSession().select (AbxSession::b);
    else
        setParameterValue (ParameterIds::refActive, 1.0f);
}

// X exists only in the blind test. The result tells the caller whether the request was taken, and
// false means that nothing changed.
bool ParlexListeningPanel::listenToX()
{
    if (! isBlindTestOn())
        return false;

    processor.getAbxSession().select (AbxSession::x);
    return true;
}

//==============================================================================
void ParlexListeningPanel::show (const WindowPresenter::Shown& shown)
{
    showSourceABox (shown);
    showBlindTest (shown);
}

void ParlexListeningPanel::showSourceABox (const WindowPresenter::Shown& shown)
{
    // The list is rebuilt only when its items differ, not at each refresh. Clearing it also drops
    // the selection, so the ID has to be restored afterwards, which the comparison below does.
    if (shown.sourceAItems != sourceAItems)
    {
        sourceAItems = shown.sourceAItems;
        sourceABox.clear (juce::dontSendNotification);

        for (const auto& [id, text] : sourceAItems)
            sourceABox.addItem (text, id);
    }

    if (sourceABox.getSelectedId() != shown.sourceAId)
        sourceABox.setSelectedId (shown.sourceAId, juce::dontSendNotification);
}

void ParlexListeningPanel::showBlindTest (const WindowPresenter::Shown& shown)
{
    // Visibility and layout change only when the test goes on or off. blindTestShown must be
    // updated before resized(), which reads it to choose between two and three listening buttons.
    if (shown.blindTest != blindTestShown)
    {
        blindTestShown = shown.blindTest;
        for (auto* component : std::initializer_list<juce::Component*> { &listenXButton, &answerAButton, &answerBButton,
                                                                         &abxResetButton, &abxResultLabel })
            component->setVisible (shown.blindTest);
        resized();
    }

    listenAButton.setToggleState (shown.listenALit, juce::dontSendNotification);
    listenBButton.setToggleState (shown.listenBLit, juce::dontSendNotification);

    // Outside the test X and the score are hidden, so their last contents can stay as they are.
    if (shown.blindTest)
    {
        listenXButton.setToggleState (shown.listenXLit, juce::dontSendNotification);
        abxResultLabel.setText (shown.abxResult, juce::dontSendNotification);
    }
}

void ParlexListeningPanel::registerTips (OrvimoTooltips& tips)
{
    addTip (tips, listenAButton, ParlexTipTexts::listenA());
    addTip (tips, listenBButton, ParlexTipTexts::listenB());
    addTip (tips, listenXButton, ParlexTipTexts::listenX());
    addTip (tips, abxButton, ParlexTipTexts::abxTest());
    addTip (tips, answerAButton, ParlexTipTexts::answerA());
    addTip (tips, answerBButton, ParlexTipTexts::answerB());
    addTip (tips, abxResetButton, ParlexTipTexts::abxReset());
    addTip (tips, sourceABox, ParlexTipTexts::sourceA());
}

//==============================================================================
void ParlexListeningPanel::resized()
{
    // The answer row keeps the height of the score's two lines; the listening buttons take
    // what is left.
    auto inner = getLocalBounds().reduced (scaled (10));
    // Rows are cut from the bottom up, so a low panel takes height from the listening buttons
    // first. The answer row is reserved even when the test is off, so switching it on does not
    // change the height of the buttons.
    listenHeader.setBounds (inner.removeFromBottom (scaled (20)));
    inner.removeFromTop (scaled (4));
    auto answerRow = inner.removeFromBottom (scaled (40));
    inner.removeFromBottom (scaled (6));
    auto sourceRow = inner.removeFromBottom (scaled (30));
    inner.removeFromBottom (scaled (6));
    auto choiceRow = inner;

    const auto gap = scaled (8);
    const auto choices = blindTestShown ? 3 : 2;
    // With a gap of 8, a row of 318 and three choices, each width is (318 - 16) / 3 = 100, rounded
    // down. The last button takes what remains, here 102, so the row ends flush with its right
    // edge.
    const auto choiceWidth = juce::jmax (0, (choiceRow.getWidth() - (choices - 1) * gap) / choices);
    listenAButton.setBounds (choiceRow.removeFromLeft (choiceWidth));
    choiceRow.removeFromLeft (gap);

    if (blindTestShown)
    {
        listenBButton.setBounds (choiceRow.removeFromLeft (choiceWidth));
        choiceRow.removeFromLeft (gap);
        listenXButton.setBounds (choiceRow);
    }
    else
    {
        listenBButton.setBounds (choiceRow);
        // The empty bounds drop the place X had during the test.
        listenXButton.setBounds ({});
    }

    // In a narrow panel the blind-test pill gives up width so that the side-A box never vanishes.
    const auto abxWidth = juce::jmin (scaled (150), juce::jmax (0, (sourceRow.getWidth() - scaled (42)) / 2));
    abxButton.setBounds (sourceRow.removeFromLeft (abxWidth));
    sourceRow.removeFromLeft (gap);
    sourceALabel.setBounds (sourceRow.removeFromLeft (scaled (34)));
    sourceABox.setBounds (sourceRow);

    // The answer pills stay inside their row so that they never cover the panel's header, and
    // in a narrow panel they give up to 30 % of their width so that the score keeps some room.
    const auto pillTop = scaled (6);
    // A full row of 40 leaves 34 below the top margin, so the pill gets its 30. A row cut down to
    // 20 gives 14, and one lower than the margin gives 0.
    const auto pillHeight = juce::jmin (scaled (30), juce::jmax (0, answerRow.getHeight() - pillTop));
    const auto pill = [pillTop, pillHeight] (juce::Rectangle<int> slot)
    { return slot.withTrimmedTop (pillTop).withHeight (pillHeight); };
    // The 186 is the pills' full width, 64 + 64 + 58, and 80 is kept back for the score and the
    // gaps. At a text scale of 1, a row of 266 or more gives 1, a row of 229 gives about 0.8 and
    // pills of 51, 51 and 46, and from 210 downwards the factor stays at 0.7.
    const auto shrink =
        juce::jlimit (0.7f, 1.0f, (float) (answerRow.getWidth() - scaled (80)) / (float) scaled (186));

    answerAButton.setBounds (pill (answerRow.removeFromLeft (juce::roundToInt ((float) scaled (64) * shrink))));
    answerRow.removeFromLeft (scaled (6));
    // B reuses A's rounded width, so the two answers match to the pixel.
    answerBButton.setBounds (pill (answerRow.removeFromLeft (answerAButton.getWidth())));
    answerRow.removeFromLeft (gap);
    abxResetButton.setBounds (pill (answerRow.removeFromRight (juce::roundToInt ((float) scaled (58) * shrink))));
    answerRow.removeFromRight (scaled (6));
    // The score gets whatever lies between the answers on the left and the reset on the right, so
    // it must be placed last.
    abxResultLabel.setBounds (answerRow);
}

#include "support/UiTestSupport.h"
#include "ui/OrvimoLedStackSelector.h"
#include "ui/OrvimoLookAndFeel.h"
#include "ui/OrvimoPalette.h"
#include "ui/OrvimoPillButton.h"
#include "ui/OrvimoTooltips.h"
#include "ui/ParlexMetricsView.h"
#include "ui/ParlexSlotButton.h"
#include "ui/ParlexSpectrumView.h"
#include "ui/ParlexTipTexts.h"
#include "ui/ParlexWaveformView.h"

#include <cstring>

namespace
{
/** A private application-data folder, so that no test touches the user's own settings. */
class SettingsFolder : public ::testing::Test
{
protected:
    // createTempFile merely picks an unused path, so the folder itself has to be created here. The
    // destructor removes it with whatever a test left inside.
    SettingsFolder() { folder.createDirectory(); }
    ~SettingsFolder() override { folder.deleteRecursively(); }

    juce::File settingsFile() const { return folder.getChildFile ("zivuvuviru").getChildFile ("suite-settings.txt"); }

    void store (const juce::String& text) const
    {
        // A new temporary folder does not yet contain this parent, and the file could not be
        // written without it.
        settingsFile().getParentDirectory().createDirectory();
        settingsFile().replaceWithText (text);
    }

    // Compares raw bytes rather than text, so that line endings count. A file that cannot be read
    // leaves the block empty, which matches no expected content.
    juce::MemoryBlock storedBytes() const
    {
        juce::MemoryBlock bytes;
        settingsFile().loadFileAsData (bytes);
        return bytes;
    }

    // strlen leaves out the terminating zero, which the file does not contain either.
    static juce::MemoryBlock bytesOf (const char* text) { return { text, std::strlen (text) }; }

    const juce::File folder = juce::File::createTempFile ("parlex-settings");
};

/** Clicks a button the way the framework does (asynchronously) and lets the click arrive. */
void click (juce::Button& button, const std::function<bool()>& arrived)
{
    // triggerClick only posts a message, so the loop has to run the dispatcher until the caller's
    // condition holds. It gives up after 200 rounds of 5 ms, about one second, and the caller's
    // own expectations then report the failure.
    button.triggerClick();
    for (int i = 0; i < 200 && ! arrived(); ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
}
} // namespace

TEST_F (SettingsFolder, SettingsFileLivesInTheMakersFolder)
{
    EXPECT_EQ (TipLanguageSettings::settingsFileIn (folder), settingsFile());
    // With no base folder the result is an empty path, not a relative one.
    EXPECT_EQ (TipLanguageSettings::settingsFileIn (juce::File()), juce::File());
}

TEST_F (SettingsFolder, SpanishOnlyWhenTheFileMentionsItInAnyCase)
{
    EXPECT_EQ (TipLanguageSettings::readLanguage (settingsFile()), TipLanguageSettings::english) << "no file";

    // The file is searched for the text "tooltips=es" in any case, not parsed line by line. That
    // is why "xxtooltips=esyy" counts as Spanish, while "tooltips = es" with spaces does not.
    const std::pair<const char*, int> cases[] {
        { "tooltips=es\n", 1 },
        { "theme=dark\r\nTooltips=ES\r\nother=1", 1 },
        { "xxtooltips=esyy", 1 },
        { "tooltips=en\n", 0 },
        { "", 0 },
        { "tooltips = es", 0 },
    };
    for (const auto& [text, language] : cases)
    {
        store (text);
        EXPECT_EQ (TipLanguageSettings::readLanguage (settingsFile()), language) << "\"" << text << "\"";
    }

    // The file has to go first, so that a directory can take its exact path. Reading must then
    // give English, just as when nothing is there.
    settingsFile().deleteFile();
    settingsFile().createDirectory();
    EXPECT_EQ (TipLanguageSettings::readLanguage (settingsFile()), TipLanguageSettings::english)
        << "a folder of that name";
}

TEST_F (SettingsFolder, WritingReplacesTheWholeFileWithOneCrLfLine)
{
    EXPECT_TRUE (TipLanguageSettings::writeLanguage (settingsFile(), TipLanguageSettings::spanish));
    EXPECT_EQ (storedBytes(), bytesOf ("tooltips=es\r\n")) << "the folder is created on the way";

    // The old content has other lines and bare LF endings, so the exact comparison below shows
    // that neither survives the write.
    store ("theme=dark\ntooltips=es\nmore=1\n");
    EXPECT_TRUE (TipLanguageSettings::writeLanguage (settingsFile(), TipLanguageSettings::english));
    EXPECT_EQ (storedBytes(), bytesOf ("tooltips=en\r\n"));

    // An empty path is reported as a failed write through the return value.
    EXPECT_FALSE (TipLanguageSettings::writeLanguage (juce::File(), TipLanguageSettings::spanish));
}

//==============================================================================
class Tooltips : public SettingsFolder
{
protected:
    // A failed ASSERT here keeps the test body from running, so no tip window is built without a
    // display.
    void SetUp() override
    {
        // The tip window follows the pointer through the windowing system. The test script
        // starts Xvfb when there is no display, so a missing display fails rather than skips.
        ASSERT_NE (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay(), nullptr)
            << "needs a display; scripts/run-tests.sh provides one";
    }

    /** Registers one control of every kind the editor uses, each with its own texts. */
    void registerControls (OrvimoTooltips& tips)
    {
        // The order of registration does not matter, but tipsShown(), english() and spanish() must
        // list the controls in the same order, because the arrays are compared element by element.
        tips.add (pill, "pill en", "pill es");
        tips.add (slot, "slot en", "slot es");
        tips.add (waveform, "wave en", "wave es");
        tips.add (spectrum, "spectrum en", "spectrum es");
        tips.add (metrics, "metrics en", "metrics es");
        tips.add (comboBox, "combo en", "combo es");
        tips.add (toggle, "toggle en", "toggle es");
        // The UTF-8 literals must arrive decoded; spanish() builds the expected strings with
        // fromUTF8 for comparison.
        tips.add (selector, "selector en", u8"selector en español");
        tips.add (slider, "slider en", u8"ganancia de salida, más");
        // An empty Spanish text means that the English one stays in use, so this control reads the
        // same in both lists.
        tips.add (onlyEnglish, "only english", "");
    }

    juce::StringArray tipsShown()
    {
        return { pill.getTooltip(),    slot.getTooltip(),       waveform.getTooltip(), spectrum.getTooltip(),
                 metrics.getTooltip(), comboBox.getTooltip(),   toggle.getTooltip(),   selector.getTooltip(),
                 slider.getTooltip(),  onlyEnglish.getTooltip() };
    }

    static juce::StringArray english()
    {
        return { "pill en",  "slot en",   "wave en",     "spectrum en", "metrics en",
                 "combo en", "toggle en", "selector en", "slider en",   "only english" };
    }

    static juce::StringArray spanish()
    {
        return { "pill es",
                 "slot es",
                 "wave es",
                 "spectrum es",
                 "metrics es",
                 "combo es",
                 "toggle es",
                 juce::String::fromUTF8 ("selector en español"),
                 juce::String::fromUTF8 ("ganancia de salida, más"),
                 "only english" };
    }

    // The editor and controls are fixture members, while each test's OrvimoTooltips is a local.
    // The manager is therefore destroyed before anything it was given.
    juce::Component editor;
    OrvimoPillButton pill { "PLAY" };
    ParlexSlotButton slot { 0 };
    ParlexWaveformView waveform;
    ParlexSpectrumView spectrum;
    ParlexMetricsView metrics;
    juce::ComboBox comboBox;
    juce::ToggleButton toggle;
    OrvimoLedStackSelector selector;
    juce::Slider slider;
    OrvimoPillButton onlyEnglish { "RESET" };
};

TEST_F (Tooltips, WithoutASettingsFileTipsAreEnglish)
{
    OrvimoTooltips tips (editor, folder);
    registerControls (tips);

    EXPECT_EQ (tips.getLanguage(), TipLanguageSettings::english);
    // The switch uses index 0 for English and 1 for Spanish.
    EXPECT_EQ (tips.getSwitch().getShownLanguage(), 0);
    EXPECT_EQ (tips.getSwitch().getName(), "language");
    EXPECT_EQ (tipsShown(), english());
    EXPECT_EQ (tips.getSwitch().getTooltip(), "Language of these hover tips: English / Spanish");
    EXPECT_FALSE (settingsFile().exists()) << "reading never creates the file";
}

TEST_F (Tooltips, EachClickFlipsEveryTipAndStoresTheChoice)
{
    OrvimoTooltips tips (editor, folder);
    registerControls (tips);
    auto& langSwitch = tips.getSwitch();

    // The change of language serves as the sign that the posted click has arrived.
    click (langSwitch, [&] { return tips.getLanguage() == TipLanguageSettings::spanish; });
    EXPECT_EQ (tips.getLanguage(), TipLanguageSettings::spanish);
    EXPECT_EQ (storedBytes(), bytesOf ("tooltips=es\r\n"));
    EXPECT_EQ (langSwitch.getShownLanguage(), 1);
    EXPECT_EQ (tipsShown(), spanish());
    EXPECT_EQ (langSwitch.getTooltip(), juce::String::fromUTF8 ("Idioma de estos textos de ayuda: inglés / español"));

    // The second click must lead back to English and rewrite the file, which shows that the switch
    // alternates rather than just selecting Spanish.
    click (langSwitch, [&] { return tips.getLanguage() == TipLanguageSettings::english; });
    EXPECT_EQ (tips.getLanguage(), TipLanguageSettings::english);
    EXPECT_EQ (storedBytes(), bytesOf ("tooltips=en\r\n"));
    EXPECT_EQ (langSwitch.getShownLanguage(), 0);
    EXPECT_EQ (tipsShown(), english());
}

TEST_F (Tooltips, AStoredSpanishChoiceAppliesToControlsRegisteredLater)
{
    // The file must exist before the manager is constructed, since the language is already
    // expected right after construction. Controls added later then take their text in that
    // language at once.
    store ("TOOLTIPS=ES");
    OrvimoTooltips tips (editor, folder);
    EXPECT_EQ (tips.getSwitch().getShownLanguage(), 1);
    registerControls (tips);
    EXPECT_EQ (tipsShown(), spanish());
}

TEST_F (Tooltips, ATipOnShowHidesOnceThePointerIsOutsideTheEditor)
{
    // At 400 px wide the editor covers x 0 to 399, so x 399 is the last column inside and x 400
    // the first outside.
    editor.setBounds (0, 0, 400, 300);
    OrvimoTooltips tips (editor, folder);
    juce::TooltipWindow* tipWindow = nullptr;
    // The manager exposes no tip window, but it adds one to the editor as a child, so it is found
    // there by type.
    for (auto* child : editor.getChildren())
        if (auto* window = dynamic_cast<juce::TooltipWindow*> (child))
            tipWindow = window;
    ASSERT_NE (tipWindow, nullptr);

    // Shows the tip directly, without waiting for a pointer to hover.
    tipWindow->displayTip ({ 50, 50 }, "pill en");
    ASSERT_TRUE (tipWindow->isVisible());
    tips.hideTipOutsideTheEditor ({ 399, 150 });
    EXPECT_TRUE (tipWindow->isVisible()) << "the pointer is still over the editor";
    EXPECT_TRUE (tips.isShowingTip());

    tips.hideTipOutsideTheEditor ({ 400, 150 });
    EXPECT_FALSE (tipWindow->isVisible());
    EXPECT_FALSE (tips.isShowingTip()) << "so the editor's ticks stop asking where the pointer is";
}

TEST_F (Tooltips, AFailedWriteStillFlipsTheLanguageOfThisEditor)
{
    // A plain file where the maker's folder should be: the folder cannot be created.
    folder.getChildFile ("zivuvuviru").replaceWithText ("in the way");
    // The settings path now runs through a plain file, so reading finds no setting and the
    // language starts as English.
    OrvimoTooltips tips (editor, folder);
    registerControls (tips);

    // Waits on the language in memory, because no stored file will ever appear here.
    click (tips.getSwitch(), [&] { return tips.getLanguage() == TipLanguageSettings::spanish; });
    EXPECT_EQ (tips.getLanguage(), TipLanguageSettings::spanish);
    EXPECT_EQ (tipsShown(), spanish());
}

//==============================================================================
TEST (OrvimoLangSwitchPaint, HighlightsTheShownLanguageAndLightensOnHover)
{
    // Never attached to the switch; it is constructed for its side effect of installing the theme,
    // whose accent is used below.
    const OrvimoLookAndFeel lookAndFeel (UiTest::productTheme());
    OrvimoLangSwitch langSwitch ("language");
    langSwitch.setSize (60, 17);
    // Each call paints onto a fresh transparent image, so nothing from an earlier state remains.
    // The hover flag is passed in directly instead of moving a pointer.
    const auto paintWith = [&langSwitch] (bool hover)
    {
        juce::Image image (juce::Image::ARGB, 60, 17, true, juce::SoftwareImageType());
        juce::Graphics g (image);
        langSwitch.paintButton (g, hover, false);
        return image;
    };

    // (4, 4) lies in the EN highlight, (56, 4) in the ES one; both clear of the letters.
    const auto lit = OrvimoPalette::panel.overlaidWith (OrvimoThemeColours::accent.withAlpha ((juce::uint8) 0x38));
    const auto english = paintWith (false);
    UiTest::savePng (english, "lang-switch-en");
    EXPECT_TRUE (UiTest::near (english.getPixelAt (4, 4), lit)) << UiTest::describe (english.getPixelAt (4, 4));
    EXPECT_TRUE (UiTest::near (english.getPixelAt (56, 4), OrvimoPalette::panel));

    langSwitch.setShownLanguage (1);
    const auto spanish = paintWith (false);
    UiTest::savePng (spanish, "lang-switch-es");
    EXPECT_TRUE (UiTest::near (spanish.getPixelAt (4, 4), OrvimoPalette::panel));
    EXPECT_TRUE (UiTest::near (spanish.getPixelAt (56, 4), lit));

    const auto hovered = paintWith (true);
    // Spanish is highlighted at this point, so (4, 4) shows the plain hover face without any
    // accent over it.
    EXPECT_TRUE (UiTest::near (hovered.getPixelAt (4, 4), OrvimoLangSwitch::hoverFace (OrvimoPalette::panel)));
    // Lightening raises each colour channel, here from 0 to 0x21, and leaves the alpha of 0x80
    // unchanged.
    EXPECT_EQ (OrvimoLangSwitch::hoverFace (juce::Colour (0x80000000)), juce::Colour (0x80212121));
}

TEST (ParlexTipTexts, EverySpanishTipIsProperlyDecodedAndDiffersFromTheEnglishOne)
{
    const ParlexTipTexts::Tip tips[] {
        ParlexTipTexts::slotButton (1), ParlexTipTexts::play(),         ParlexTipTexts::hostSync(),
        ParlexTipTexts::loop(),         ParlexTipTexts::alignSection(), ParlexTipTexts::waveform(),
        ParlexTipTexts::average(),      ParlexTipTexts::live(),         ParlexTipTexts::difference(),
        ParlexTipTexts::resetAverage(), ParlexTipTexts::spectrum(),     ParlexTipTexts::metrics(),
        ParlexTipTexts::listenA(),      ParlexTipTexts::listenB(),      ParlexTipTexts::listenX(),
        ParlexTipTexts::abxTest(),      ParlexTipTexts::answerA(),      ParlexTipTexts::answerB(),
        ParlexTipTexts::abxReset(),     ParlexTipTexts::sourceA(),      ParlexTipTexts::matchMode(),
        ParlexTipTexts::trim(),         ParlexTipTexts::monitor(),      ParlexTipTexts::band(),
        ParlexTipTexts::outputTrim(),   ParlexTipTexts::bypass(),       ParlexTipTexts::tonalMatch(),
        ParlexTipTexts::tonalTarget(),  ParlexTipTexts::tonalAmount(),
    };

    for (const auto& tip : tips)
    {
        EXPECT_TRUE (tip.english.isNotEmpty());
        EXPECT_NE (tip.spanish, tip.english);
        EXPECT_FALSE (tip.spanish.containsChar (0xc3)) << "UTF-8 read as Latin-1: " << tip.spanish;
        EXPECT_FALSE (tip.spanish.containsChar (0xfffd)) << tip.spanish;
    }

    EXPECT_TRUE (ParlexTipTexts::loop().spanish.contains (juce::String::fromUTF8 ("región marcada")));
    EXPECT_TRUE (ParlexTipTexts::band().spanish.contains (juce::String::fromUTF8 ("(más de 2.5 kHz)")));
}

TEST (ParlexTipTexts, SlotTipsNameTheirNumberTwice)
{
    // The number appears both in the opening words and in the key hint at the end, so both ends
    // are checked in each language.
    const auto third = ParlexTipTexts::slotButton (3);
    EXPECT_TRUE (third.english.startsWith ("Reference slot 3: click to pick it as B"));
    EXPECT_TRUE (third.english.endsWith ("drop audio files on the window. Key 3."));
    EXPECT_TRUE (third.spanish.startsWith ("Slot de referencia 3: click para elegirlo como B (uno "));
    EXPECT_TRUE (third.spanish.endsWith (juce::String::fromUTF8 ("archivos de audio en la ventana. Tecla 3.")));
    // The opening compared above stops just before the first accented word; this covers the words
    // that follow.
    EXPECT_TRUE (third.spanish.contains (juce::String::fromUTF8 ("uno vacío pide una canción")));
}

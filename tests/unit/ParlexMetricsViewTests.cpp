#include "engine/LossyCodec.h"
#include "support/UiTestSupport.h"
#include "ui/OrvimoLookAndFeel.h"
#include "ui/OrvimoPalette.h"
#include "ui/ParlexMetricsView.h"

namespace
{
// Positions in the result of rowsFor. The order has to match the order in which the view lists its
// rows; the label check in the first test pins that order down.
enum RowIndex
{
    lufsI,
    lufsS,
    truePeak,
    plr,
    lra,
    width,
    correlation
};

// Baseline with both sides measured. The values are picked apart by rounding: -14.04 shows as
// -14.0, 37.6 as 38 and 0.999 as 1.00. Changing one here shifts expected texts in several tests,
// including PLR, which is derived from true peak and integrated loudness.
MetricsViewData bothSides()
{
    MetricsViewData data;
    data.hasMix = data.hasRef = true;
    data.mixIntegrated = -14.04f;
    data.refIntegrated = -9.0f;
    data.mixShortTerm = -13.0f;
    data.refShortTerm = -8.5f;
    data.mixTruePeak = -1.0f;
    data.refTruePeak = 0.3f;
    data.mixRange = 6.2f;
    data.refRange = 4.0f;
    data.mixWidth = 37.6f;
    data.refWidth = 20.0f;
    data.mixCorrelation = 0.999f;
    data.refCorrelation = 0.5f;
    return data;
}
} // namespace

TEST (ParlexMetricsView, BeforeTheFirstRefreshEveryCellIsMissing)
{
    // Left at its defaults, so this also pins down that a new record counts both sides as absent.
    const MetricsViewData data;
    const auto rows = ParlexMetricsView::rowsFor (data);
    const char* labels[] { "LUFS-I", "LUFS-S", "TRUE PK", "PLR dB", "LRA LU", "WIDTH %", "CORR" };
    for (size_t i = 0; i < rows.size(); ++i)
    {
        EXPECT_EQ (rows[i].label, juce::String (labels[i]));
        EXPECT_EQ (rows[i].mix, "--") << labels[i];
        EXPECT_EQ (rows[i].ref, "--") << labels[i];
        EXPECT_EQ (rows[i].diff, "--") << labels[i];
    }
    EXPECT_EQ (ParlexMetricsView::matchLineFor (data), "SIN REFERENCIA CARGADA");
}

TEST (ParlexMetricsView, ARangeThatDoesNotExistYetShowsDashesNotZero)
{
    auto data = bothSides();
    // Stands for a range not yet measured. Only the mix cell and the difference lose their value;
    // the reference keeps its own.
    data.mixRange = -100.0f;
    const auto rows = ParlexMetricsView::rowsFor (data);

    EXPECT_EQ (rows[lra].mix, "--");
    EXPECT_EQ (rows[lra].ref, "4.0");
    EXPECT_EQ (rows[lra].diff, "--");
}

TEST (ParlexMetricsView, ValuesUseEachRowsDecimalsAndTheDifferenceHasASign)
{
    const auto rows = ParlexMetricsView::rowsFor (bothSides());
    EXPECT_EQ (rows[lufsI].mix, "-14.0");
    EXPECT_EQ (rows[lufsI].ref, "-9.0");
    // -14.04 minus -9.0 is -5.04, shown with one decimal.
    EXPECT_EQ (rows[lufsI].diff, "-5.0");
    // -1.0 minus -14.04 gives 13.04; the reference gives 0.3 plus 9.0, so 9.3.
    EXPECT_EQ (rows[plr].mix, "13.0") << "true peak minus integrated loudness";
    EXPECT_EQ (rows[plr].ref, "9.3");
    EXPECT_EQ (rows[lra].diff, "+2.2");
    EXPECT_EQ (rows[width].mix, "38");
    // 37.6 minus 20.0 is 17.6, which rounds to 18 because this row has no decimals.
    EXPECT_EQ (rows[width].diff, "+18");
    EXPECT_EQ (rows[correlation].mix, "1.00");
    EXPECT_EQ (rows[correlation].diff, "+0.50");
}

TEST (ParlexMetricsView, TinyDifferencesRoundToAnUnsignedZero)
{
    auto data = bothSides();
    // The sign depends on the rounded value: +0.04 rounds to zero and loses its plus, while +0.06
    // reaches +0.1 and keeps it.
    data.mixIntegrated = -9.0f + 0.04f;
    EXPECT_EQ (ParlexMetricsView::rowsFor (data)[lufsI].diff, "0.0");
    data.mixIntegrated = -9.0f + 0.06f;
    EXPECT_EQ (ParlexMetricsView::rowsFor (data)[lufsI].diff, "+0.1");
}

TEST (ParlexMetricsView, UngatedLoudnessHidesLoudnessRowsButNotWidthAndCorrelation)
{
    auto data = bothSides();
    // Without integrated loudness the mix's PLR can't be formed, and its range is hidden as well
    // although mixRange still holds 6.2.
    data.mixIntegrated = -100.0f;
    const auto rows = ParlexMetricsView::rowsFor (data);

    for (const auto row : { lufsI, plr, lra })
    {
        // The difference needs both sides, so it goes missing together with the mix cell while the
        // reference cell stays filled.
        EXPECT_EQ (rows[(size_t) row].mix, "--") << rows[(size_t) row].label;
        EXPECT_EQ (rows[(size_t) row].diff, "--") << rows[(size_t) row].label;
        EXPECT_NE (rows[(size_t) row].ref, "--") << rows[(size_t) row].label;
    }
    EXPECT_EQ (rows[lufsS].mix, "-13.0");
    EXPECT_EQ (rows[truePeak].mix, "-1.0");
    EXPECT_EQ (rows[width].mix, "38");
    EXPECT_EQ (rows[correlation].mix, "1.00");
}

TEST (ParlexMetricsView, AvailabilityOfTheOtherRowsFollowsTheirOwnLevels)
{
    auto data = bothSides();
    data.refTruePeak = -99.0f; // at -99 a level counts as missing
    data.refShortTerm = -100.0f;
    auto rows = ParlexMetricsView::rowsFor (data);
    EXPECT_EQ (rows[truePeak].ref, "--");
    EXPECT_EQ (rows[plr].ref, "--") << "PLR needs the true peak too";
    EXPECT_EQ (rows[lufsS].ref, "--");
    // The range depends on the integrated loudness, which is still -9.0 here, and not on the
    // short-term or peak level that was removed.
    EXPECT_EQ (rows[lra].ref, "4.0");

    // Overrides every level on that side: width and correlation still hold numbers but show dashes
    // too.
    data.hasRef = false;
    rows = ParlexMetricsView::rowsFor (data);
    for (const auto& row : rows)
        EXPECT_EQ (row.ref, "--") << row.label;
    EXPECT_EQ (rows[width].mix, "38") << "the mix side does not depend on the reference";
}

TEST (ParlexMetricsView, MatchLineGivesTheGainThatMatchesAndThePeakNoteTheGainTheCapLetsThrough)
{
    struct Case
    {
        const char* name;
        bool matchOn, measured, limited;
        float heardGainDb, capHoldsDownDb;
        const char* refTitle;
        const char* matchLine;
        const char* peakNote;
    };
    const char* const anyLimit = "LIMITADO POR PICO (no pasa de 0 dBFS)";
    const Case cases[] {
        { "matched", true, true, false, 2.5f, 0.0f, "REF", "REF +2.5 dB PARA IGUALAR VOLUMEN", anyLimit },
        { "matched, between two slots", true, true, false, -3.04f, 0.0f, "B", "B -3.0 dB PARA IGUALAR VOLUMEN", anyLimit },
        { "a cap under a cut", true, true, true, -3.46f, 2.66f, "REF", "REF -0.8 dB PARA IGUALAR VOLUMEN",
          "LIMITADO A -3.5 dB POR PICO (TOPE 0 dBTP)" },
        { "a cap under a raise", true, true, true, 0.1f, 4.5f, "REF", "REF +4.6 dB PARA IGUALAR VOLUMEN",
          "LIMITADO A +0.1 dB POR PICO (TOPE 0 dBTP)" },
        { "a cap of less than what shows", true, true, true, -1.0f, 0.01f, "REF", "REF -1.0 dB PARA IGUALAR VOLUMEN",
          anyLimit },
        { "before the mix was measured", true, false, false, 0.0f, 0.0f, "REF",
          "REF: ESPERANDO LA MEZCLA PARA IGUALAR VOLUMEN", anyLimit },
        { "off", false, true, false, 0.0f, 0.0f, "REF", "IGUALADO APAGADO  (trim 0.0 dB)", anyLimit },
        { "off with a capped trim", false, true, true, 1.2f, 4.8f, "REF", "IGUALADO APAGADO  (trim +6.0 dB)",
          "LIMITADO A +1.2 dB POR PICO (TOPE 0 dBTP)" },
    };

    for (const auto& c : cases)
    {
        auto data = bothSides();
        data.matchEnabled = c.matchOn;
        data.matchMeasured = c.measured;
        data.peakLimited = c.limited;
        data.matchGainDb = c.heardGainDb;
        data.capHoldsDownDb = c.capHoldsDownDb;
        data.refTitle = c.refTitle;
        EXPECT_EQ (ParlexMetricsView::matchLineFor (data), juce::String::fromUTF8 (c.matchLine)) << c.name;
        EXPECT_EQ (ParlexMetricsView::peakLimitText (data), juce::String::fromUTF8 (c.peakNote)) << c.name;
    }

    auto data = bothSides();
    data.hasRef = false;
    EXPECT_EQ (ParlexMetricsView::matchLineFor (data), "SIN REFERENCIA CARGADA");
}

TEST (ParlexMetricsView, ThePreviewLineGivesTheTargetAndForEachSideItsGainItsLoudnessAndWhatHoldsIt)
{
    // change edits a record that is already filled in, so a case lists only what differs from the
    // common set-up in the loop.
    struct Case
    {
        const char* name;
        std::function<void (MetricsViewData&)> change;
        const char* mixLine;
        const char* refLine;
    };

    // The loudness after the arrow is the measured value plus the gain: -12 - 2 and -10 - 4 both
    // land on -14, the target.
    const Case cases[] {
        { "both turned down", [] (auto&) {}, "MEZCLA -2.0 dB \xc2\xbb -14.0 LUFS", "REF -4.0 dB \xc2\xbb -14.0 LUFS" },
        { "the mix's raise waits for its loudness to settle",
          [] (auto& d)
          {
              // The mix would need +10 dB to go from -24 to -14. While its loudness is still being
              // learned the gain stays at 0, and a message replaces the resulting loudness.
              d.mixIntegrated = -24.0f;
              d.platformGainSideADb = 0.0f;
              d.platformSideALearning = true;
          },
          "MEZCLA 0.0 dB: APRENDIENDO SU SONORIDAD", "REF -4.0 dB \xc2\xbb -14.0 LUFS" },
        { "the reference's raise stops at the ceiling",
          [] (auto& d)
          {
              // -20 plus 3 gives -17, short of the -14 target. The held flag adds the ceiling in
              // brackets to explain why.
              d.refIntegrated = -20.0f;
              d.matchGainDb = 3.0f;
              d.platformRefHeld = true;
          },
          "MEZCLA -2.0 dB \xc2\xbb -14.0 LUFS", "REF +3.0 dB \xc2\xbb -17.0 LUFS (TECHO -1 dBTP)" },
        { "no mix heard yet and no reference",
          [] (auto& d)
          {
              // A gain can be shown without a measured loudness, so only the result becomes
              // dashes. A missing reference loses its gain as well.
              d.mixIntegrated = -100.0f;
              d.hasRef = false;
          },
          "MEZCLA -2.0 dB \xc2\xbb -- LUFS", "REF --" },
    };

    for (const auto& c : cases)
    {
        auto data = bothSides();
        data.mixIntegrated = -12.0f;
        data.refIntegrated = -10.0f;
        // Naming a platform switches the match line from a single line to three: a header with the
        // name in capitals, then the mix, then the reference.
        data.platformName = "Spotify";
        data.platformTargetLufs = -14.0f;
        data.platformCeilingDb = -1.0f;
        data.platformGainSideADb = -2.0f;
        data.matchGainDb = -4.0f;
        // Runs after the common values are set; earlier, they would overwrite the case's changes.
        c.change (data);

        const auto lines = juce::StringArray::fromLines (ParlexMetricsView::matchLineFor (data));
        // Stops here on a wrong count, so the lines below can be indexed.
        ASSERT_EQ (lines.size(), 3) << c.name;
        // The texts hold UTF-8 bytes above ASCII, which the plain juce::String constructor does
        // not accept.
        EXPECT_EQ (lines[0], juce::String::fromUTF8 ("SPOTIFY \xc2\xb7 OBJETIVO -14 LUFS")) << c.name;
        EXPECT_EQ (lines[1], juce::String::fromUTF8 (c.mixLine)) << c.name;
        EXPECT_EQ (lines[2], juce::String::fromUTF8 (c.refLine)) << c.name;
    }
}

TEST (ParlexMetricsView, TheCodecLineGivesEachSidesDecodedPeakAndWarnsOfOnePastFullScaleWithItsTrim)
{
    struct Case
    {
        const char* name;
        LossyCodec codec;
        bool artefacts;
        float peakA, peakRef;
        const char* header;
        const char* codecLine; ///< empty: no fourth line
        const char* warning;
    };

    const Case cases[] {
        { "both under full scale", { LossyCodec::Kind::aac, 256 }, false, -1.4f, -0.2f,
          "SPOTIFY \xc2\xb7 OBJETIVO -14 LUFS \xc2\xb7 AAC 256", "M\xc3\x81X. TRAS EL C\xc3\x93" "DEC: MEZCLA -1.4 \xc2\xb7 REF -0.2 dBTP", "" },
        { "the mix clips its decode", { LossyCodec::Kind::opus, 128 }, false, 0.4f, -3.0f,
          "SPOTIFY \xc2\xb7 OBJETIVO -14 LUFS \xc2\xb7 OPUS 128", "M\xc3\x81X. TRAS EL C\xc3\x93" "DEC: MEZCLA +0.4 \xc2\xb7 REF -3.0 dBTP",
          "\xc2\xa1SATURA! RECORTE MEZCLA -1.4 dB" },
        { "both clip, heard as artefacts", { LossyCodec::Kind::mp3, 320 }, true, 1.0f, 0.1f,
          "SPOTIFY \xc2\xb7 OBJETIVO -14 LUFS \xc2\xb7 MP3 320 ARTEFACTOS", "M\xc3\x81X. TRAS EL C\xc3\x93" "DEC: MEZCLA +1.0 \xc2\xb7 REF +0.1 dBTP",
          "\xc2\xa1SATURA! RECORTE MEZCLA -2.0 \xc2\xb7 REF -1.1 dB" },
        { "nothing decoded yet", { LossyCodec::Kind::vorbis, 160 }, false, MetricsViewData::missing, MetricsViewData::missing,
          "SPOTIFY \xc2\xb7 OBJETIVO -14 LUFS \xc2\xb7 VORBIS 160", "M\xc3\x81X. TRAS EL C\xc3\x93" "DEC: MEZCLA -- \xc2\xb7 REF -- dBTP", "" },
        { "a lossless tier", {}, false, MetricsViewData::missing, MetricsViewData::missing,
          "SPOTIFY \xc2\xb7 OBJETIVO -14 LUFS \xc2\xb7 SIN P\xc3\x89RDIDA", "", "" },
    };

    for (const auto& c : cases)
    {
        auto data = bothSides();
        data.platformName = "Spotify";
        data.platformTargetLufs = -14.0f;
        data.platformCeilingDb = -1.0f;
        data.codecLabel = c.codec.getLabel();
        data.codecLossless = c.codec.isLossless();
        data.codecArtefacts = c.artefacts;
        data.codecPeakSideADb = c.peakA;
        data.codecPeakRefDb = c.peakRef;

        const auto lines = juce::StringArray::fromLines (ParlexMetricsView::matchLineFor (data));
        ASSERT_EQ (lines.size(), juce::String (c.codecLine).isEmpty() ? 3 : 4) << c.name;
        EXPECT_EQ (lines[0], juce::String::fromUTF8 (c.header)) << c.name;

        if (lines.size() == 4)
        {
            EXPECT_EQ (lines[3], juce::String::fromUTF8 (c.codecLine)) << c.name;
        }

        EXPECT_EQ (ParlexMetricsView::codecWarningFor (data), juce::String::fromUTF8 (c.warning)) << c.name;
    }
}

// Gives each paint test a fresh view at a fixed size. The look and feel is declared before the
// view, so it is built first and destroyed last.
class MetricsPaint : public ::testing::Test
{
protected:
    MetricsPaint()
    {
        view.setLookAndFeel (&lookAndFeel);
        view.setSize (330, 256);
    }

    // JUCE wants components to let go of a look and feel before it is destroyed.
    ~MetricsPaint() override { view.setLookAndFeel (nullptr); }

    // Scans the area given by the view's current size, so the image has to be rendered after the
    // last resize. The tolerance of 12 takes in slightly blended edge pixels.
    int countPixelsNear (const juce::Image& image, juce::Colour colour) const
    {
        int count = 0;
        for (int y = 0; y < view.getHeight(); ++y)
            for (int x = 0; x < view.getWidth(); ++x)
                count += UiTest::near (UiTest::pixel (image, x, y), colour, 12) ? 1 : 0;
        return count;
    }

    OrvimoLookAndFeel lookAndFeel { UiTest::productTheme() };
    ParlexMetricsView view;
};

TEST_F (MetricsPaint, PeakLimitWarningIsRedAndOnlyShownWithAReference)
{
    view.data = bothSides();
    view.data.matchGainDb = -5.0f;
    view.data.peakLimited = true;
    const auto limited = UiTest::render (view);
    UiTest::savePng (limited, "metrics-peak-limited");
    EXPECT_GT (countPixelsNear (limited, OrvimoPalette::alertRed), 20);

    // peakLimited stays set, which shows that the missing reference alone removes the red note.
    view.data.hasRef = false;
    const auto withoutReference = UiTest::render (view);
    UiTest::savePng (withoutReference, "metrics-no-reference");
    EXPECT_EQ (countPixelsNear (withoutReference, OrvimoPalette::alertRed), 0);
}

TEST_F (MetricsPaint, AStreamingPreviewSaysWhatHoldsEachSideInsteadOfThePeakNote)
{
    view.data = bothSides();
    // Would paint the red note if no platform were named; here the streaming lines replace it, so
    // no red may appear.
    view.data.peakLimited = true;
    view.data.platformName = "Amazon Music";
    view.data.platformTargetLufs = -14.0f;
    view.data.platformCeilingDb = -1.0f;
    view.data.refIntegrated = -20.0f;
    view.data.matchGainDb = 3.0f;
    view.data.platformRefHeld = true;
    const auto held = UiTest::render (view);
    UiTest::savePng (held, "metrics-streaming-held");
    EXPECT_EQ (countPixelsNear (held, OrvimoPalette::alertRed), 0);
    EXPECT_FALSE (UiTest::firstPixelOutside (held).has_value());
}

TEST_F (MetricsPaint, ADecodePastFullScaleIsWarnedOfInRedAndEveryCodecLineFitsOnOneLine)
{
    view.data = bothSides();
    view.data.platformName = "Apple Music";
    view.data.platformTargetLufs = -16.0f;
    view.data.platformCeilingDb = -1.0f;
    view.data.refIntegrated = -20.0f;
    view.data.matchGainDb = 3.0f;
    view.data.platformRefHeld = true;
    view.data.codecLabel = "AAC 256";
    // Both peaks lie above 0, which gives the longer form of the warning with a trim for either
    // side: -2.2 and -1.4 dB.
    view.data.codecPeakSideADb = 1.2f;
    view.data.codecPeakRefDb = 0.4f;
    const auto clipping = UiTest::render (view);
    UiTest::savePng (clipping, "metrics-codec-clipping");
    EXPECT_GT (countPixelsNear (clipping, OrvimoPalette::alertRed), 20);
    EXPECT_FALSE (UiTest::firstPixelOutside (clipping).has_value());

    // Every line on its own line: none wraps.
    const auto layoutFont = OrvimoLookAndFeel::displayFontFor (view, 16.0f);
    // The text width is the view's 330 less 20, so 310.
    const auto width = (float) view.getWidth() - 20.0f;
    // The text has four lines of its own; a count above four would mean that one had wrapped.
    EXPECT_EQ (ParlexMetricsView::matchLineCount (ParlexMetricsView::matchLineFor (view.data), layoutFont, width), 4);
    EXPECT_LE (layoutFont.getStringWidthFloat (ParlexMetricsView::codecWarningFor (view.data)), width);

    // -0.5 is above the -1 ceiling but below full scale, so the warning has to disappear.
    view.data.codecPeakSideADb = -0.5f;
    view.data.codecPeakRefDb = -2.0f;
    const auto under = UiTest::render (view);
    EXPECT_EQ (countPixelsNear (under, OrvimoPalette::alertRed), 0) << "no warning below full scale";
}

TEST_F (MetricsPaint, DefaultDataAndAShortViewStayInside)
{
    const auto fresh = UiTest::render (view);
    UiTest::savePng (fresh, "metrics-before-refresh");
    EXPECT_GT (countPixelsNear (fresh, OrvimoThemeColours::accent), 0) << "the MIX heading";

    view.data = bothSides();
    view.data.peakLimited = true;
    // Much lower than the usual 256, with the peak note switched on, to check that content which
    // no longer fits is not painted beyond the view.
    view.setSize (330, 90);
    const auto shortView = UiTest::render (view);
    UiTest::savePng (shortView, "metrics-short");
    EXPECT_FALSE (UiTest::firstPixelOutside (shortView).has_value());
}

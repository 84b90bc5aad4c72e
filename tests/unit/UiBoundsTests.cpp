// Every widget and view, in a state that exercises most of its drawing, painted at its
// size in the default editor and at awkward small sizes: nothing may land outside it.

#include "support/UiTestSupport.h"
#include "ui/OrvimoLadderMeter.h"
#include "ui/OrvimoLangSwitch.h"
#include "ui/OrvimoLedStackSelector.h"
#include "ui/OrvimoLookAndFeel.h"
#include "ui/OrvimoPillButton.h"
#include "ui/OrvimoVuArc.h"
#include "ui/ParlexMetricsView.h"
#include "ui/ParlexSlotButton.h"
#include "ui/ParlexSpectrumView.h"
#include "ui/ParlexWaveformView.h"

#include <functional>
#include <memory>

namespace
{
// Fills in only a length and an overview, the two things this function sets by hand, so the
// waveform cases need no audio file or decoding. The overview holds two floats per column, the low
// at 2 * i and the high at 2 * i + 1, and must be resized before the loop writes by index. The
// peaks swing between 0 and nearly 1.4, the first crest falling near column 31, where i * 0.05 is
// about half of pi.
std::shared_ptr<ReferenceTrack> loudTrack()
{
    auto track = std::make_shared<ReferenceTrack>();
    track->lengthSeconds = 120.0;
    track->overview.resize (2 * ReferenceTrack::overviewColumns);
    for (int i = 0; i < ReferenceTrack::overviewColumns; ++i)
    {
        // Overs beyond full scale, as float files can hold, must not push columns out of the view.
        const auto peak = 1.4f * std::abs (std::sin ((float) i * 0.05f));
        track->overview[(size_t) (2 * i)] = -peak;
        track->overview[(size_t) (2 * i + 1)] = peak;
    }
    return track;
}

// Gives both curves shapes that are hard to draw, a jagged one and one with a hole, along with an
// offset for the reference, so that one set of data serves the levels and the difference drawing.
SpectrumViewData bothCurves()
{
    SpectrumViewData data;
    data.hasMix = data.hasRef = true;
    for (int k = 0; k < numSpectrumBands; ++k)
    {
        // Every third band is raised by 25 dB, which makes a saw: band 0 is at 5 dB, band 1 at
        // -21, band 2 at -22 and band 3 at 2. The first bands thus go above 0 dB as well as
        // jumping steeply.
        data.mixBands[(size_t) k] = -20.0f - (float) k + (k % 3 == 0 ? 25.0f : 0.0f);
        // Band 12 takes the silence value while the formula gives -31.5 dB for band 11 and -32.5
        // for band 13, so a single band drops out of an otherwise smooth slope.
        data.refBands[(size_t) k] = k == 12 ? spectrumSilenceDb : -26.0f - 0.5f * (float) k;
    }
    data.refOffsetDb = 3.0f;
    return data;
}

// A recipe for a widget rather than the widget itself: googletest copies its parameters, which a
// unique_ptr would not allow but a std::function does.
struct WidgetCase
{
    const char* name;
    int defaultWidth, defaultHeight;
    std::function<std::unique_ptr<juce::Component>()> make;
};

// The list is built while googletest registers the tests, before the first one runs. The lambdas
// put off making a component until the test body calls make, so each test gets a fresh one in the
// state set here.
std::vector<WidgetCase> widgetCases()
{
    return {
        { "PillOn", 90, 30,
          []
          {
              auto pill = std::make_unique<OrvimoPillButton> ("ALINEAR SECCION");
              pill->setToggleState (true, juce::dontSendNotification);
              return pill;
          } },
        { "PillLarge", 150, 62,
          []
          {
              auto pill = std::make_unique<OrvimoPillButton> ("A");
              pill->isLarge = true;
              return pill;
          } },
        { "LedStack", 110, 76,
          []
          {
              auto selector = std::make_unique<OrvimoLedStackSelector>();
              selector->setItems ({ "Full", "Low", "Mid", "High" });
              selector->setSelectedIndex (2);
              return selector;
          } },
        { "SlotSelected", 127, 46,
          []
          {
              auto slot = std::make_unique<ParlexSlotButton> (7);
              slot->hasTrack = slot->isSelected = true;
              slot->displayName = "A very long reference file name that has to wrap and then shrink";
              return slot;
          } },
        { "SlotError", 127, 46,
          []
          {
              auto slot = std::make_unique<ParlexSlotButton> (2);
              slot->hasError = true;
              return slot;
          } },
        { "Ladder", 16, 136,
          []
          {
              auto ladder = std::make_unique<OrvimoLadderMeter>();
              ladder->value = 3.0f;
              return ladder;
          } },
        { "Arc", 92, 34,
          []
          {
              auto arc = std::make_unique<OrvimoVuArc>();
              arc->value = 0.0f;
              return arc;
          } },
        { "LangSwitch", 60, 17, [] { return std::make_unique<OrvimoLangSwitch> ("language"); } },
        { "Waveform", 1060, 98,
          []
          {
              auto view = std::make_unique<ParlexWaveformView>();
              view->setTrack (loudTrack());
              // Both ends of the loop lie outside the 120 s track, one before its start and one
              // long after its end, so drawing them where they fall would leave the view.
              view->setLoop (-5.0, 500.0, true);
              view->setPlayheadSeconds (60.0);
              view->setOverlayText ("RECARGANDO EL AUDIO...");
              return view;
          } },
        { "WaveformEmpty", 1060, 98, [] { return std::make_unique<ParlexWaveformView>(); } },
        { "SpectrumLevels", 722, 222,
          []
          {
              auto view = std::make_unique<ParlexSpectrumView>();
              view->setData (bothCurves());
              return view;
          } },
        { "SpectrumDifference", 722, 222,
          []
          {
              auto view = std::make_unique<ParlexSpectrumView>();
              view->setData (bothCurves());
              // The data is the same as in SpectrumLevels; this flag alone selects the other
              // drawing.
              view->showDifference = true;
              return view;
          } },
        { "SpectrumHint", 722, 222, [] { return std::make_unique<ParlexSpectrumView>(); } },
        { "Metrics", 330, 256,
          []
          {
              auto view = std::make_unique<ParlexMetricsView>();
              view->data.hasMix = view->data.hasRef = true;
              view->data.mixIntegrated = -14.0f;
              view->data.refIntegrated = -9.0f;
              view->data.mixTruePeak = -1.0f;
              view->data.refTruePeak = 0.4f;
              // The flags and figures are plain fields, so the limited state and a match that is
              // off can be shown together. The gain of -5 dB is the mix's -14 less the reference's
              // -9.
              view->data.peakLimited = true;
              view->data.matchEnabled = false;
              view->data.matchGainDb = -5.0f;
              return view;
          } },
    };
}

/** Sizes below and around the thresholds where margins, plots and rows run out. */
const std::vector<juce::Point<int>> awkwardSizes { { 0, 0 },   { 1, 1 },   { 0, 40 },  { 40, 0 },
                                                   { 5, 3 },   { 7, 60 },  { 17, 13 }, { 46, 50 },
                                                   { 47, 51 }, { 300, 9 }, { 12, 300 } };

// The look and feel belongs to the fixture so that it outlives the component, which is local to
// the test body: JUCE needs a look and feel to exist for as long as a component uses it.
class UiBounds : public ::testing::TestWithParam<WidgetCase>
{
protected:
    OrvimoLookAndFeel lookAndFeel { UiTest::productTheme() };
};
} // namespace

// Renders the component into an image with a margin around it and looks for a drawn pixel in that
// margin. The checks are EXPECT, so a failure at one size still lets the other sizes be tried and
// reported.
TEST_P (UiBounds, DrawsOnlyInsideItselfAtEverySize)
{
    const auto& widgetCase = GetParam();
    auto component = widgetCase.make();
    // Set before the first size, so that layout as well as painting runs with the product's theme.
    component->setLookAndFeel (&lookAndFeel);

    component->setSize (widgetCase.defaultWidth, widgetCase.defaultHeight);
    const auto atDefault = UiTest::render (*component);
    EXPECT_FALSE (UiTest::firstPixelOutside (atDefault).has_value()) << "at the default size";
    // Keeps a picture for looking at by eye, one per case and at the default size only, such as
    // bounds-PillOn. It is written even when the check above has failed.
    UiTest::savePng (atDefault, juce::String ("bounds-") + widgetCase.name);

    // At a zero width or height every pixel of the image is margin, so this also checks
    // that a zero-size widget draws nothing at all.
    for (const auto size : awkwardSizes)
    {
        // The same component is resized again and again, in the order of the list, so anything it
        // kept from an earlier size, for instance when going from 0 x 40 to 40 x 0, is put to the
        // test too.
        component->setSize (size.x, size.y);
        const auto image = UiTest::render (*component);
        const auto outside = UiTest::firstPixelOutside (image);
        EXPECT_FALSE (outside.has_value())
            << "at " << size.x << " x " << size.y << ", drawn at " << outside.value_or (juce::Point<int>()).toString();
    }
}

// The case's name becomes the end of the test's name, so it has to be unique in the list and made
// of letters and digits, without spaces or hyphens.
INSTANTIATE_TEST_SUITE_P (Widgets, UiBounds, ::testing::ValuesIn (widgetCases()),
                          [] (const auto& testInfo) { return std::string (testInfo.param.name); });

/*
 * Drives a waveform view with synthetic tracks and mouse events, and checks its geometry, its
 * gesture reports and the pixels it paints. The base fixture loads a flat 200 s track into a 1000
 * px wide view, so one pixel is 0.2 s, and its callbacks store every seek and loop for the test to
 * compare. The paint fixture inherits that setup but narrows the view to 400 x 100, so one second
 * is 2 px. Theme colours must be applied before anything is rendered, because the expected colours
 * are read from the same palette. Geometry helpers are static and are tested without a view.
 */
#include "support/UiTestSupport.h"
#include "ui/OrvimoLookAndFeel.h"
#include "ui/OrvimoPalette.h"
#include "ui/ParlexWaveformView.h"

#include <vector>

namespace
{
/** A track of the given length whose overview is the same (minimum, maximum) pair throughout. */
std::shared_ptr<ReferenceTrack> steadyTrack (double lengthSeconds, float minimum, float maximum)
{
    // The overview is interleaved: the minimum of pair i is at index 2i and its maximum at 2i + 1.
    // Pushing them in the other order would turn every column upside down.
    auto track = std::make_shared<ReferenceTrack>();
    track->lengthSeconds = lengthSeconds;
    for (int i = 0; i < ReferenceTrack::overviewColumns; ++i)
    {
        track->overview.push_back (minimum);
        track->overview.push_back (maximum);
    }
    return track;
}

// Records what the view reported, in call order and in seconds. Tests compare sizes as well as
// values, so an extra callback fails them too.
struct Gestures
{
    std::vector<double> seeks;
    std::vector<std::pair<double, double>> loops;
};

class WaveformView : public ::testing::Test
{
protected:
    // Size and track together fix the scale that the expected numbers rest on: 1000 px for 200 s,
    // so x = 250 is 50 s. Changing either one means recomputing the expectations below.
    WaveformView()
    {
        OrvimoThemeColours::apply (UiTest::productTheme());
        view.setSize (1000, 98);
        view.setTrack (steadyTrack (200.0, -0.5f, 0.5f));
        view.onSeek = [this] (double seconds) { gestures.seeks.push_back (seconds); };
        view.onLoopSelected = [this] (double start, double end) { gestures.loops.emplace_back (start, end); };
    }

    // The handlers are called directly, with no real mouse or message loop, so a test decides
    // exactly which events arrive. A gesture has to follow the order press, any number of drags,
    // release. The height is fixed at 40 since only x is varied.
    void press (int x) { view.mouseDown (UiTest::mouseAt (view, x, 40)); }
    void dragTo (int x) { view.mouseDrag (UiTest::mouseAt (view, x, 40)); }
    void release (int x) { view.mouseUp (UiTest::mouseAt (view, x, 40)); }

    ParlexWaveformView view;
    Gestures gestures;
};
} // namespace

TEST_F (WaveformView, MapsPixelsToSecondsWithinTheSong)
{
    // 250 / 1000 x 200 s = 50 s. Pixels left of the view give 0 and pixels right of it give the
    // song length, so a pointer that leaves the view still yields a valid position.
    EXPECT_DOUBLE_EQ (view.xToSeconds (250.0f), 50.0);
    EXPECT_DOUBLE_EQ (view.xToSeconds (-10.0f), 0.0);
    EXPECT_DOUBLE_EQ (view.xToSeconds (1500.0f), 200.0);
    EXPECT_FLOAT_EQ (view.secondsToX (50.0), 250.0f);
    // 300 / 200 x 1000 = 1500. The two conversions are therefore inverse only inside the song:
    // going back from x = 1500 gives 200 s, not 300 s.
    EXPECT_FLOAT_EQ (view.secondsToX (300.0), 1500.0f) << "positions past the end are not clamped";

    // With no width there is no scale to divide by, so the conversion has to answer 0 rather than
    // infinity or NaN.
    view.setSize (0, 98);
    EXPECT_DOUBLE_EQ (view.xToSeconds (10.0f), 0.0);

    view.setSize (1000, 98);
    // The same holds in the other direction: a song of length 0 would be the divisor in
    // secondsToX, and the result must be 0.
    view.setTrack (steadyTrack (0.0, 0.0f, 0.0f));
    EXPECT_FLOAT_EQ (view.secondsToX (5.0), 0.0f);

    view.setTrack (nullptr);
    EXPECT_DOUBLE_EQ (view.xToSeconds (250.0f), 0.0);
    EXPECT_FLOAT_EQ (view.secondsToX (50.0), 0.0f);
}

TEST (ParlexWaveformViewGeometry, OverviewPairsRepeatOnWideViewsAndAreSkippedOnNarrowOnes)
{
    // The arguments are column, view width and number of pairs, and the result is column x pairs /
    // width rounded down. At 2400 px each pair serves two columns: column 2399 gives 1199.5, hence
    // 1199, the last valid index.
    EXPECT_EQ (ParlexWaveformView::overviewPairForColumn (0, 2400, 1200), 0);
    EXPECT_EQ (ParlexWaveformView::overviewPairForColumn (1, 2400, 1200), 0);
    EXPECT_EQ (ParlexWaveformView::overviewPairForColumn (2, 2400, 1200), 1);
    EXPECT_EQ (ParlexWaveformView::overviewPairForColumn (2399, 2400, 1200), 1199);

    // At 600 px every second pair is used, so column 599 reads pair 1198. Column 700 lies outside
    // the view and would compute 1400, so it is held at 1199 to stay inside the overview.
    EXPECT_EQ (ParlexWaveformView::overviewPairForColumn (1, 600, 1200), 2);
    EXPECT_EQ (ParlexWaveformView::overviewPairForColumn (599, 600, 1200), 1198);
    EXPECT_EQ (ParlexWaveformView::overviewPairForColumn (700, 600, 1200), 1199);
}

TEST (ParlexWaveformViewGeometry, DragLoopIsOrderedAndClampedToTheSong)
{
    // The arguments are press x, current x, view width and song length. 100 px is 20 s and 300 px
    // is 60 s; the two ends are sorted, so dragging leftwards gives the same range.
    const auto forward = ParlexWaveformView::loopForDrag (100.0f, 300.0f, 1000.0f, 200.0);
    const auto backward = ParlexWaveformView::loopForDrag (300.0f, 100.0f, 1000.0f, 200.0);
    EXPECT_EQ (forward, juce::Range<double> (20.0, 60.0));
    EXPECT_EQ (backward, forward);

    // 1300 px would be 260 s and is cut to 200 s; -80 px is cut to 0 s. In the last case a view
    // half a pixel wide gives the empty range, although scaling alone would mark the whole song.
    EXPECT_EQ (ParlexWaveformView::loopForDrag (900.0f, 1300.0f, 1000.0f, 200.0), juce::Range<double> (180.0, 200.0));
    EXPECT_EQ (ParlexWaveformView::loopForDrag (50.0f, -80.0f, 1000.0f, 200.0), juce::Range<double> (0.0, 10.0));
    EXPECT_EQ (ParlexWaveformView::loopForDrag (0.0f, 0.5f, 0.5f, 200.0), juce::Range<double>());

    // A distance of exactly 6 px still counts as a click, in both directions; 7 px is the first
    // whole distance that counts as a drag.
    EXPECT_FALSE (ParlexWaveformView::isBeyondDragThreshold (100.0f, 106.0f));
    EXPECT_FALSE (ParlexWaveformView::isBeyondDragThreshold (100.0f, 94.0f));
    EXPECT_TRUE (ParlexWaveformView::isBeyondDragThreshold (100.0f, 107.0f));
    EXPECT_TRUE (ParlexWaveformView::isBeyondDragThreshold (100.0f, 93.0f));
}

TEST_F (WaveformView, SmallMovementIsAClickThatSeeks)
{
    // All moves stay within 6 px of the press at 500, so no drag begins. The seek takes the
    // release position: 506 px is 101.2 s, while the press would have given 100 s.
    press (500);
    dragTo (503);
    dragTo (506);
    EXPECT_FALSE (view.isDragging());
    release (506);

    ASSERT_EQ (gestures.seeks.size(), 1u);
    EXPECT_DOUBLE_EQ (gestures.seeks[0], 101.2);
    EXPECT_TRUE (gestures.loops.empty());
}

TEST_F (WaveformView, DragMarksALoopInEitherDirectionWithoutSeeking)
{
    // Each gesture is released further on than its last drag event, so the loop end must come from
    // the release: 300 to 100 px gives 20 to 60 s, not 40 to 60 s. The third gesture ends at 1200
    // px and is cut to the song end.
    press (300);
    dragTo (200);
    EXPECT_TRUE (view.isDragging());
    release (100);

    press (100);
    dragTo (120);
    release (300);

    press (900);
    dragTo (1100);
    release (1200);

    ASSERT_EQ (gestures.loops.size(), 3u);
    EXPECT_EQ (gestures.loops[0], std::make_pair (20.0, 60.0));
    EXPECT_EQ (gestures.loops[1], gestures.loops[0]);
    EXPECT_EQ (gestures.loops[2], std::make_pair (180.0, 200.0));
    EXPECT_TRUE (gestures.seeks.empty());
    EXPECT_FALSE (view.isDragging());
}

TEST_F (WaveformView, DoubleClickReportsTheEmptyLoop)
{
    // An empty loop, 0 to 0, is how the view tells its owner to clear the loop. The click position
    // at x = 400 plays no part in it.
    view.mouseDoubleClick (UiTest::mouseAt (view, 400, 40, {}, 2));
    ASSERT_EQ (gestures.loops.size(), 1u);
    EXPECT_EQ (gestures.loops[0], std::make_pair (0.0, 0.0));
}

TEST_F (WaveformView, WithoutATrackGesturesReportNothing)
{
    // Both a click and a 300 px drag are tried, since each ends in a different callback. With no
    // track there is no length to convert pixels with.
    view.setTrack (nullptr);
    press (100);
    release (100);
    press (100);
    dragTo (400);
    release (400);
    EXPECT_TRUE (gestures.seeks.empty());
    EXPECT_TRUE (gestures.loops.empty());
    EXPECT_FALSE (view.isDragging()) << "a later track must not show a stale drag selection";
}

TEST_F (WaveformView, SettersIgnoreUnchangedValuesAndTinyPlayheadSteps)
{
    // The 0.008 s step is dropped and the stored position stays at 10.0, so the next call is a
    // step of 0.02 s and is taken. The smallest accepted step thus lies between these two values.
    view.setPlayheadSeconds (10.0);
    view.setPlayheadSeconds (10.008);
    EXPECT_DOUBLE_EQ (view.getPlayheadSeconds(), 10.0);
    view.setPlayheadSeconds (10.02);
    EXPECT_DOUBLE_EQ (view.getPlayheadSeconds(), 10.02);

    // Only the on flag differs between these calls. A check for unchanged values that compared
    // just the bounds would lose the switch.
    view.setLoop (5.0, 9.0, false);
    view.setLoop (5.0, 9.0, true);
    EXPECT_TRUE (view.isLoopOn());
    view.setOverlayText ("CARGANDO Y ANALIZANDO...");
    EXPECT_EQ (view.getOverlayText(), "CARGANDO Y ANALIZANDO...");
}

//==============================================================================
class WaveformPaint : public WaveformView
{
protected:
    // Runs after the base constructor, so this size replaces the 1000 px one while the track and
    // callbacks remain.
    WaveformPaint() { view.setSize (400, 100); }

    // Gives the opaque colour expected where a colour with alpha 0 to 255 lies on the plain track
    // background. Blending here keeps the expectations valid when the theme changes.
    juce::Colour over (juce::Colour colour, int alpha) const
    {
        return OrvimoPalette::track.overlaidWith (colour.withAlpha ((juce::uint8) alpha));
    }

    // Also writes the picture to a PNG, so each call in a test needs its own name to keep the
    // files apart.
    juce::Image paintAs (const juce::String& name)
    {
        auto image = UiTest::render (view);
        UiTest::savePng (image, "waveform-" + name);
        return image;
    }
};

TEST_F (WaveformPaint, PlayedPartIsAccentUnplayedIsDimAndThePlayLineSplitsThem)
{
    view.setPlayheadSeconds (100.0); // half of the 200 s song: the line at x = 200
    const auto image = paintAs ("half-played");

    // Columns 199 and 201 are the direct neighbours of the line, so a split that is off by a pixel
    // or two shows up here.
    EXPECT_TRUE (UiTest::near (UiTest::pixel (image, 100, 50), over (OrvimoThemeColours::accent, 217)));
    EXPECT_TRUE (UiTest::near (UiTest::pixel (image, 199, 50), over (OrvimoThemeColours::accent, 217)));
    EXPECT_TRUE (UiTest::near (UiTest::pixel (image, 201, 50), over (OrvimoPalette::textDim, 166)));
    EXPECT_TRUE (UiTest::near (UiTest::pixel (image, 300, 50), over (OrvimoPalette::textDim, 166)));
    EXPECT_EQ (UiTest::pixel (image, 200, 3), OrvimoPalette::text) << "the play line runs over the full height";
    EXPECT_EQ (UiTest::pixel (image, 200, 96), OrvimoPalette::text);

    // A ±0.5 overview over a 44 px amplitude covers rows 28 to 72; the margins stay plain.
    EXPECT_TRUE (UiTest::near (UiTest::pixel (image, 100, 20), OrvimoPalette::track));
    EXPECT_TRUE (UiTest::near (UiTest::pixel (image, 300, 80), OrvimoPalette::track));
}

TEST_F (WaveformPaint, PositionPastTheEndPlaysEverythingAndHidesTheLine)
{
    // 250 s maps to x = 500, beyond the 400 px view: every column counts as played and the line
    // falls outside.
    view.setPlayheadSeconds (250.0);
    const auto image = paintAs ("past-end");
    for (int x = 0; x < 400; x += 7)
        EXPECT_TRUE (UiTest::near (UiTest::pixel (image, x, 50), over (OrvimoThemeColours::accent, 217)))
            << "column " << x;
    EXPECT_FALSE (UiTest::firstPixelOutside (image).has_value());
}

TEST_F (WaveformPaint, SilenceIsAOnePixelCentreLine)
{
    view.setTrack (steadyTrack (200.0, 0.0f, 0.0f));
    const auto image = paintAs ("silence");
    // Minimum and maximum are both 0, which would give a bar of no height. The view still fills
    // row 50, and only that row.
    EXPECT_TRUE (UiTest::near (UiTest::pixel (image, 300, 50), over (OrvimoPalette::textDim, 166)));
    EXPECT_TRUE (UiTest::near (UiTest::pixel (image, 300, 49), OrvimoPalette::track));
    EXPECT_TRUE (UiTest::near (UiTest::pixel (image, 300, 51), OrvimoPalette::track));
}

TEST_F (WaveformPaint, LoopRegionIsStrongWhenOnAndFaintWhenOff)
{
    view.setPlayheadSeconds (0.0);
    view.setLoop (120.0, 160.0, true); // x = 240 to 320
    const auto on = paintAs ("loop-on");
    // Row 10 is above the waveform, which covers rows 28 to 72, so only the loop shading mixes
    // with the background here.
    EXPECT_TRUE (UiTest::near (UiTest::pixel (on, 280, 10), over (OrvimoThemeColours::accentDeep, 71)))
        << UiTest::describe (UiTest::pixel (on, 280, 10));
    EXPECT_TRUE (UiTest::near (UiTest::pixel (on, 240, 10), OrvimoThemeColours::accentDeep));
    EXPECT_TRUE (UiTest::near (UiTest::pixel (on, 320, 10), OrvimoThemeColours::accentDeep));
    EXPECT_TRUE (UiTest::near (UiTest::pixel (on, 350, 10), OrvimoPalette::track)) << "outside the loop";

    view.setLoop (120.0, 160.0, false);
    const auto off = paintAs ("loop-off");
    EXPECT_TRUE (UiTest::near (UiTest::pixel (off, 280, 10), over (OrvimoThemeColours::accentDeep, 31)))
        << UiTest::describe (UiTest::pixel (off, 280, 10));
    // The edge is half transparent when the loop is off and lies on top of the fill, so the
    // expected colour blends the fill first and the edge second.
    const auto faintEdge = over (OrvimoThemeColours::accentDeep, 31)
                               .overlaidWith (OrvimoThemeColours::accentDeep.withAlpha ((juce::uint8) 128));
    EXPECT_TRUE (UiTest::near (UiTest::pixel (off, 240, 10), faintEdge))
        << UiTest::describe (UiTest::pixel (off, 240, 10));

    view.setLoop (0.0, 0.0, false);
    EXPECT_TRUE (UiTest::near (UiTest::pixel (paintAs ("loop-cleared"), 280, 10), OrvimoPalette::track));
}

TEST_F (WaveformPaint, DragSelectionIsShadedWhileDragging)
{
    // No release follows, so the drag is still open when the view is painted. The shading spans x
    // = 50 to 150, and x = 160 lies just outside it.
    press (50);
    dragTo (150);
    const auto image = paintAs ("dragging");
    EXPECT_TRUE (UiTest::near (UiTest::pixel (image, 100, 10), over (OrvimoThemeColours::accent, 64)));
    EXPECT_TRUE (UiTest::near (UiTest::pixel (image, 160, 10), OrvimoPalette::track));
}

TEST_F (WaveformPaint, StatusBoxSitsInTheMiddle)
{
    view.setOverlayText ("RECARGANDO EL AUDIO...");
    const auto image = paintAs ("status");
    // The 360 x 26 box spans x 20 to 380 and y 37 to 63; the text is centred, so x = 30 is bare box.
    const auto waveform = over (OrvimoPalette::textDim, 166);
    // The box is itself translucent and covers the waveform, so the expected colour has three
    // layers: background, dim waveform, box.
    EXPECT_TRUE (UiTest::near (UiTest::pixel (image, 30, 50),
                               waveform.overlaidWith (OrvimoPalette::background.withAlpha ((juce::uint8) 217))))
        << UiTest::describe (UiTest::pixel (image, 30, 50));
    EXPECT_TRUE (UiTest::near (UiTest::pixel (image, 30, 32), waveform)) << "above the box";
}

// Uses no fixture, because a view that never had a track is needed; the theme must therefore be
// applied here.
TEST (ParlexWaveformViewPaint, WithoutATrackTheStatusTextReplacesTheHintInPlainStyle)
{
    OrvimoThemeColours::apply (UiTest::productTheme());
    ParlexWaveformView view;
    view.setSize (1060, 98);
    const auto hint = UiTest::render (view);
    UiTest::savePng (hint, "waveform-empty");

    view.setOverlayText ("ERROR: ARCHIVO NO ENCONTRADO");
    const auto status = UiTest::render (view);
    UiTest::savePng (status, "waveform-empty-with-error");

    // Counts pixels close to the dim text colour. Both texts use that colour, so differing counts
    // show that the wording changed without the test having to read it.
    const auto countText = [] (const juce::Image& image)
    {
        int count = 0;
        for (int y = 0; y < 98; ++y)
            for (int x = 0; x < 1060; ++x)
                count += UiTest::near (UiTest::pixel (image, x, y), OrvimoPalette::textDim, 40) ? 1 : 0;
        return count;
    };
    EXPECT_GT (countText (hint), 0);
    EXPECT_GT (countText (status), 0);
    EXPECT_NE (countText (hint), countText (status));

    // No status box: where the box would start (x = 350) the view stays plain, and nothing is accent.
    EXPECT_TRUE (UiTest::near (UiTest::pixel (status, 352, 40), OrvimoPalette::track));
    // ASSERT ends the test at the first accent pixel; EXPECT could report up to 103,880 failures
    // for one picture.
    for (int y = 0; y < 98; ++y)
        for (int x = 0; x < 1060; ++x)
            ASSERT_FALSE (UiTest::near (UiTest::pixel (status, x, y), OrvimoThemeColours::accent, 30));
}

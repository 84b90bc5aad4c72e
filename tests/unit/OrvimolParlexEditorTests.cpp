#include "core/OrvimolParlexProcessor.h"
#include "core/ParameterIds.h"
#include "support/MixAnalysisCatchUp.h"
#include "support/PinkNoise.h"
#include "support/ShelfAndPresenceEq.h"
#include "support/PlayingTransport.h"
#include "support/TestAudioFiles.h"
#include "support/UiTestSupport.h"
#include "ui/FormatMetric.h"
#include "ui/OrvimoPalette.h"
#include "ui/ParlexMessages.h"
#include "ui/OrvimolParlexEditor.h"
#include "ui/SpectrumPainter.h"

#include <cmath>
#include <functional>
#include <map>
#include <set>

namespace
{
constexpr double rate = 48000.0;
// At 48 kHz a block lasts about 10.7 ms. playMix plays whole blocks only, so this also sets how
// finely a test can choose its playing time.
constexpr int blockSize = 512;

// The test itself occupies the message thread, so posted callbacks and asynchronous clicks are
// delivered only while this runs the loop. The call blocks for the given time even if nothing is
// waiting.
void pumpMessages (int milliseconds = 5)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

/** The component with an ID anywhere inside root (the editor's controls live in its panels),
    as a Control, or nullptr. */
template <typename Control>
Control* findInside (juce::Component& root, const juce::String& id)
{
    for (auto* child : root.getChildren())
    {
        // The ID decides before the type does: a child with the right ID but another class ends
        // the search among its siblings with nullptr, so a caller asking for the wrong Control
        // sees the same result as for a missing one.
        if (child->getComponentID() == id)
            return dynamic_cast<Control*> (child);
        // Control can't be deduced from the arguments, so the recursion names it. The search goes
        // depth first in child order; with a duplicate ID the first one met wins.
        if (auto* found = findInside<Control> (*child, id))
            return found;
    }
    return nullptr;
}

// Throws because a reference can't be null and the ASSERT macros need a void function. GoogleTest
// reports the exception as a failure of the running test. It takes any editor, so that a test can
// also ask a second window for its panel.
ParlexSlotsPanel& slotsPanelOf (juce::Component& editor)
{
    auto* panel = findInside<ParlexSlotsPanel> (editor, "slotsPanel");
    if (panel == nullptr)
        throw std::runtime_error ("no slots panel");
    return *panel;
}

/** A real processor with its editor, both on the message thread of the test, and a folder
    for the test's audio files and the tips' settings. */
class EditorTest : public ::testing::Test
{
protected:
    // The play head and the sample rate are in place before the editor exists, so the editor is
    // built on a processor that is ready to play. The folder passed to it holds the settings,
    // which keeps a test away from the user's own.
    EditorTest()
    {
        processor.setPlayHead (&transport);
        processor.prepareToPlay (rate, blockSize);
        editor = std::make_unique<OrvimolParlexEditor> (processor, files.getFolder());
    }

    ~EditorTest() override
    {
        // The editor refers to the processor and goes first; the play head is detached after that,
        // while the transport it points to is still alive.
        editor.reset();
        processor.setPlayHead (nullptr);
    }

    template <typename Control>
    Control& control (const juce::String& id)
    {
        // Looks the control up anew at each call, so the editor may be resized or change modes in
        // between. A missing or wrongly typed control throws with its ID in the message instead of
        // crashing the test run.
        auto* found = findInside<Control> (*editor, id);
        if (found == nullptr)
            throw std::runtime_error (("no control " + id).toStdString());
        return *found;
    }

    ParlexSlotsPanel& slots() { return slotsPanelOf (*editor); }
    // Numbers run from 1 to 8 here, as in the component IDs, while the processor's slot functions
    // count from 0.
    ParlexSlotButton& slotButton (int number) { return control<ParlexSlotButton> ("slot" + juce::String (number)); }

    // Takes the value in the parameter's own units and normalises it, since the host interface
    // works from 0 to 1. For the slot that means 1 to 8: 5.0f makes the slot with index 4 side B.
    // The ID must exist, as the pointer is used unchecked.
    void set (const juce::String& id, float value)
    {
        auto* parameter = processor.apvts.getParameter (id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }

    // Reads the plain value, not the normalised one, so it can be compared directly with what was
    // passed to set.
    float raw (const juce::String& id) const { return processor.apvts.getRawParameterValue (id)->load(); }

    // A sine with a peak of 0.25, about -12 dBFS, at the session's rate, so no resampling is
    // needed to play it.
    juce::File writeSong (const juce::String& name, double seconds = 2.0) const
    {
        return files.writeSine (name, rate, seconds, 0.25f);
    }

    /** Waits until no slot is loading any more. */
    void waitForLoads()
    {
        const auto anyLoading = [this]
        {
            for (int i = 0; i < 8; ++i)
                if (processor.getSlot (i).isLoading)
                    return true;
            return false;
        };

        // At most 3000 rounds of 5 ms, about 15 seconds, so a load that hangs becomes a failure
        // and not an endless test. A slot not yet marked as loading ends the wait at once.
        for (int attempt = 0; attempt < 3000 && anyLoading(); ++attempt)
            pumpMessages();

        // A fatal assertion leaves only this helper; the test that called it carries on after the
        // failure is recorded.
        ASSERT_FALSE (anyLoading());
    }

    // The slot counts from 0, one less than the value of the slot parameter. A file that can't be
    // read ends the wait too, with the error left in the slot, and several tests pass a missing
    // file for just that.
    void loadAndWait (int slot, const juce::File& file)
    {
        processor.loadReferenceFile (slot, file);
        waitForLoads();
    }

    /** Plays host audio through the processor (the mix meters need a few hundred ms). */
    void playMix (double seconds, float amplitude = 0.1f)
    {
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        const auto omega = juce::MathConstants<double>::twoPi * 1000.0 / rate;

        for (int block = 0; block < (int) (seconds * rate) / blockSize; ++block)
        {
            for (int i = 0; i < blockSize; ++i)
            {
                const auto value = amplitude * (float) std::sin (omega * (double) (block * blockSize + i));
                buffer.setSample (0, i, value);
                buffer.setSample (1, i, value);
            }
            processor.processBlock (buffer, midi);
            EXPECT_TRUE (pace.played (blockSize));
        }

        EXPECT_TRUE (waitForMixAnalysis (processor));
    }

    // These four read what the views were last given, not the processor, so a test has to tick the
    // editor first to see a change. The last two return references into the views: a test that
    // compares frames must copy the old one before the next tick.
    juce::String overlay() { return control<ParlexWaveformView> ("waveform").getOverlayText(); }
    juce::String trackInfo() { return control<juce::Label> ("trackInfo").getText(); }
    const SpectrumViewData& spectrum() { return control<ParlexSpectrumView> ("spectrum").getData(); }
    const MetricsViewData& metrics() { return control<ParlexMetricsView> ("metrics").data; }

    TestAudioFiles files;
    PlayingTransport transport;
    OrvimolParlexProcessor processor;
    MixAnalysisPace pace { processor };
    std::unique_ptr<OrvimolParlexEditor> editor;
};

/** What a user sees as controls: every visible child of the editor and of its panels but the
    tip window and the framework's corner resizer, which float over the others. */
void collectVisibleControls (juce::Component& parent, std::vector<juce::Component*>& controls)
{
    // Panels are only containers and are opened up, while any other child counts as one control
    // with its inner parts left out. Without that split a slider and its own text box would be
    // reported as overlapping.
    for (auto* child : parent.getChildren())
    {
        if (! child->isVisible() || dynamic_cast<juce::TooltipWindow*> (child) != nullptr ||
            dynamic_cast<juce::ResizableCornerComponent*> (child) != nullptr)
            continue;

        if (dynamic_cast<ParlexPanel*> (child) != nullptr)
            collectVisibleControls (*child, controls);
        else
            controls.push_back (child);
    }
}

std::vector<juce::Component*> visibleControls (OrvimolParlexEditor& editor)
{
    std::vector<juce::Component*> controls;
    collectVisibleControls (editor, controls);
    return controls;
}

/** A component's bounds in the window's coordinates. */
juce::Rectangle<int> boundsInWindow (juce::Component& c)
{
    // A control's own bounds are relative to its panel, so two controls in different panels can be
    // compared only after both are moved into the top component's coordinates.
    return c.getTopLevelComponent()->getLocalArea (&c, c.getLocalBounds());
}

juce::String describe (juce::Component& c)
{
    const auto* label = dynamic_cast<juce::Label*> (&c);
    // Labels without an ID are told apart by their text, and anything else by its class name, so a
    // failure message still points to one component.
    const auto name = c.getComponentID().isNotEmpty() ? c.getComponentID()
                      : label != nullptr              ? label->getText()
                                                      : juce::String (typeid (c).name());
    return name + " " + boundsInWindow (c).toString();
}

/** A component painted on its own into an image of its size. */
juce::Image paintAlone (juce::Component& component)
{
    // The software type keeps the pixels in plain memory, which makes reading them one by one
    // cheap, and the image starts out fully transparent.
    juce::Image image (juce::Image::ARGB, component.getWidth(), component.getHeight(), true, juce::SoftwareImageType());
    juce::Graphics g (image);
    // Paints the component directly and past any cached image set on it. That matters to
    // WindowPicture, which calls this from its own painting and would otherwise call itself
    // without end.
    component.paintEntireComponent (g, false);
    return image;
}

int differingPixels (const juce::Image& a, const juce::Image& b)
{
    // Pictures of different sizes can't be compared pixel by pixel, so the whole of the first one
    // counts as different.
    if (a.getBounds() != b.getBounds())
        return a.getWidth() * a.getHeight();

    int differing = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            differing += a.getPixelAt (x, y) != b.getPixelAt (x, y) ? 1 : 0;
    return differing;
}

/** Stands in for the window's picture of one component, kept as the window's repaint
    manager keeps it: what the component painted last, painted again only where it has
    asked to be repainted since. It counts those requests. */
class WindowPicture final : public juce::CachedComponentImage
{
public:
    explicit WindowPicture (juce::Component& c) : owner (c) {}

    /** What the window shows of the component now. */
    const juce::Image& shown()
    {
        // The first call and any call after a resize land here, since the kept picture no longer
        // has the component's size; the whole component is then painted, whatever areas were asked
        // for.
        if (picture.getBounds() != owner.getLocalBounds())
        {
            picture = paintAlone (owner);
        }
        else if (! dirty.isEmpty())
        {
            // Only the requested areas are taken from the fresh painting. A change the component
            // didn't ask to repaint therefore stays old in this picture, and that is the
            // difference the tests look for.
            const auto fresh = paintAlone (owner);
            // Drawing blends over what is there, so the old pixels are erased first; otherwise
            // they would shine through where the new painting is transparent or half transparent.
            for (const auto& area : dirty)
                picture.clear (area);

            juce::Graphics g (picture);
            g.reduceClipRegion (dirty);
            g.drawImageAt (fresh, 0, 0);
        }

        // Runs after a full painting as well, because that already covers whatever was requested
        // up to now.
        dirty.clear();
        return picture;
    }

    // Only ever counts up. A test notes the number before a tick and compares it afterwards.
    int requests = 0;

    void paint (juce::Graphics& g) override { g.drawImageAt (shown(), 0, 0); }
    bool invalidateAll() override { return invalidate (owner.getLocalBounds()); }
    // Called for each repaint request of the component. Returning true lets the request travel on
    // to the parent as usual; false would stop it here.
    bool invalidate (const juce::Rectangle<int>& area) override
    {
        ++requests;
        dirty.add (area);
        return true;
    }
    // Without a picture the sizes differ, so the next call of shown paints everything again.
    void releaseResources() override { picture = {}; }

private:
    juce::Component& owner;
    juce::Image picture;
    juce::RectangleList<int> dirty;
};
} // namespace

//==============================================================================
TEST_F (EditorTest, DefaultSizeGivesThePanelRectanglesOfTheRackLayout)
{
    ASSERT_EQ (editor->getWidth(), 1120);
    ASSERT_EQ (editor->getHeight(), 790);

    const auto areas = editor->getPanelAreas();
    // The ranges are top and bottom in pixels. Each row ends 8 px above the next, for example 72
    // to 80 and 580 to 588, and the listening and output panels share the last row.
    const std::pair<juce::Rectangle<int>, juce::Range<int>> rows[] {
        { areas.header, { 18, 72 } },     { areas.slots, { 80, 142 } },   { areas.transport, { 150, 300 } },
        { areas.analysis, { 308, 580 } }, { areas.listen, { 588, 764 } }, { areas.output, { 588, 764 } },
    };
    for (const auto& [area, expected] : rows)
        EXPECT_EQ (juce::Range<int> (area.getY(), area.getBottom()), expected) << area.toString();

    for (int number = 1; number <= 8; ++number)
        EXPECT_EQ (slotButton (number).getWidth(), 127);

    EXPECT_EQ (control<ParlexWaveformView> ("waveform").getHeight(), 78) << "under the message line";
    EXPECT_EQ (control<juce::Slider> ("trim").getBounds().getWidth(), 110);
    EXPECT_EQ (control<juce::Slider> ("trim").getBounds().getHeight(), 136);
    EXPECT_EQ (control<juce::Slider> ("outputTrim").getBounds().getWidth(), 94);
    // These bounds are relative to the component's parent, not necessarily to the window.
    EXPECT_EQ (control<juce::Component> ("language").getBounds(), juce::Rectangle<int> (530, 770, 60, 17));
}

TEST_F (EditorTest, TextsAndTheirRowsGrowWithAWindowLargerInBothDirectionsUpToALimit)
{
    struct Case
    {
        const char* name;
        int width, height;
        float textScale;
    };
    // The scale is the smaller of the two ratios to the default size, held between 1 and 1.25. For
    // 1366 x 900 these are 1.22 and 1.14, so the height decides: the 15 px font becomes 17.1 px
    // and the 30 px button 34 px. At 1800 x 790 the height ratio is 1, so width alone changes
    // nothing, and the smallest window doesn't shrink its texts.
    const Case cases[] {
        { "the default size", 1120, 790, 1.0f },    { "the smallest size", 960, 720, 1.0f },
        { "only wider", 1800, 790, 1.0f },          { "larger, limited by its height", 1366, 900, 900.0f / 790.0f },
        { "the largest size, at the limit", 1800, 1100, 1.25f },
    };

    for (const auto& c : cases)
    {
        editor->setSize (c.width, c.height);
        const auto& play = control<OrvimoPillButton> ("play");
        EXPECT_NEAR (play.getShownText().font.getHeight(), 15.0f * c.textScale, 0.01f) << c.name;
        EXPECT_EQ (play.getHeight(), juce::roundToInt (30.0f * c.textScale)) << c.name;
        EXPECT_EQ (control<juce::Label> ("alignStatus").getHeight(), juce::roundToInt (18.0f * c.textScale)) << c.name;
    }
}

TEST_F (EditorTest, EveryVisibleControlHasRoomAndNoneOverlapAtAnySize)
{
    const juce::Point<int> sizes[] { { 960, 720 }, { 1024, 768 }, { 1120, 790 }, { 1366, 900 }, { 1800, 1100 } };

    // Both modes are tried because the blind test brings in controls that are hidden otherwise,
    // and these must find room in the smallest window too.
    for (const bool blindTest : { false, true })
    {
        set (ParameterIds::abxMode, blindTest ? 1.0f : 0.0f);
        // The parameter alone doesn't change what is visible; the tick does, so it must come
        // before the controls are collected.
        editor->timerCallback();

        for (const auto size : sizes)
        {
            editor->setSize (size.x, size.y);
            const auto controls = visibleControls (*editor);
            const auto context = juce::String (size.x) + " x " + juce::String (size.y) + (blindTest ? " ABX" : "");

            for (auto* c : controls)
            {
                EXPECT_FALSE (c->getBounds().isEmpty()) << context << ": " << describe (*c);
                EXPECT_TRUE (editor->getLocalBounds().contains (boundsInWindow (*c))) << context << ": " << describe (*c);
            }

            // Starting at i + 1 compares each pair once and never a control with itself.
            // Rectangles that only share an edge don't intersect, so neighbours may touch.
            for (size_t i = 0; i < controls.size(); ++i)
                for (size_t j = i + 1; j < controls.size(); ++j)
                    EXPECT_FALSE (boundsInWindow (*controls[i]).intersects (boundsInWindow (*controls[j])))
                        << context << ": " << describe (*controls[i]) << " overlaps " << describe (*controls[j]);
        }
    }

    editor->setSize (960, 720);
    // At the default size this row is 272 px high, from 308 to 580. The smallest window is 70 px
    // lower, but the row gives up only 50 of them, and the waveform the other 20.
    EXPECT_EQ (editor->getPanelAreas().analysis.getHeight(), 222) << "the waveform gave 20 px to the metrics";
}

namespace
{
/** A text the editor shows, in the coordinates of the component that draws it, and that
    component's name for the report. */
struct TextOnScreen
{
    juce::String owner;
    // Local bounds, so they start at 0, 0 like the area in shown; the two can be compared without
    // conversion.
    juce::Rectangle<float> ownerBounds;
    ShownText shown;
};

// Walks the visible components below c and picks up their texts, asking the kinds that draw their
// own for what they show. Unlike collectVisibleControls it goes into every child, so labels inside
// other controls are found as well.
void collectShownTexts (juce::Component& c, std::vector<TextOnScreen>& texts)
{
    if (! c.isVisible() || dynamic_cast<juce::TooltipWindow*> (&c) != nullptr)
        return;

    const auto add = [&] (const ShownText& shown)
    {
        if (shown.text.isNotEmpty())
            texts.push_back ({ describe (c), c.getLocalBounds().toFloat(), shown });
    };

    if (auto* label = dynamic_cast<juce::Label*> (&c))
    {
        const auto font = label->getLookAndFeel().getLabelFont (*label);
        const auto area = label->getBorderSize().subtractedFrom (label->getLocalBounds()).toFloat();
        // A label says nothing of its line limit, so the limit is the number of whole font heights
        // its text area holds, and at least one: a 40 px area with a 15 px font allows two lines.
        add ({ label->getText(), font, area, juce::jmax (1, (int) (area.getHeight() / font.getHeight())) });
    }
    else if (auto* pill = dynamic_cast<OrvimoPillButton*> (&c))
        add (pill->getShownText());
    else if (auto* slot = dynamic_cast<ParlexSlotButton*> (&c))
        add (slot->getShownStatus());
    else if (auto* metrics = dynamic_cast<ParlexMetricsView*> (&c))
        for (const auto& text : metrics->getShownTexts())
            add (text);
    else if (auto* selector = dynamic_cast<OrvimoLedStackSelector*> (&c))
        for (int i = 0; i < selector->getItems().size(); ++i)
            add (selector->getItemText (i));

    for (auto* child : c.getChildren())
        collectShownTexts (*child, texts);
}

/** Why a text would be cut, squeezed or drawn outside its component, or empty when it fits:
    laid out with its font, word-wrapped at its box's width, it must take no more lines and no
    more height than its box allows. */
juce::String whyItDoesNotFit (const TextOnScreen& t)
{
    // Returns the reason as text and not a bool, so that the failure can print sizes and line
    // counts. The checks leave half a pixel of tolerance for rounding.
    const auto& [text, font, area, maxLines] = t.shown;

    if (! t.ownerBounds.expanded (0.5f).contains (area))
        return "its box " + area.toString() + " lies outside " + t.ownerBounds.toString();

    juce::GlyphArrangement glyphs;
    glyphs.addJustifiedText (font, text, 0.0f, font.getAscent(), area.getWidth(), juce::Justification::left);

    // Glyphs of one line share a baseline, so the number of different baselines is the number of
    // lines after wrapping. Rounding to whole pixels keeps tiny differences from counting as a
    // line.
    std::set<int> baselines;
    auto right = 0.0f;
    for (const auto& glyph : glyphs)
    {
        baselines.insert (juce::roundToInt (glyph.getBaselineY()));
        right = juce::jmax (right, glyph.getRight());
    }

    const auto lines = (int) baselines.size();
    // Any one of three things fails the text: more lines than allowed, a glyph past the right
    // edge, or lines that together are higher than the box. Two lines of a 15 px font need 30 px,
    // so a box of 28 px is too low even where two lines are allowed.
    if (lines > maxLines || right > area.getWidth() + 0.5f || (float) lines * font.getHeight() > area.getHeight() + 0.5f)
        return juce::String (lines) + " line(s) of up to " + juce::String (right, 1) + " px at " +
               juce::String (font.getHeight(), 1) + " px in " + area.toString() + " (at most " +
               juce::String (maxLines) + ")";

    return {};
}
} // namespace

TEST_F (EditorTest, EveryDisplayPaintsItsBoundsOpaqueButForItsRoundedCorners)
{
    // The window leaves its background out under a display's bounds but for its corners and
    // outermost pixels, which only holds while the display covers the rest itself.
    loadAndWait (0, writeSong ("Display Check.wav", 4.0));
    set (ParameterIds::refActive, 1.0f);
    playMix (1.0);
    editor->timerCallback();

    // Rounded up, so that a pixel only partly inside the rounded corner is left out of the check.
    const auto corner = (int) std::ceil (OrvimoPalette::displayCornerRadius);
    int displays = 0;

    for (const auto& [width, height] : { std::pair { 960, 720 }, std::pair { 1800, 1100 } })
    {
        editor->setSize (width, height);

        for (auto* child : editor->getChildren())
        {
            const auto* panel = dynamic_cast<const ParlexPanel*> (child);
            if (panel == nullptr)
                continue;

            for (const auto* display : panel->getDisplays())
            {
                ++displays;
                const auto bounds = display->getLocalBounds();
                ASSERT_FALSE (bounds.isEmpty()) << display->getComponentID();
                // Starts transparent, so a spot the display leaves unpainted keeps an alpha below
                // 255 and is counted.
                juce::Image image (juce::Image::ARGB, bounds.getWidth(), bounds.getHeight(), true);
                {
                    // The inner block ends the drawing before the pixels are read.
                    juce::Graphics g (image);
                    // The panel hands out its displays as const, but painting isn't a const
                    // operation.
                    const_cast<juce::Component*> (display)->paintEntireComponent (g, false);
                }

                // Two overlapping rectangles make a cross: one leaves out the corner width at the
                // sides and a pixel at top and bottom, the other the reverse. Together they miss
                // only the corner squares and the outermost ring. The list keeps its rectangles
                // from overlapping, so no pixel is counted twice.
                juce::RectangleList<int> covered (bounds.reduced (corner, 1));
                covered.add (bounds.reduced (1, corner));
                int seeThrough = 0;

                for (const auto& area : covered)
                    for (int y = area.getY(); y < area.getBottom(); ++y)
                        for (int x = area.getX(); x < area.getRight(); ++x)
                            seeThrough += image.getPixelAt (x, y).getAlpha() < 255 ? 1 : 0;

                EXPECT_EQ (seeThrough, 0) << display->getComponentID() << " at " << width << " x " << height;
            }
        }
    }

    // Guards the loops above: had no panel been found or a display not been listed, they would
    // have passed without checking anything.
    EXPECT_EQ (displays, 2 * 4) << "the spectrum, the metrics, the waveform and the output arc, at each size";
}

TEST_F (EditorTest, ATickRepaintsADisplayWheneverWhatItShowsChangedAndOnlyThen)
{
    // Each display repaints itself only when its figures changed. One that missed a change
    // would go on showing the old figures; one that repaints regardless costs every tick.
    std::vector<std::pair<juce::Component*, WindowPicture*>> pictures;
    for (const auto* id : { "metrics", "spectrum", "waveform", "outputArc", "outputLadder" })
    {
        auto& display = control<juce::Component> (id);
        // The component takes ownership of the picture with the next call and deletes it with
        // itself; the vector keeps plain pointers that stay valid while the editor lives.
        auto* picture = new WindowPicture (display);
        display.setCachedComponentImage (picture);
        pictures.emplace_back (&display, picture);
    }

    // Compares the picture kept from the repaint requests with a full new painting. Calling shown
    // also brings the picture up to date, so a difference found at one step can't come from an
    // earlier one.
    const auto tickAndCompare = [&] (const char* step)
    {
        editor->timerCallback();
        for (auto& [display, picture] : pictures)
            EXPECT_EQ (differingPixels (picture->shown(), paintAlone (*display)), 0)
                << display->getComponentID() << " still shows what it showed before " << step;
    };

    tickAndCompare ("the first tick");
    playMix (0.6);
    tickAndCompare ("a mix played");
    // A song at another rate than the session's, as most references are.
    loadAndWait (0, files.writeSine ("Picture Check.wav", 44100.0, 4.0, 0.25f));
    set (ParameterIds::refActive, 1.0f);
    playMix (0.6);
    tickAndCompare ("the reference was heard");
    playMix (0.2, 0.5f);
    tickAndCompare ("the mix grew louder");
    editor->setSize (1400, 950);
    tickAndCompare ("the window grew");

    // The host stopped and silence since: the meters come down once and then stay put.
    transport.playing = false;
    // Runs for 3.5 s of silence, and the two ticks after it let the displays take up the last
    // figures before the requests are counted.
    playMix (3.5, 0.0f);
    editor->timerCallback();
    editor->timerCallback();
    // The tick is inside the loop, so each display is measured over a tick of its own, and five
    // idle ticks pass in all.
    for (auto& [display, picture] : pictures)
    {
        const auto before = picture->requests;
        editor->timerCallback();
        EXPECT_EQ (picture->requests, before) << display->getComponentID() << " repainted with nothing new to show";
    }

    // A setting changed with the host stopped reaches the window all the same.
    const std::vector<std::pair<const char*, std::function<void()>>> settings {
        { "the reference was trimmed", [&] { set (ParameterIds::trim, -3.0f); } },
        { "the loudness match was switched off", [&] { set (ParameterIds::matchMode, 1.0f); } },
        { "a streaming service was previewed", [&] { set (ParameterIds::platform, 2.0f); } },
        { "the mix was heard", [&] { set (ParameterIds::refActive, 0.0f); } },
        { "the spectrum showed the difference", [&] { control<juce::Button> ("difference").triggerClick(); } },
    };
    for (const auto& [step, change] : settings)
    {
        change();
        // Four blocks of silence, enough for the processor to run with the new setting before the
        // tick reads it.
        playMix (0.05, 0.0f);
        tickAndCompare (step);
    }

    transport.playing = true;
    playMix (0.6);
    tickAndCompare ("the host started again");
}

TEST_F (EditorTest, EveryTextFitsItsBoxFromTheSmallestToTheLargestWindow)
{
    // File names are the user's and may be cut like any long name; these are short.
    loadAndWait (0, writeSong ("Ref One.wav"));
    loadAndWait (1, files.getFolder().getChildFile ("Gone.wav"));
    processor.loadReferenceFile (2, writeSong ("Three.wav"));
    set (ParameterIds::refActive, 1.0f);
    playMix (1.0);
    editor->tell (juce::String::fromUTF8 ("Cargá una referencia (de al menos unos segundos) en el slot B."));

    const juce::Point<int> sizes[] { { 960, 720 }, { 1040, 760 }, { 1120, 790 }, { 1366, 900 }, { 1800, 1100 } };
    juce::String toneLine;
    const auto check = [&] (const juce::String& state)
    {
        for (const auto size : sizes)
        {
            editor->setSize (size.x, size.y);
            editor->timerCallback();
            EXPECT_TRUE (control<juce::Label> ("alignStatus").getText().isNotEmpty()) << "a long message is on the line";
            control<ParlexMetricsView> ("metrics").data.peakLimited = true;
            if (toneLine.isNotEmpty())
                control<ParlexMetricsView> ("metrics").data.toneLine = toneLine;
            control<juce::Label> ("trackInfo").setText ("> 12:34 / 15:00  (recortado a 15 min)",
                                                         juce::dontSendNotification);

            std::vector<TextOnScreen> texts;
            for (auto* child : editor->getChildren())
                collectShownTexts (*child, texts);
            EXPECT_GT (texts.size(), 40u);

            for (const auto& text : texts)
                if (const auto why = whyItDoesNotFit (text); why.isNotEmpty())
                    ADD_FAILURE() << size.x << " x " << size.y << ", " << state << ": \"" << text.shown.text
                                  << "\" in " << text.owner << ": " << why;
        }
    };

    check ("listening");
    set (ParameterIds::abxMode, 1.0f);
    check ("blind test before an answer");
    for (int answer = 0; answer < 3; ++answer)
        processor.answerAbx (true);
    check ("blind test asking for more answers");
    for (int answer = 0; answer < 9; ++answer)
        processor.answerAbx (processor.getAbxSession().isXB());
    check ("blind test with a verdict");

    set (ParameterIds::abxMode, 0.0f);
    set (ParameterIds::platform, 5.0f);
    check ("the streaming preview with the longest name");

    set (ParameterIds::platform, 0.0f);
    set (ParameterIds::nullListen, 1.0f);
    processor.lockSlotToTimeline (0, -12.345, true, -1.0e-4);
    VersionLock::Outcome found;
    found.result.kind = VersionOffset::Result::Kind::found;
    found.result.correlation = 1.0;
    found.result.inverted = true;
    found.offsetSeconds = -12.345;
    found.drift = -1.0e-4;
    found.applied = true;
    editor->tell (ParlexMessages::timelineLock (found));
    check ("a locked version heard as a null");
    UiTest::savePng (UiTest::render (*editor), "editor-null-drifting-version");

    set (ParameterIds::nullListen, 0.0f);
    set (ParameterIds::tonalMatch, 1.0f);
    set (ParameterIds::tonalTarget, 1.0f);
    toneLine = juce::String::fromUTF8 ("TONO REFS (8): +12.0 dB desde 12.5 kHz \xc2\xb7 -12.0 dB hasta 31.5 Hz \xc2\xb7 "
                                       "+12.0 dB en 3.15 kHz");
    check ("the tonal match saying its three longest moves");
}

TEST_F (EditorTest, TheTonalMatchDrawsItsCurveOverTheDifferenceAndSaysItsLargestMovesInWords)
{
    // Pink noise as the mix against the same noise through a low shelf and a presence cut.
    const auto mix = PinkNoise::stereo ((int) (6.0 * rate), 5);
    const auto reference = ShelfAndPresenceEq (rate).applyTo (mix);
    loadAndWait (0, files.writeWav ("Bright Master.wav", rate, 2, reference.getNumSamples(),
                                    [&] (int c, juce::int64 i) { return reference.getSample (c, (int) i); }));
    loadAndWait (1, files.writeWav ("Second Master.wav", rate, 2, mix.getNumSamples(),
                                    [&] (int c, juce::int64 i) { return 0.5f * mix.getSample (c, (int) i); }));

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    MixAnalysisPace keepingPace (processor);
    for (int start = 0; start + blockSize <= mix.getNumSamples(); start += blockSize)
    {
        for (int c = 0; c < 2; ++c)
            buffer.copyFrom (c, 0, mix, c, start, blockSize);
        processor.processBlock (buffer, midi);
        ASSERT_TRUE (keepingPace.played (blockSize));
    }
    ASSERT_TRUE (waitForMixAnalysis (processor));

    // Only shown beside the difference it would take away, until it is heard.
    control<OrvimoPillButton> ("difference").onClick();
    processor.updateTonalMatch();
    editor->timerCallback();
    EXPECT_TRUE (spectrum().hasMatchCurve);
    EXPECT_FALSE (spectrum().matchCurveHeard);
    EXPECT_TRUE (metrics().toneLine.startsWith ("TONO B: ")) << metrics().toneLine;
    EXPECT_TRUE (metrics().toneLine.contains ("en 3.15 kHz")) << metrics().toneLine;

    control<OrvimoPillButton> ("tonalMatch").setToggleState (true, juce::sendNotificationSync);
    editor->timerCallback();
    EXPECT_EQ (processor.apvts.getRawParameterValue (ParameterIds::tonalMatch)->load(), 1.0f);
    EXPECT_TRUE (spectrum().matchCurveHeard);
    EXPECT_EQ (spectrum().matchCurveLabel, "CURVA DE TONO 100 %");

    for (const auto& [width, height] : { std::pair { 960, 720 }, std::pair { 1800, 1100 } })
    {
        editor->setSize (width, height);
        editor->timerCallback();
        UiTest::savePng (UiTest::render (*editor), "editor-tonal-match-" + juce::String (width) + "x" + juce::String (height));
    }

    // Half the amount halves the curve; the average of both references shades their spread.
    control<juce::Slider> ("tonalAmount").setValue (50.0, juce::sendNotificationSync);
    control<OrvimoPillButton> ("tonalTarget").setToggleState (true, juce::sendNotificationSync);
    processor.updateTonalMatch();
    editor->timerCallback();
    EXPECT_EQ (spectrum().matchCurveLabel, "CURVA DE TONO 50 %");
    EXPECT_TRUE (metrics().toneLine.startsWith ("TONO REFS (2): ")) << metrics().toneLine;
    ASSERT_TRUE (spectrum().hasMatchSpread);
    EXPECT_NEAR (spectrum().matchCurveDb[21], 0.5f * processor.getTonalMatchCurve().gainsDb[21], 1.0e-4f);
    EXPECT_LT (spectrum().matchSpreadLowDb[21], spectrum().matchCurveDb[21]);
    EXPECT_GT (spectrum().matchSpreadHighDb[21], spectrum().matchCurveDb[21]);
    UiTest::savePng (UiTest::render (*editor), "editor-tonal-match-all-references");
}

TEST_F (EditorTest, TheMatchLineWaitsForTheMixThenGivesTheGainThatMatchesAndWhereThePeakCapHoldsB)
{
    // A master at +3.5 dBTP against a mix that needs it only 1.9 dB down: the cap plays it at -3.5 dB.
    loadAndWait (0, files.writeWav ("Hot Master.wav", rate, 2, (juce::int64) (4.0 * rate),
                                    [] (int, juce::int64 i)
                                    { return 1.5f * (float) std::sin (juce::MathConstants<double>::twoPi * 1000.0 * (double) i / rate); },
                                    32));
    set (ParameterIds::refActive, 1.0f);
    editor->timerCallback();
    EXPECT_EQ (ParlexMetricsView::matchLineFor (metrics()), "REF: ESPERANDO LA MEZCLA PARA IGUALAR VOLUMEN")
        << "no figure before a mix was heard";
    EXPECT_FALSE (metrics().peakLimited);

    playMix (2.0, 1.2f);
    editor->timerCallback();
    EXPECT_EQ (ParlexMetricsView::matchLineFor (metrics()), "REF -1.9 dB PARA IGUALAR VOLUMEN");
    EXPECT_TRUE (metrics().peakLimited);
    EXPECT_EQ (ParlexMetricsView::peakLimitText (metrics()), "LIMITADO A -3.5 dB POR PICO (TOPE 0 dBTP)");
    EXPECT_NEAR (processor.getPlaybackReadings().gainDbB, -3.52f, 0.02f) << "what B plays at";

    for (const auto& [width, height] : { std::pair { 960, 720 }, std::pair { 1800, 1100 } })
    {
        editor->setSize (width, height);
        editor->timerCallback();
        std::vector<TextOnScreen> texts;
        collectShownTexts (control<ParlexMetricsView> ("metrics"), texts);
        for (const auto& text : texts)
            if (const auto why = whyItDoesNotFit (text); why.isNotEmpty())
                ADD_FAILURE() << width << " x " << height << ": \"" << text.shown.text << "\": " << why;
        UiTest::savePng (UiTest::render (*editor), "editor-match-held-by-the-peak-cap-" + juce::String (width) + "x"
                                                       + juce::String (height));
    }
}

TEST_F (EditorTest, TheFirstTimeTheHostPlaysBTheMessageLineSaysHostSyncFollowsPlayAndStopNotPosition)
{
    loadAndWait (0, writeSong ("Ref.wav", 4.0));
    set (ParameterIds::refActive, 1.0f);
    transport.playing = false;
    playMix (0.2);
    editor->timerCallback();
    EXPECT_TRUE (control<juce::Label> ("alignStatus").getText().isEmpty()) << "nothing before B plays";

    transport.playing = true;
    playMix (0.2);
    editor->timerCallback();
    EXPECT_EQ (control<juce::Label> ("alignStatus").getText(), ParlexMessages::hostSyncFollowsPlayAndStop());

    editor->tell ("Otra cosa");
    transport.playing = false;
    playMix (0.1);
    transport.playing = true;
    playMix (0.2);
    editor->timerCallback();
    EXPECT_EQ (control<juce::Label> ("alignStatus").getText(), "Otra cosa") << "said once";
}

TEST_F (EditorTest, NullListeningShowsTheResidualAndALockedSlotItsOffset)
{
    loadAndWait (0, writeSong ("Bounce.wav", 4.0));
    auto& nullButton = control<OrvimoPillButton> ("nullListen");
    editor->timerCallback();
    EXPECT_FALSE (nullButton.isEnabled()) << "a song not locked cannot null";

    // 1.5 s at 48 kHz are the 72000.00 samples expected in the metrics line, and the slot itself
    // shows the same offset as +1.500 s.
    processor.lockSlotToTimeline (0, 1.5);
    editor->timerCallback();
    ASSERT_TRUE (nullButton.isEnabled());
    // The notification is what passes the click on to the parameter; setting the state silently
    // would leave the parameter at 0.
    nullButton.setToggleState (true, juce::sendNotificationSync);
    EXPECT_EQ (raw (ParameterIds::nullListen), 1.0f);

    playMix (1.0, 0.2f);
    editor->timerCallback();
    const auto line = ParlexMetricsView::matchLineFor (metrics());
    // The two checks belong together: one minus sign starts a negative depth, two are the dashes
    // shown when there is no figure yet.
    EXPECT_TRUE (line.startsWith ("NULO A-B: -")) << line;
    EXPECT_FALSE (line.startsWith ("NULO A-B: --")) << line << ": the depth is measured once the mix plays";
    EXPECT_TRUE (line.endsWith (juce::String::fromUTF8 ("\ndesfase 72000.00 muestras \xc2\xb7 deriva 0.00 ppm")))
        << line << ": the offset in samples and the drift, on a line of their own";
    EXPECT_EQ (control<ParlexSlotButton> ("slot1").getStatusText(), "Bounce.wav\nFIJO +1.500 s");
    UiTest::savePng (UiTest::render (*editor), "editor-versions");

    // Unlocked while the null is on: the button stays, to turn it off, and the line says why
    // what is heard does not cancel.
    processor.unlockSlotFromTimeline (0);
    playMix (0.1, 0.2f);
    editor->timerCallback();
    EXPECT_EQ (control<ParlexSlotButton> ("slot1").getStatusText(), "Bounce.wav");
    EXPECT_TRUE (nullButton.isEnabled());
    EXPECT_EQ (control<juce::Label> ("alignStatus").getText(), ParlexMessages::nullNeedsLock());
}

TEST_F (EditorTest, TheCodecBoxWaitsForAServiceAndTheMetricsWarnOfADecodePastFullScaleWithItsTrim)
{
    loadAndWait (0, writeSong ("Ref.wav", 6.0));
    auto& codecBox = control<juce::ComboBox> ("codecPreview");
    editor->timerCallback();
    EXPECT_EQ (codecBox.getText(), juce::String::fromUTF8 ("SIN CÓDEC"));
    EXPECT_FALSE (codecBox.isEnabled()) << "no service, no codec";

    control<juce::ComboBox> ("platform").setSelectedId (3, juce::sendNotificationSync);
    editor->timerCallback();
    ASSERT_TRUE (codecBox.isEnabled());
    codecBox.setSelectedId (2, juce::sendNotificationSync);
    EXPECT_EQ (raw (ParameterIds::codecPreview), 1.0f);

    for (int wait = 0; wait < 400 && processor.getHeardCodec().isLossless(); ++wait)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);

    // A mix above full scale, as a master that clips its decode.
    for (int piece = 0; piece < 8; ++piece)
    {
        playMix (0.25, 1.1f);

        for (int wait = 0; wait < 2000 && ! processor.hasCodecCaughtUp(); ++wait)
            juce::Thread::sleep (1);
    }
    editor->timerCallback();

    const auto lines = juce::StringArray::fromLines (ParlexMetricsView::matchLineFor (metrics()));
    ASSERT_EQ (lines.size(), 4) << lines.joinIntoString ("|");
    EXPECT_EQ (lines[0], juce::String::fromUTF8 ("APPLE MUSIC \xc2\xb7 OBJETIVO -16 LUFS \xc2\xb7 AAC 256"));
    // The sine at +0.8 dBFS decodes above it; the trim brings that to -1 dBTP. The reference,
    // 12 dB down, decodes where it is and is not warned of.
    EXPECT_TRUE (lines[3].startsWith (juce::String::fromUTF8 ("MÁX. TRAS EL CÓDEC: MEZCLA +1."))) << lines[3];
    EXPECT_TRUE (lines[3].endsWith (juce::String::fromUTF8 ("\xc2\xb7 REF -11.8 dBTP"))) << lines[3];
    const auto warning = ParlexMetricsView::codecWarningFor (metrics());
    EXPECT_TRUE (warning.startsWith (juce::String::fromUTF8 ("\xc2\xa1SATURA! RECORTE MEZCLA -2."))) << warning;
    EXPECT_FALSE (warning.contains ("REF")) << warning;

    // With what the codec takes away heard, from the smallest window to the largest: every
    // line wrapped as it is drawn has its room, and the red warning comes under the rest.
    codecBox.setSelectedId (3, juce::sendNotificationSync);
    editor->timerCallback();
    ASSERT_TRUE (juce::StringArray::fromLines (ParlexMetricsView::matchLineFor (metrics()))[0].endsWith ("AAC 256 ARTEFACTOS"));

    for (const auto& size : { juce::Point<int> (OrvimolParlexEditor::minWidth, OrvimolParlexEditor::minHeight),
                              juce::Point<int> (1040, 760), juce::Point<int> (1120, 790),
                              juce::Point<int> (OrvimolParlexEditor::maxWidth, OrvimolParlexEditor::maxHeight) })
    {
        const auto at = juce::String (size.x) + " x " + juce::String (size.y);
        editor->setSize (size.x, size.y);
        auto& view = control<ParlexMetricsView> ("metrics");
        const auto texts = view.getShownTexts();
        ASSERT_GE (texts.size(), 2u) << at;
        EXPECT_EQ (texts[texts.size() - 2].text, ParlexMetricsView::matchLineFor (metrics())) << at;
        EXPECT_EQ (texts.back().text, warning) << at << ": the warning is drawn last, under the match line";

        for (const auto& shown : texts)
        {
            const auto wrapped = ParlexMetricsView::matchLineCount (shown.text, shown.font, shown.area.getWidth());
            EXPECT_LE (wrapped, shown.maxLines) << shown.text << " at " << at;
            EXPECT_LE ((float) wrapped * shown.font.getHeight(), shown.area.getHeight() + 0.5f) << shown.text << " at " << at;
            EXPECT_LE (shown.area.getBottom(), (float) view.getHeight()) << shown.text << " at " << at;
        }

        const auto& table = texts[texts.size() - 3];
        const auto& matchLine = texts[texts.size() - 2];
        EXPECT_GE (matchLine.area.getY(), table.area.getBottom() - 0.5f) << at;
        EXPECT_GE (texts.back().area.getY(), matchLine.area.getBottom() - 0.5f) << at << ": the warning runs into the match line";
        UiTest::savePng (UiTest::render (*editor), "editor-codec-artefacts-" + juce::String (size.x) + "x" + juce::String (size.y));
    }

    // The codec's peaks are the largest so far: RESET PROMEDIO starts them again with the
    // average. The mix turns quiet first, so that the codec's latency has played out the loud one.
    const auto playQuietly = [this]
    {
        for (int piece = 0; piece < 4; ++piece)
        {
            playMix (0.25, 0.1f);

            for (int wait = 0; wait < 2000 && ! processor.hasCodecCaughtUp(); ++wait)
                juce::Thread::sleep (1);
        }
        editor->timerCallback();
    };
    playQuietly();
    EXPECT_TRUE (ParlexMetricsView::codecWarningFor (metrics()).isNotEmpty()) << "the loud mix is still the largest";
    control<OrvimoPillButton> ("resetAverage").triggerClick();
    pumpMessages (20);
    playQuietly();
    const auto afterReset = juce::StringArray::fromLines (ParlexMetricsView::matchLineFor (metrics()))[3];
    const auto mixPeakAfterReset = afterReset.fromFirstOccurrenceOf ("MEZCLA ", false, false).upToFirstOccurrenceOf (" ", false, false);
    EXPECT_TRUE (mixPeakAfterReset.containsAnyOf ("0123456789")) << afterReset;
    EXPECT_LT (mixPeakAfterReset.getFloatValue(), -3.0f) << afterReset << ": the +1.2 dBTP before the reset is gone";
    EXPECT_TRUE (ParlexMetricsView::codecWarningFor (metrics()).isEmpty()) << "a quiet mix after the reset does not clip";
}

TEST_F (EditorTest, TheStreamingPreviewBoxFollowsTheParameterAndTheMetricsSayEachSidesGain)
{
    loadAndWait (0, writeSong ("Ref.wav", 4.0));
    auto& box = control<juce::ComboBox> ("platform");
    editor->timerCallback();
    EXPECT_EQ (box.getText(), "Sin streaming");
    EXPECT_EQ (ParlexMetricsView::matchLineFor (metrics()), "REF: ESPERANDO LA MEZCLA PARA IGUALAR VOLUMEN")
        << "the match line as before, with no mix heard yet";

    box.setSelectedId (2, juce::sendNotificationSync);
    EXPECT_EQ (raw (ParameterIds::platform), 1.0f);

    playMix (1.5);
    editor->timerCallback();
    // The service and its target, then each side's gain and the loudness it ends at. The
    // mix, quieter than the target, is raised only once its loudness so far has settled.
    auto lines = juce::StringArray::fromLines (ParlexMetricsView::matchLineFor (metrics()));
    ASSERT_EQ (lines.size(), 3) << lines.joinIntoString ("|");
    EXPECT_EQ (lines[0], juce::String::fromUTF8 ("SPOTIFY \xc2\xb7 OBJETIVO -14 LUFS"));
    EXPECT_EQ (lines[1], "MEZCLA 0.0 dB: APRENDIENDO SU SONORIDAD");
    UiTest::savePng (UiTest::render (*editor), "editor-streaming-preview-learning");

    playMix (3.5);
    editor->timerCallback();
    lines = juce::StringArray::fromLines (ParlexMetricsView::matchLineFor (metrics()));
    const auto& readings = processor.getPlaybackReadings();
    EXPECT_GT (readings.gainDbMix, 0.0f);
    EXPECT_TRUE (lines[1].startsWith ("MEZCLA " + formatMetric (readings.gainDbMix, 1, true) + juce::String::fromUTF8 (" dB \xc2\xbb ")))
        << lines[1];
    EXPECT_TRUE (lines[1].endsWith (" LUFS")) << lines[1];
    EXPECT_TRUE (lines[2].startsWith ("REF " + formatMetric (readings.gainDbB, 1, true) + " dB")) << lines[2];

    EXPECT_EQ (spectrum().refLabel, "B: Ref  (Spotify)") << "the reference plays at the service's level, not matched";

    set (ParameterIds::platform, 6.0f);
    editor->timerCallback();
    EXPECT_EQ (box.getText(), "Deezer") << "the host moves the box";
}

TEST_F (EditorTest, ListeningPanelSplitsItsFirstRowInThreeOnlyInTheBlindTest)
{
    const std::vector<juce::String> blindTestOnly { "listenX", "answerA", "answerB", "abxReset", "abxResult" };
    auto& a = control<OrvimoPillButton> ("listenA");
    auto& b = control<OrvimoPillButton> ("listenB");
    const auto rowWidth = editor->getPanelAreas().listen.reduced (10).getWidth();

    editor->timerCallback();
    for (const auto& id : blindTestOnly)
        EXPECT_FALSE (control<juce::Component> (id).isVisible()) << id;
    // Gaps are 8 px: two buttons share the row less one gap, three share it less two. A row of 400
    // px would give 196 px or 128 px each.
    EXPECT_EQ (a.getWidth(), (rowWidth - 8) / 2);
    // Measured from the left edge of A, so the buttons together must still fill the row exactly,
    // with no pixels lost in the division.
    EXPECT_EQ (b.getRight(), a.getX() + rowWidth);

    set (ParameterIds::abxMode, 1.0f);
    editor->timerCallback();
    for (const auto& id : blindTestOnly)
        EXPECT_TRUE (control<juce::Component> (id).isVisible()) << id;
    EXPECT_EQ (a.getWidth(), (rowWidth - 16) / 3);
    EXPECT_EQ (control<juce::Component> ("listenX").getRight(), a.getX() + rowWidth);

    set (ParameterIds::abxMode, 0.0f);
    editor->timerCallback();
    EXPECT_FALSE (control<juce::Component> ("listenX").isVisible());
    EXPECT_EQ (a.getWidth(), (rowWidth - 8) / 2);
}

//==============================================================================
TEST_F (EditorTest, FreshEditorShowsEmptySlotsAndTheSpectrumHint)
{
    editor->timerCallback();

    for (int number = 1; number <= 8; ++number)
    {
        EXPECT_EQ (slotButton (number).getStatusText(), "vacio - click para cargar");
        // The slot parameter starts at 1, so the first slot is side B even though it is empty.
        EXPECT_EQ (slotButton (number).isSelected, number == 1);
    }

    auto& sourceBox = control<juce::ComboBox> ("sourceA");
    EXPECT_EQ (sourceBox.getNumItems(), 1) << "only the mix can play";
    EXPECT_EQ (sourceBox.getText(), "Mezcla del DAW");

    EXPECT_TRUE (trackInfo().isEmpty());
    EXPECT_TRUE (overlay().isEmpty());
    EXPECT_FALSE (spectrum().hasMix);
    EXPECT_FALSE (spectrum().hasRef);
    EXPECT_EQ (SpectrumPainter::centredMessage (spectrum(), false),
               "REPRODUCI LA MEZCLA Y/O CARGA UNA REFERENCIA PARA VER EL ESPECTRO PROMEDIO");
    EXPECT_EQ (metrics().mixTitle, "MIX");
    EXPECT_EQ (metrics().refTitle, "REF");
}

TEST_F (EditorTest, BSlotShowsLoadingThenItsSongThenAFailure)
{
    const auto song = writeSong ("Bright Master.wav", 2.0);
    processor.loadReferenceFile (0, song);
    // Ticks without waiting, to catch the state between the start of the load and its end.
    editor->timerCallback();
    EXPECT_EQ (overlay(), "CARGANDO Y ANALIZANDO...");
    EXPECT_TRUE (slotButton (1).isLoading);

    waitForLoads();
    editor->timerCallback();
    EXPECT_EQ (overlay(), "");
    EXPECT_EQ (slotButton (1).getStatusText(), "Bright Master.wav");
    // Two spaces stand in the place of the playing mark, so the times don't shift when playback
    // starts.
    EXPECT_EQ (trackInfo(), "  0:00 / 0:02");
    // 1.1 s come to 103 whole blocks, a little under 1.1 s, and show as 0:01.
    playMix (1.1);
    editor->timerCallback();
    EXPECT_EQ (trackInfo(), "> 0:01 / 0:02") << "the host plays, so the reference runs";
    // Item 0 is the mix, and the song is listed with its slot number but without its extension.
    EXPECT_EQ (control<juce::ComboBox> ("sourceA").getItemText (1), "1: Bright Master");
    EXPECT_TRUE (spectrum().hasRef);
    EXPECT_EQ (spectrum().refLabel, "B: Bright Master  (volumen igualado)");
    // Value 1 switches the matching off, value 0 switches it on.
    set (ParameterIds::matchMode, 1.0f);
    editor->timerCallback();
    EXPECT_EQ (spectrum().refLabel, "B: Bright Master") << "nothing is matched with the match off";
    set (ParameterIds::matchMode, 0.0f);
    editor->timerCallback();
    EXPECT_TRUE (metrics().hasRef);
    EXPECT_NEAR (metrics().refIntegrated, processor.getTrack (0)->integratedLufs, 1.0e-6);

    // A replacement that fails keeps the song and says which file failed.
    loadAndWait (0, files.getFolder().getChildFile ("gone.wav"));
    editor->timerCallback();
    EXPECT_EQ (overlay(), "");
    EXPECT_EQ (slotButton (1).getStatusText(), "Bright Master.wav");
    EXPECT_FALSE (slotButton (1).hasError);
    EXPECT_EQ (control<juce::Label> ("alignStatus").getText(), "No se pudo cargar gone: No existe el archivo");

    // A slot with nothing to keep shows the failure itself; the message line is left behind.
    set (ParameterIds::slot, 2.0f);
    loadAndWait (1, files.getFolder().getChildFile ("gone.wav"));
    editor->timerCallback();
    EXPECT_TRUE (control<juce::Label> ("alignStatus").getText().isEmpty());
    EXPECT_TRUE (overlay().startsWith ("ERROR: ")) << overlay();
    EXPECT_EQ (overlay(), overlay().toUpperCase());
    EXPECT_TRUE (slotButton (2).hasError);
    EXPECT_EQ (slotButton (2).getStatusText(), "ERROR AL CARGAR\ngone.wav");
    EXPECT_TRUE (slotButton (2).getTooltip().endsWith ("\n" + files.getFolder().getChildFile ("gone.wav").getFullPathName()));
    EXPECT_EQ (slotButton (2).getEdgeColour(), OrvimoThemeColours::accent) << "selected wins over the red edge";
    EXPECT_TRUE (trackInfo().isEmpty());

    // With another slot as B the failed one is no longer selected, and its red edge comes through.
    set (ParameterIds::slot, 1.0f);
    editor->timerCallback();
    EXPECT_EQ (slotButton (2).getEdgeColour(), OrvimoPalette::alertRed);
}

TEST_F (EditorTest, ASlotOfAFileCutShortSaysSoAndItsTipTellsWhatTheFileHolds)
{
    // Slot 3 is not B, so only the slot itself can tell that its file is cut short.
    const auto whole = writeSong ("Cut Master.wav", 4.0);
    juce::MemoryBlock bytes;
    ASSERT_TRUE (whole.loadFileAsData (bytes));
    const auto cut = files.getFolder().getChildFile ("Cut Master cut.wav");
    // Half the bytes keep the header at the start of the file, which still promises four seconds
    // of audio that aren't there.
    ASSERT_TRUE (cut.replaceWithData (bytes.getData(), bytes.getSize() / 2));
    const auto empty = files.getFolder().getChildFile ("Nothing.flac");
    ASSERT_TRUE (empty.create());

    loadAndWait (2, cut);
    loadAndWait (3, empty);
    editor->timerCallback();

    EXPECT_EQ (slotButton (3).getStatusText(), "Cut Master cut.wav\n(archivo incompleto)");
    EXPECT_TRUE (slotButton (3).getTooltip().endsWith (
        juce::String (juce::CharPointer_UTF8 ("\nWAV \xc2\xb7 48 kHz \xc2\xb7 24 bit \xc2\xb7 2 ch\n")) +
        cut.getFullPathName()))
        << slotButton (3).getTooltip();
    UiTest::savePng (UiTest::render (*editor), "slot-of-a-cut-file-and-an-empty-one");
    EXPECT_TRUE (slotButton (4).hasError);
    EXPECT_EQ (ParlexMessages::loadError (processor.getSlot (3).error),
               juce::String (juce::CharPointer_UTF8 ("Archivo vac\xc3\xado")));

    // Loading the complete file into the same slot must also remove the note.
    loadAndWait (2, whole);
    editor->timerCallback();
    EXPECT_EQ (slotButton (3).getStatusText(), "Cut Master.wav");
}

TEST_F (EditorTest, ASongMovedAwaySinceTheSaveIsNamedWithItsPathAfterTheRestart)
{
    const auto song = writeSong ("Moved Master.wav");
    juce::MemoryBlock state;
    {
        OrvimolParlexProcessor saved;
        saved.prepareToPlay (rate, blockSize);
        saved.loadReferenceFile (4, song);
        pumpMessages (50);
        saved.getStateInformation (state);
    }
    ASSERT_TRUE (song.deleteFile());

    processor.setStateInformation (state.getData(), (int) state.getSize());
    // A restored state may start its loads through the message loop. waitForLoads returns at once
    // while no slot is marked as loading, so the loop is run a little first.
    pumpMessages (20);
    waitForLoads();
    editor->timerCallback();

    EXPECT_TRUE (slotButton (5).hasError);
    EXPECT_EQ (slotButton (5).getStatusText(), "ERROR AL CARGAR\nMoved Master.wav");
    EXPECT_TRUE (slotButton (5).getTooltip().endsWith ("\n" + song.getFullPathName())) << slotButton (5).getTooltip();
}

TEST_F (EditorTest, EvictedBTrackShowsReloadingUntilItsAudioIsBack)
{
    for (int slot = 0; slot < 6; ++slot)
        processor.loadReferenceFile (slot, writeSong ("song" + juce::String (slot + 1) + ".wav", 1.0));
    waitForLoads();

    // Looks for a track that is still there but whose audio buffer is empty. Index 0 is left out
    // because it is side B at this point, and the wait is limited to about four seconds.
    int evicted = -1;
    for (int attempt = 0; attempt < 400 && evicted < 0; ++attempt)
    {
        pumpMessages (10);
        for (int slot = 1; slot < 6; ++slot)
            if (processor.getTrack (slot) != nullptr && processor.getTrack (slot)->audio.getNumSamples() == 0)
                evicted = slot;
    }
    ASSERT_GE (evicted, 0) << "the slot bank kept more than four songs resident";

    // Index 3, for example, is slot parameter 4. Making the track side B is what asks for its
    // audio again.
    set (ParameterIds::slot, (float) (evicted + 1));
    editor->timerCallback();
    EXPECT_EQ (overlay(), "RECARGANDO EL AUDIO...");

    // Fetches the track anew in each round, because the reloaded audio may come with another track
    // object.
    for (int attempt = 0; attempt < 3000 && processor.getTrack (evicted)->audio.getNumSamples() == 0; ++attempt)
        pumpMessages();
    editor->timerCallback();
    EXPECT_EQ (overlay(), "");
}

TEST_F (EditorTest, ASlotWhoseAudioWasSetAsideComesBackWhereItWasWithItsLoop)
{
    // Files at another rate than the session's, as references often are.
    for (int slot = 0; slot < 6; ++slot)
        loadAndWait (slot, files.writeSine ("song" + juce::String (slot + 1) + ".wav", 44100.0, 6.0, 0.25f));

    // Played by the host and by PLAY with the host stopped.
    for (const auto freePlay : { false, true })
    {
        const auto mode = freePlay ? "PLAY" : "the host";
        transport.playing = ! freePlay;
        processor.freePlay = freePlay;
        set (ParameterIds::followHost, freePlay ? 0.0f : 1.0f);

        // Slot 1 plays as B into its loop, then the engineer listens to the other five in turn.
        set (ParameterIds::refActive, 1.0f);
        set (ParameterIds::slot, 1.0f);
        processor.seekToSeconds (0.0);
        processor.setLoopRegion (0, 1.0, 3.0);
        set (ParameterIds::loopEnabled, 1.0f);
        playMix (2.5);
        const auto leftAt = processor.getPlaybackReadings().playheadSecondsAt (rate);
        ASSERT_GT (leftAt, 2.0) << mode;

        for (int slot = 2; slot <= 6; ++slot)
        {
            set (ParameterIds::slot, (float) slot);
            for (int attempt = 0; attempt < 3000 && processor.getTrack (slot - 1)->audio.getNumSamples() == 0; ++attempt)
                pumpMessages (1);
            playMix (0.2);
            // The processor keeps the slots heard in memory on its timer.
            pumpMessages (350);
        }
        ASSERT_EQ (processor.getTrack (0)->audio.getNumSamples(), 0) << mode << ": the limit set slot 1's audio aside";

        set (ParameterIds::slot, 1.0f);
        for (int attempt = 0; attempt < 3000 && processor.getTrack (0)->audio.getNumSamples() == 0; ++attempt)
        {
            playMix (0.01);
            editor->timerCallback();
            pumpMessages (1);
        }
        ASSERT_GT (processor.getTrack (0)->audio.getNumSamples(), 0) << mode;

        playMix (0.1);
        double start = 0.0, end = 0.0;
        processor.getLoopRegion (0, start, end);
        EXPECT_EQ (start, 1.0) << mode;
        EXPECT_EQ (end, 3.0) << mode;
        EXPECT_TRUE (processor.getPlaybackReadings().referencePlaying) << mode;
        const auto backAt = processor.getPlaybackReadings().playheadSecondsAt (rate);
        EXPECT_NEAR (backAt, leftAt + 0.1, 0.06) << mode << ": plays on from where it was";
    }
}

TEST_F (EditorTest, SideAOnASlotWithoutItsFileKeepsTheMixMeters)
{
    loadAndWait (2, files.getFolder().getChildFile ("missing.wav"));
    playMix (1.5);
    // For side A value 0 is the mix and 1 to 8 are the slots, so 3.0f is index 2, the slot whose
    // file is missing. The choice is kept, but with no track to measure the mix stays on the
    // meters under its own titles.
    set (ParameterIds::sourceA, 3.0f);
    editor->timerCallback();

    ASSERT_EQ (processor.getSourceAIndex(), 2);
    EXPECT_EQ (metrics().mixTitle, "MIX");
    EXPECT_EQ (metrics().refTitle, "REF");
    EXPECT_TRUE (metrics().hasMix);
    EXPECT_GT (metrics().mixIntegrated, -99.0f);
    EXPECT_EQ (metrics().mixIntegrated, processor.getMixReadings().integratedLufs);
    EXPECT_EQ (spectrum().mixLabel, "MEZCLA");

    // The same slot now has a song, and without touching the parameter again the titles turn to A
    // and B and the figures to those of the track.
    loadAndWait (2, writeSong ("Other Version.wav"));
    editor->timerCallback();
    EXPECT_EQ (metrics().mixTitle, "A");
    EXPECT_EQ (metrics().refTitle, "B");
    EXPECT_EQ (metrics().mixIntegrated, processor.getTrack (2)->integratedLufs);
    EXPECT_EQ (spectrum().mixLabel, "A: Other Version");
}

TEST_F (EditorTest, HostAutomationMovesTheSelectorsWithoutWritingBack)
{
    struct Case
    {
        const char* parameter;
        const char* selector;
        float value;
    };
    const Case cases[] { { "monitor", "monitor", 2.0f },
                         { "band", "band", 3.0f },
                         { "matchMode", "matchMode", 1.0f },
                         { "matchBasis", "matchBasis", 1.0f } };

    for (const auto& c : cases)
    {
        auto* parameter = processor.apvts.getParameter (c.parameter);
        // Counts the changes a host would hear of this parameter.
        struct Counter : juce::AudioProcessorParameter::Listener
        {
            void parameterValueChanged (int, float) override { ++changes; }
            void parameterGestureChanged (int, bool) override {}
            int changes = 0;
        } counter;

        set (c.parameter, c.value);
        // Added only after the value was set, so what it counts can come only from the tick. A
        // selector that answered its own update with a change would fight the host's automation.
        parameter->addListener (&counter);
        editor->timerCallback();
        // The counter lives on the stack of this loop, so it has to be off the parameter before
        // the pass ends.
        parameter->removeListener (&counter);

        EXPECT_EQ (control<OrvimoLedStackSelector> (c.selector).getSelectedIndex(), (int) c.value) << c.parameter;
        EXPECT_EQ (counter.changes, 0) << c.parameter;
        EXPECT_EQ (raw (c.parameter), c.value) << c.parameter;
    }

    EXPECT_FALSE (metrics().matchEnabled);
}

TEST_F (EditorTest, OutputMetersShowTheLargestPeakSinceTheLastTick)
{
    // The tick afterwards takes the peak so far, and the measurement below starts from there.
    playMix (0.5, 0.1f);
    editor->timerCallback();

    juce::AudioBuffer<float> spike (2, blockSize);
    spike.clear();
    // One sample of 0.9, about -0.9 dBFS, in an otherwise silent block, followed by a quieter
    // block. Meters that looked only at the latest block would show about -20 dB here and miss it.
    spike.setSample (0, 100, 0.9f);
    juce::MidiBuffer midi;
    processor.processBlock (spike, midi);
    playMix (0.02, 0.1f);

    editor->timerCallback();
    EXPECT_NEAR (control<OrvimoLadderMeter> ("outputLadder").value, juce::Decibels::gainToDecibels (0.9f), 0.05f);
    EXPECT_NEAR (control<OrvimoVuArc> ("outputArc").value, juce::Decibels::gainToDecibels (0.9f), 0.05f);

    playMix (0.02, 0.1f);
    editor->timerCallback();
    EXPECT_NEAR (control<OrvimoLadderMeter> ("outputLadder").value, juce::Decibels::gainToDecibels (0.1f), 0.1f)
        << "the next tick shows only what came after";
}

TEST (EditorTime, FormatsWholeMinutesAndSecondsAndNeverNegative)
{
    // Fractions are cut off, not rounded, so 125.9 stays at 2:05. There are no hours: 3725 s is 62
    // minutes and 5 seconds. Anything below zero is shown as 0:00.
    const std::pair<double, const char*> cases[] {
        { 125.9, "2:05" }, { -1.0, "0:00" }, { 0.0, "0:00" }, { 59.99, "0:59" }, { 3725.0, "62:05" },
    };
    for (const auto& [seconds, text] : cases)
        EXPECT_EQ (WindowPresenter::formatTime (seconds), text) << seconds;
}

TEST_F (EditorTest, TrackInfoNotesASongCutToFifteenMinutes)
{
    // At 8 kHz a song longer than the kept 15 minutes stays small enough for a test.
    processor.prepareToPlay (8000.0, blockSize);
    // 901 seconds, one more than the 15 minutes that are kept. The samples form a square wave with
    // a period of 80, which is 100 Hz at this rate.
    const auto longSong = files.writeWav ("long.wav", 8000.0, 1, (juce::int64) 8000 * 901,
                                          [] (int, juce::int64 i) { return (i % 80) < 40 ? 0.1f : -0.1f; });
    loadAndWait (0, longSong);
    transport.playing = false;
    editor->timerCallback();

    EXPECT_EQ (trackInfo(), "  0:00 / 15:00  (recortado a 15 min)");
}

TEST_F (EditorTest, TrackInfoNotesAFileCutShort)
{
    const auto whole = writeSong ("Cut Short.wav", 4.0);
    juce::MemoryBlock bytes;
    ASSERT_TRUE (whole.loadFileAsData (bytes));
    // Half the file contains the whole header, so a little less than half the audio remains: just
    // under 2 s, which is cut to 0:01.
    ASSERT_TRUE (whole.replaceWithData (bytes.getData(), bytes.getSize() / 2));
    loadAndWait (0, whole);
    transport.playing = false;
    editor->timerCallback();

    EXPECT_EQ (trackInfo(), "  0:00 / 0:01  (archivo incompleto)");
}

TEST_F (EditorTest, SideABoxNamesTheCurrentSourceAndOffersOnlyWhatCanPlay)
{
    auto& box = control<juce::ComboBox> ("sourceA");
    const auto items = [&box]
    {
        juce::StringArray texts;
        for (int i = 0; i < box.getNumItems(); ++i)
            texts.add (box.getItemText (i));
        return texts;
    };

    loadAndWait (3, writeSong ("Alpha.wav"));
    loadAndWait (5, files.getFolder().getChildFile ("broken.wav"));
    editor->timerCallback();
    // Index 3 is offered as slot 4. Index 5 failed to load, so it is missing from the list just as
    // the empty slots are.
    EXPECT_EQ (items(), juce::StringArray ({ "Mezcla del DAW", "4: Alpha" })) << "no empty or failed slot";

    // ID 1 is the mix and a slot has its index plus 2, so 5 is index 3. IDs follow the slot and
    // not the place in the list, which has only two entries here.
    box.setSelectedId (5, juce::sendNotificationSync);
    EXPECT_EQ (processor.getSourceAIndex(), 3);
    editor->timerCallback();
    EXPECT_EQ (box.getText(), "4: Alpha");

    // The ID stays 5 while the text changes, so a box that renewed its text only on a new
    // selection would go on naming the old song.
    loadAndWait (3, writeSong ("Beta.wav"));
    editor->timerCallback();
    EXPECT_EQ (box.getText(), "4: Beta") << "the shown text follows a new song";
    EXPECT_EQ (box.getSelectedId(), 5);

    processor.clearSlot (3);
    editor->timerCallback();
    EXPECT_EQ (box.getText(), "4: (vacio)") << "the current source stays named while it is side A";

    // Once the empty slot is no longer side A, nothing keeps it in the list.
    set (ParameterIds::sourceA, 0.0f);
    editor->timerCallback();
    EXPECT_EQ (box.getText(), "Mezcla del DAW");
    EXPECT_EQ (items(), juce::StringArray ({ "Mezcla del DAW" }));
}

TEST_F (EditorTest, BlindTestLightsFollowTheSelectionAndShowTheScore)
{
    set (ParameterIds::refActive, 1.0f);
    editor->timerCallback();
    auto& a = control<OrvimoPillButton> ("listenA");
    auto& b = control<OrvimoPillButton> ("listenB");
    auto& x = control<OrvimoPillButton> ("listenX");
    EXPECT_FALSE (a.getToggleState());
    EXPECT_TRUE (b.getToggleState());

    set (ParameterIds::abxMode, 1.0f);
    processor.getAbxSession().select (AbxSession::x);
    // Answers with the truth, so the score is one right out of one.
    processor.answerAbx (processor.getAbxSession().isXB());
    editor->timerCallback();
    EXPECT_FALSE (a.getToggleState());
    EXPECT_FALSE (b.getToggleState());
    EXPECT_TRUE (x.getToggleState());
    EXPECT_EQ (control<juce::Label> ("abxResult").getText(), ParlexMessages::abxResult (1, 1));

    // Calls the button's handler directly, which acts at once, while a triggered click would first
    // have to pass through the message loop.
    a.onClick();
    editor->timerCallback();
    EXPECT_EQ (processor.getAbxSession().getSelection(), 0);
    EXPECT_TRUE (a.getToggleState());
    EXPECT_EQ (raw (ParameterIds::refActive), 1.0f) << "A in the blind test does not touch the listen parameter";
}

TEST_F (EditorTest, SpectrumModesKeepTheLiveSmoothingBetweenVisits)
{
    auto& average = control<OrvimoPillButton> ("average");
    auto& live = control<OrvimoPillButton> ("live");
    auto& difference = control<OrvimoPillButton> ("difference");
    auto& reset = control<OrvimoPillButton> ("resetAverage");
    auto& view = control<ParlexSpectrumView> ("spectrum");
    loadAndWait (0, writeSong ("Tone.wav"));

    live.onClick();
    EXPECT_TRUE (live.getToggleState());
    EXPECT_FALSE (average.getToggleState());
    EXPECT_FALSE (reset.isEnabled());
    // A few ticks move the live curve away from where it started, so the later check has a level
    // to sink from.
    for (int tick = 0; tick < 3; ++tick)
        editor->timerCallback();
    // A copy, not a reference: the view's bands are overwritten as soon as the mode changes and
    // the editor ticks.
    const auto frame = spectrum().refBands;
    EXPECT_TRUE (spectrum().hasRef);
    EXPECT_EQ (spectrum().hintText, "REPRODUCI PARA VER EL ESPECTRO EN TIEMPO REAL");

    difference.onClick();
    EXPECT_TRUE (view.showDifference);
    EXPECT_TRUE (reset.isEnabled());
    editor->timerCallback();
    EXPECT_EQ (spectrum().refBands, processor.getTrack (0)->averageSpectrum);

    // With the song gone the live curve has silence as its goal.
    processor.clearSlot (0);
    live.onClick();
    EXPECT_FALSE (view.showDifference);
    editor->timerCallback();
    // One tick goes a quarter of the way from the kept level to silence. A curve that was started
    // afresh, or that carried on from the average shown in between, would end elsewhere.
    for (size_t band = 0; band < frame.size(); ++band)
        EXPECT_NEAR (spectrum().refBands[band], frame[band] + (spectrumSilenceDb - frame[band]) * 0.25f, 1.0e-3f)
            << "band " << band << " sinks from where the live curve was";

    average.onClick();
    EXPECT_TRUE (average.getToggleState());
    EXPECT_FALSE (live.getToggleState());
}

TEST_F (EditorTest, PillsBoundToParametersFollowTheHostAndFlipThem)
{
    const std::pair<const char*, const char*> bindings[] { { "hostSync", "followHost" },
                                                           { "loop", "loopEnabled" },
                                                           { "abx", "abxMode" } };

    for (const auto& [id, parameter] : bindings)
    {
        auto& pill = control<OrvimoPillButton> (id);
        // Works from whatever the default is, as the three parameters need not start in the same
        // state.
        const auto before = raw (parameter) > 0.5f;
        EXPECT_EQ (pill.getToggleState(), before) << id;

        set (parameter, before ? 0.0f : 1.0f);
        pumpMessages (20);
        EXPECT_EQ (pill.getToggleState(), ! before) << id << " follows automation";

        // The click is posted as a message and happens only while the loop runs, hence the pumping
        // after it. It turns the parameter back to where it began.
        pill.triggerClick();
        pumpMessages (20);
        EXPECT_EQ (raw (parameter) > 0.5f, before) << id << " click flips the parameter";
    }
}

TEST_F (EditorTest, WaveformLoopDragSwitchesLoopingOnAndDoubleClickOff)
{
    // Slot 4 is side B, so the region must end up at index 3.
    set (ParameterIds::slot, 4.0f);
    auto& waveform = control<ParlexWaveformView> ("waveform");

    waveform.onLoopSelected (1.5, 3.25);
    double start = 0.0, end = 0.0;
    processor.getLoopRegion (3, start, end);
    EXPECT_EQ (start, 1.5);
    EXPECT_EQ (end, 3.25);
    EXPECT_GT (raw (ParameterIds::loopEnabled), 0.5f);

    // An empty region is what the view sends for a double click: it switches looping off.
    waveform.onLoopSelected (0.0, 0.0);
    EXPECT_LT (raw (ParameterIds::loopEnabled), 0.5f);
}

//==============================================================================
TEST_F (EditorTest, DroppedFilesLandWhereTheyFallAndReplaceOnlyTheSlotPointedAt)
{
    constexpr int offTheSlots = -1;
    struct Drop
    {
        const char* name;
        int bSlot;
        std::vector<int> occupied;
        int pointedSlot;
        std::vector<juce::String> dropped;
        std::vector<int> expectedSlots;
        const char* message;
    };
    const Drop drops[] {
        { "one capitalised file on the window fills an empty B", 3, {}, offTheSlots, { "Master.FLAC" }, { 2 },
          "Master.FLAC va al slot 3" },
        { "one file on the window never replaces B", 3, { 2 }, offTheSlots, { "Master.wav" }, { 3 },
          "Master.wav va al slot 4" },
        { "one file on an empty slot loads there, not in B", 1, { 0 }, 4, { "Mix.wav" }, { 4 },
          "Mix.wav va al slot 5" },
        { "one file on a loaded slot replaces it and says what went", 1, { 0, 2 }, 2, { "New.wav" }, { 2 },
          "New.wav va al slot 3, en lugar de occupied2.wav" },
        { "three files on the window skip occupied slots cyclically", 7, { 6, 0 }, offTheSlots,
          { "a.wav", "b.mp3", "c.aiff" }, { 7, 1, 2 }, "3 archivos van a los slots 8, 2 y 3" },
        { "three files on a loaded slot fill it and the empty slots after it", 1, { 1, 2 }, 1,
          { "a.wav", "b.wav", "c.wav" }, { 1, 3, 4 },
          "3 archivos van a los slots 2, 4 y 5 (el 2 en lugar de occupied1.wav)" },
        { "ten files fill eight and say what was left out",
          1,
          {},
          offTheSlots,
          { "1.wav", "2.wav", "3.wav", "4.wav", "5.wav", "6.wav", "7.wav", "8.wav", "9.wav", "10.wav" },
          { 0, 1, 2, 3, 4, 5, 6, 7 },
          "8 archivos van a los slots 1, 2, 3, 4, 5, 6, 7 y 8; 2 no entraron: no quedan slots vac\xc3\xados" },
        { "a file on the window with every slot taken replaces none", 1, { 0, 1, 2, 3, 4, 5, 6, 7 }, offTheSlots,
          { "extra.wav" }, {}, "No quedan slots vac\xc3\xados: solt\xc3\xa1 el archivo sobre un slot para reemplazar su canci\xc3\xb3n" },
        { "unsupported files change nothing", 1, {}, 2, { "notes.txt", "song.mid", "wav" }, {}, "" },
    };

    for (const auto& drop : drops)
    {
        for (int slot = 0; slot < 8; ++slot)
            processor.clearSlot (slot);
        for (auto slot : drop.occupied)
            loadAndWait (slot, writeSong ("occupied" + juce::String (slot) + ".wav", 0.5));
        set (ParameterIds::slot, (float) drop.bSlot);
        editor->tell ({});
        editor->timerCallback();

        juce::StringArray paths;
        for (const auto& name : drop.dropped)
            paths.add (files.getFolder().getChildFile (name).getFullPathName());

        // Where the pointer is as the files fall: the middle of a slot's button, or the header.
        const auto point = drop.pointedSlot == offTheSlots
                               ? editor->getPanelAreas().header.getCentre()
                               : editor->getLocalArea (&slotButton (drop.pointedSlot + 1),
                                                       slotButton (drop.pointedSlot + 1).getLocalBounds())
                                     .getCentre();
        EXPECT_EQ (editor->isInterestedInFileDrag (paths), juce::String (drop.message).isNotEmpty()) << drop.name;
        editor->filesDropped (paths, point.x, point.y);

        for (size_t k = 0; k < drop.expectedSlots.size(); ++k)
            EXPECT_EQ (processor.getSlot (drop.expectedSlots[k]).path, paths[(int) k]) << drop.name << ": file " << k;
        for (int slot = 0; slot < 8; ++slot)
        {
            const bool occupied = std::find (drop.occupied.begin(), drop.occupied.end(), slot) != drop.occupied.end();
            const bool filled =
                std::find (drop.expectedSlots.begin(), drop.expectedSlots.end(), slot) != drop.expectedSlots.end();
            if (occupied && ! filled)
            {
                EXPECT_TRUE (processor.getSlot (slot).path.endsWith ("occupied" + juce::String (slot) + ".wav"))
                    << drop.name << ": slot " << slot << " kept its song";
            }
            if (! occupied && ! filled)
            {
                EXPECT_TRUE (processor.getSlot (slot).path.isEmpty()) << drop.name << ": slot " << slot;
            }
        }
        EXPECT_EQ (raw (ParameterIds::slot), (float) drop.bSlot) << drop.name << ": B stays";
        editor->timerCallback();
        EXPECT_EQ (control<juce::Label> ("alignStatus").getText(), juce::String::fromUTF8 (drop.message)) << drop.name;
        waitForLoads();
    }
}

TEST_F (EditorTest, AFileDraggedOverASlotMarksItAndSaysWhetherItsSongWouldGo)
{
    loadAndWait (1, writeSong ("Loaded Reference.wav"));
    set (ParameterIds::slot, 2.0f);
    editor->timerCallback();
    const juce::StringArray dragged { files.getFolder().getChildFile ("New Master.wav").getFullPathName() };
    const auto centreOf = [this] (int number)
    { return editor->getLocalArea (&slotButton (number), slotButton (number).getLocalBounds()).getCentre(); };

    editor->fileDragEnter (dragged, centreOf (2).x, centreOf (2).y);
    EXPECT_TRUE (slotButton (2).isDropTarget);
    EXPECT_TRUE (slotButton (2).getStatusText().startsWith ("REEMPLAZAR\nLoaded")) << slotButton (2).getStatusText();
    UiTest::savePng (UiTest::render (*editor), "editor-drag-over-a-loaded-slot");

    for (const auto& [width, height] : { std::pair { 960, 720 }, std::pair { 1120, 790 } })
    {
        editor->setSize (width, height);
        std::vector<TextOnScreen> texts;
        collectShownTexts (slotButton (2), texts);
        ASSERT_FALSE (texts.empty());
        for (const auto& text : texts)
            if (const auto why = whyItDoesNotFit (text); why.isNotEmpty())
                ADD_FAILURE() << width << " x " << height << ": \"" << text.shown.text << "\": " << why;
    }

    editor->fileDragMove (dragged, centreOf (5).x, centreOf (5).y);
    EXPECT_FALSE (slotButton (2).isDropTarget);
    EXPECT_EQ (slotButton (5).getStatusText(), "SOLTAR PARA CARGAR");

    editor->fileDragMove (dragged, 5, 5);
    EXPECT_FALSE (slotButton (5).isDropTarget) << "off the slots no slot is marked";

    editor->fileDragMove (dragged, centreOf (2).x, centreOf (2).y);
    editor->fileDragExit (dragged);
    EXPECT_FALSE (slotButton (2).isDropTarget);

    files.writeSine ("New Master.wav", rate, 1.0, 0.2f);
    editor->filesDropped (dragged, centreOf (2).x, centreOf (2).y);
    waitForLoads();
    editor->timerCallback();
    EXPECT_TRUE (processor.getSlot (1).path.endsWith ("New Master.wav"));
    EXPECT_FALSE (slotButton (2).isDropTarget);
    UiTest::savePng (UiTest::render (*editor), "editor-after-a-drop-on-a-slot");
}

TEST (EditorMessages, OffsetsThatRoundToZeroHaveNoSignAndOthersOneSign)
{
    VersionLock::Outcome found;
    found.result.kind = VersionOffset::Result::Kind::found;
    found.result.correlation = 0.99;
    found.applied = true;

    for (const auto& [offset, seconds] : { std::pair<double, const char*> { -0.0, "0.000 s" },
                                           std::pair<double, const char*> { -0.0002, "0.000 s" },
                                           std::pair<double, const char*> { 0.0002, "0.000 s" },
                                           std::pair<double, const char*> { -0.25, "-0.250 s" },
                                           std::pair<double, const char*> { 1.5, "+1.500 s" } })
    {
        found.offsetSeconds = offset;
        EXPECT_EQ (ParlexMessages::timelineLock (found),
                   juce::String::fromUTF8 ("Fijado a la línea de tiempo, desfase ") + seconds + " (coincidencia 99 %)")
            << offset;
        EXPECT_EQ (ParlexMessages::timelineNote (offset), juce::String ("FIJO ") + seconds) << offset;
    }

    EXPECT_EQ (ParlexMessages::timelineNudged (-1.0e-7, 48000.0), "Desfase 0.000 s (0.00 muestras)");
    EXPECT_EQ (ParlexMessages::timelineNudged (-1.0 / 48000.0, 48000.0), "Desfase 0.000 s (-1.00 muestras)");

    MetricsViewData null;
    null.hasRef = null.nullListening = null.hasNullDepth = null.hasOffset = true;
    null.nullDepthDb = 30.0f;
    null.offsetSamples = -0.001;
    null.driftPpm = -0.001;
    EXPECT_TRUE (ParlexMetricsView::matchLineFor (null).endsWith (
        juce::String::fromUTF8 ("\ndesfase 0.00 muestras \xc2\xb7 deriva 0.00 ppm")))
        << ParlexMetricsView::matchLineFor (null);
}

TEST (EditorSlotMenu, OffersLoadOrReplaceAndRemovesOnlyWhatIsThere)
{
    struct Case
    {
        const char* name;
        ReferenceSlot slot;
        const char* firstItem;
        bool removeEnabled;
    };
    // Slots put together by hand: the menu depends only on its arguments, so neither a processor
    // nor a file is needed.
    ReferenceSlot loaded, loading, failed;
    loaded.hasTrack = true;
    loading.isLoading = true;
    failed.error = LoadError::missingFile;
    const Case cases[] {
        { "empty", {}, "Cargar archivo...", false },
        { "loaded", loaded, "Reemplazar por otro archivo...", true },
        { "loading", loading, "Cargar archivo...", true },
        { "failed", failed, "Cargar archivo...", true },
    };

    for (const auto& c : cases)
    {
        // The index 7 is shown as slot 8. The two flags say that the slot isn't locked and that
        // the host gives a timeline.
        const auto menu = ParlexSlotsPanel::buildSlotMenu (7, c.slot, false, true);
        juce::PopupMenu::MenuItemIterator items (menu);
        ASSERT_TRUE (items.next()) << c.name;
        EXPECT_TRUE (items.getItem().isSectionHeader);
        EXPECT_EQ (items.getItem().text, "SLOT 8") << c.name;
        ASSERT_TRUE (items.next()) << c.name;
        EXPECT_EQ (items.getItem().itemID, 1);
        EXPECT_EQ (items.getItem().text, c.firstItem) << c.name;
        EXPECT_TRUE (items.getItem().isEnabled) << c.name;
        ASSERT_TRUE (items.next()) << c.name;
        EXPECT_EQ (items.getItem().itemID, 2);
        EXPECT_EQ (items.getItem().text, "Quitar referencia");
        EXPECT_EQ (items.getItem().isEnabled, c.removeEnabled) << c.name;
        ASSERT_TRUE (items.next()) << c.name;
        EXPECT_EQ (items.getItem().itemID, 3);
        EXPECT_EQ (items.getItem().isEnabled, c.slot.hasTrack) << c.name << ": only a song can be locked";
        // Nothing may follow the lock item while the slot is unlocked.
        EXPECT_FALSE (items.next()) << c.name;
    }

    // A locked slot: unlock, search again (only with a timeline) and nudges by ear.
    for (const auto hostGivesTimeline : { true, false })
    {
        const auto lockedMenu = ParlexSlotsPanel::buildSlotMenu (0, {}, true, hostGivesTimeline);
        std::map<int, std::pair<juce::String, bool>> items;
        for (juce::PopupMenu::MenuItemIterator it (lockedMenu); it.next();)
            if (it.getItem().itemID > 3)
                items[it.getItem().itemID] = { it.getItem().text, it.getItem().isEnabled };

        // Only the new search depends on the host's timeline. Unlocking and the four nudges work
        // on the stored offset and stay enabled.
        const std::map<int, std::pair<juce::String, bool>> expected {
            { 4, { juce::String::fromUTF8 ("Soltar de la línea de tiempo"), true } },
            { 5, { "Buscar el desfase de nuevo", hostGivesTimeline } },
            { 6, { "Desfase +1 muestra", true } },
            { 7, { "Desfase -1 muestra", true } },
            { 8, { "Desfase +1 ms", true } },
            { 9, { "Desfase -1 ms", true } },
        };
        EXPECT_EQ (items, expected) << (hostGivesTimeline ? "with" : "without") << " a timeline";
    }

    // Without a host timeline (the Standalone app) the menu says why a song cannot be locked.
    ReferenceSlot song;
    song.hasTrack = true;
    const auto withoutTimeline = ParlexSlotsPanel::buildSlotMenu (0, song, false, false);
    juce::PopupMenu::MenuItemIterator lock (withoutTimeline);
    // The empty loop stops on the lock item, so the checks below look at that one.
    while (lock.next() && lock.getItem().itemID != 3)
        ;
    EXPECT_EQ (lock.getItem().text, juce::String::fromUTF8 ("Fijar a la línea de tiempo (necesita la de un DAW)"));
    EXPECT_FALSE (lock.getItem().isEnabled);
}

TEST (EditorFiles, SupportedExtensionsAreJudgedByNameInAnyCase)
{
    // None of these files exist, as only the name is judged. Just the last extension of the file
    // itself counts, so neither "x.wav.bak" nor a file in a folder called "music.wav" is accepted.
    const std::pair<const char*, bool> cases[] {
        { "/music/a.wav", true }, { "/music/B.FLAC", true },      { "/music/c.Mp3", true },
        { "/music/d.aif", true }, { "/music/e.aiff", true },      { "/music/f.ogg", true },
        { "/music/g.M4A", true },  { "/music/h.mp4", true },      { "/music/i.aac", true },
        { "/music/j.Opus", true }, { "/music/k.wv", true },       { "/music/l.wma", false },
        { "/music/notes.txt", false }, { "/music/wav", false },   { "/music.wav/readme", false },
        { "/music/x.wav.bak", false },
    };
    for (const auto& [path, supported] : cases)
        EXPECT_EQ (ParlexSlotsPanel::isSupportedAudioFile (juce::File (path)), supported) << path;
}

TEST_F (EditorTest, KeysPickWhatIsHeardAndSlotsWithoutOpeningADialog)
{
    struct Case
    {
        const char* name;
        juce::KeyPress key;
        bool blindTest;
        bool handled;
    };
    const auto shift = juce::ModifierKeys (juce::ModifierKeys::shiftModifier);
    // The order matters: "b" first turns the reference on, so that "shift A" has something to turn
    // off, and "shift B" then turns it on again.
    const Case cases[] {
        { "b", juce::KeyPress ('b', {}, 'b'), false, true },
        { "shift A", juce::KeyPress ('a', shift, 'A'), false, true },
        { "shift B", juce::KeyPress ('b', shift, 'B'), false, true },
        { "x outside the test", juce::KeyPress ('x', {}, 'x'), false, false },
        { "x in the test", juce::KeyPress ('x', {}, 'x'), true, true },
        { "5", juce::KeyPress ('5', {}, '5'), false, true },
        { "9", juce::KeyPress ('9', {}, '9'), false, false },
        { "q", juce::KeyPress ('q', {}, 'q'), false, false },
    };

    for (const auto& c : cases)
    {
        set (ParameterIds::abxMode, c.blindTest ? 1.0f : 0.0f);
        EXPECT_EQ (editor->keyPressed (c.key), c.handled) << c.name;

        // The shifted keys carry a capital as their text, so lower case brings both forms to the
        // same checks.
        const auto character = juce::CharacterFunctions::toLowerCase (c.key.getTextCharacter());
        if (character == 'b')
        {
            EXPECT_EQ (raw (ParameterIds::refActive), 1.0f) << c.name;
        }
        if (character == 'a')
        {
            EXPECT_EQ (raw (ParameterIds::refActive), 0.0f) << c.name;
        }
        if (character == 'x' && c.blindTest)
        {
            EXPECT_EQ (processor.getAbxSession().getSelection(), 2) << c.name;
        }
    }

    // The key 5 chose this slot although it is empty, and the unhandled 9 after it left the choice
    // alone.
    EXPECT_EQ (raw (ParameterIds::slot), 5.0f);
    EXPECT_EQ (slots().getFileChooser(), nullptr) << "a key never opens the dialog";
}

TEST_F (EditorTest, ValuesTypedIntoTheTrimAndOutputBoxesGoToTheBoxNotToTheSlotKeys)
{
    editor->addToDesktop (0);
    editor->setVisible (true);
    pumpMessages (100);
    editor->grabKeyboardFocus();
    pumpMessages (50);
    ASSERT_NE (editor->getPeer(), nullptr);

    struct Case
    {
        const char* name;
        const char* sliderId;
        const char* typed;
        float expected;
    };
    const Case cases[] {
        { "a trim with its unit", "trim", "-3.5 dB", -3.5f },
        { "a trim with a plus and a decimal comma", "trim", "+2,5", 2.5f },
        { "a trim past its range is clamped", "trim", "35", 12.0f },
        { "an output level", "outputTrim", "-6dB", -6.0f },
        { "an output level past its range is clamped", "outputTrim", "-40 dB", -24.0f },
    };

    // The keys as the window system delivers them: to the box with the keyboard, and to the
    // window when the box was opened before the window had the keyboard, so that nothing has it.
    for (const auto boxHasTheKeyboard : { true, false })
    {
        for (const auto& c : cases)
        {
            const auto when = juce::String (c.name) + (boxHasTheKeyboard ? "" : ", the window getting the keys");
            set (ParameterIds::slot, 1.0f);
            set (ParameterIds::refActive, 0.0f);
            set (c.sliderId, 0.0f);

            auto& slider = control<juce::Slider> (c.sliderId);
            juce::Label* valueBox = nullptr;
            for (auto* child : slider.getChildren())
                if (auto* label = dynamic_cast<juce::Label*> (child))
                    valueBox = label;
            ASSERT_NE (valueBox, nullptr) << when;

            valueBox->showEditor();
            auto* box = valueBox->getCurrentTextEditor();
            ASSERT_NE (box, nullptr) << when;
            pumpMessages (20);
            if (! boxHasTheKeyboard)
                box->giveAwayKeyboardFocus();
            ASSERT_EQ (box->hasKeyboardFocus (false), boxHasTheKeyboard) << when;

            box->setText ({}, false);
            const auto typed = juce::String (c.typed);
            for (int i = 0; i < typed.length(); ++i)
                editor->getPeer()->handleKeyPress (juce::KeyPress (0, {}, typed[i]));

            EXPECT_EQ (box->getText(), typed) << when;
            EXPECT_EQ (raw (ParameterIds::slot), 1.0f) << when << ": no digit picked a slot";
            EXPECT_EQ (raw (ParameterIds::refActive), 0.0f) << when << ": the B of dB did not switch to B";

            editor->getPeer()->handleKeyPress (juce::KeyPress (juce::KeyPress::returnKey));
            pumpMessages (20);
            EXPECT_FLOAT_EQ (raw (c.sliderId), c.expected) << when;
            EXPECT_EQ (valueBox->getCurrentTextEditor(), nullptr) << when << ": Return closes the box";
        }
    }

    // Once the box is closed the keys are the window's again.
    editor->grabKeyboardFocus();
    editor->getPeer()->handleKeyPress (juce::KeyPress ('3', {}, '3'));
    EXPECT_EQ (raw (ParameterIds::slot), 3.0f);
    editor->removeFromDesktop();
}

TEST_F (EditorTest, ALockedSlotsMenuPopsUpOnScreenWithEveryItemReadable)
{
    loadAndWait (0, writeSong ("Bounce.wav"));
    processor.lockSlotToTimeline (0, 1.5);
    auto menu = ParlexSlotsPanel::buildSlotMenu (0, processor.getSlot (0), true, true);
    // Puts the editor on the desktop as a window of its own, for the menu to appear in.
    editor->addToDesktop (0);
    editor->setVisible (true);
    pumpMessages (100);
    // With the editor as its parent the menu becomes a child of it and not a separate window. It
    // is added last, so its index is the number of children there were before.
    const auto childrenBefore = editor->getNumChildComponents();
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&slotButton (1)).withParentComponent (editor.get()));

    ASSERT_EQ (editor->getNumChildComponents(), childrenBefore + 1);
    auto* window = editor->getChildComponent (childrenBefore);
    EXPECT_TRUE (editor->getLocalBounds().contains (window->getBoundsInParent())) << window->getBoundsInParent().toString();

    // Every item's text fits the menu in the look's menu font, with room for its margins.
    const auto font = window->getLookAndFeel().getPopupMenuFont();
    // Leaves one font height free on each side of the text.
    for (juce::PopupMenu::MenuItemIterator item (menu); item.next();)
        EXPECT_LT (font.getStringWidthFloat (item.getItem().text) + 2.0f * (float) font.getHeight(), (float) window->getWidth())
            << item.getItem().text;

    UiTest::savePng (UiTest::render (*editor), "slot-menu-locked");
    // The menu is a child of the editor, so it is closed and the loop run before the fixture
    // destroys the editor.
    juce::PopupMenu::dismissAllActiveMenus();
    pumpMessages (50);
}

TEST_F (EditorTest, SlotClickSelectsALoadedSlotAndAnEmptyOneOnlyOnceAFileIsChosen)
{
    loadAndWait (1, writeSong ("Loaded.wav"));
    slotButton (2).onClick();
    EXPECT_EQ (raw (ParameterIds::slot), 2.0f);
    EXPECT_EQ (slots().getFileChooser(), nullptr);

    // Index 5 is slot 6: its load fails, so it has an error but no song, and a click treats it
    // like an empty slot.
    loadAndWait (5, files.getFolder().getChildFile ("broken.wav"));
    slotButton (6).onClick();
    EXPECT_EQ (raw (ParameterIds::slot), 2.0f) << "a failed slot is not B before a file is chosen";
    EXPECT_NE (slots().getFileChooser(), nullptr);

    const auto* firstDialog = slots().getFileChooser();
    slotButton (8).onClick();
    EXPECT_EQ (raw (ParameterIds::slot), 2.0f) << "nor is an empty one";
    EXPECT_NE (slots().getFileChooser(), firstDialog) << "an empty slot opens a new dialog";

    // What the dialog may hand back: nothing (Cancel), a folder, then a song.
    slots().loadChosenFile (7, {}, true);
    slots().loadChosenFile (7, files.getFolder(), true);
    EXPECT_EQ (raw (ParameterIds::slot), 2.0f);
    EXPECT_FALSE (processor.getSlot (7).isLoading);

    slots().loadChosenFile (7, writeSong ("Chosen.wav"), true);
    EXPECT_EQ (raw (ParameterIds::slot), 8.0f);
    EXPECT_TRUE (processor.getSlot (7).isLoading);
}

TEST_F (EditorTest, TheDialogOpensWhereTheLastSongWasChosenEvenInAnotherWindow)
{
    const auto musicFolder = juce::File::getSpecialLocation (juce::File::userMusicDirectory);
    EXPECT_EQ (slots().getChooserFolder(), musicFolder) << "nothing chosen yet";

    const auto refs = files.getFolder().getChildFile ("Refs");
    ASSERT_TRUE (refs.createDirectory());
    // The folder of this file is what gets remembered; the empty file after it stands for a
    // cancelled dialog.
    slots().loadChosenFile (0, files.writeSine ("Refs/Chosen.wav", rate, 1.0, 0.25f), false);
    slots().loadChosenFile (1, {}, false);
    EXPECT_EQ (slots().getChooserFolder(), refs) << "a Cancel forgets nothing";

    // Shares nothing with the first window but the settings folder, so the remembered place must
    // have been stored there.
    OrvimolParlexProcessor other;
    OrvimolParlexEditor otherEditor (other, files.getFolder());
    EXPECT_EQ (slotsPanelOf (otherEditor).getChooserFolder(), refs);

    // The song has to be fully read before its folder is deleted from under the loader.
    waitForLoads();
    ASSERT_TRUE (refs.deleteRecursively());
    EXPECT_EQ (slots().getChooserFolder(), musicFolder) << "a folder that is gone falls back";
}

TEST_F (EditorTest, TheWindowReopensAtItsSizeAndSpectrumModeAfterARestore)
{
    // Carries the state of the first processor into another one and opens a new editor on it, as a
    // host does when it restores a session.
    const auto reopened = [this] (OrvimolParlexProcessor& restored)
    {
        juce::MemoryBlock state;
        processor.getStateInformation (state);
        restored.setStateInformation (state.getData(), (int) state.getSize());
        return std::make_unique<OrvimolParlexEditor> (restored, files.getFolder());
    };

    editor->setSize (1500, 1000);
    control<OrvimoPillButton> ("difference").onClick();

    OrvimolParlexProcessor restored;
    auto window = reopened (restored);
    EXPECT_EQ (window->getBounds(), juce::Rectangle<int> (0, 0, 1500, 1000));
    auto* difference = findInside<OrvimoPillButton> (*window, "difference");
    ASSERT_NE (difference, nullptr);
    EXPECT_TRUE (difference->getToggleState());
    EXPECT_TRUE (findInside<ParlexSpectrumView> (*window, "spectrum")->showDifference);

    // A window put back the way it first opened saves what an older version saved, and
    // such a state opens the window as it always did.
    window.reset();
    editor->setSize (OrvimolParlexEditor::defaultWidth, OrvimolParlexEditor::defaultHeight);
    control<OrvimoPillButton> ("average").onClick();
    window = reopened (restored);
    EXPECT_EQ (window->getBounds(), juce::Rectangle<int> (0, 0, 1120, 790));
    EXPECT_TRUE (findInside<OrvimoPillButton> (*window, "average")->getToggleState());
}

TEST_F (EditorTest, ScreenshotsOfTheModesAHostCannotReachForReview)
{
    // Noise of up to 0.2 over a sine of 0.3 at about 150 Hz, so the peak stays within 0.5. The
    // fixed seed gives the same picture at each run, and the lambda is mutable because the
    // generator moves on with each number.
    loadAndWait (0, files.writeWav ("Loud Master.wav", rate, 2, (juce::int64) (rate * 8.0),
                                    [random = juce::Random (7)] (int, juce::int64 i) mutable {
                                        return 0.4f * (random.nextFloat() - 0.5f) +
                                               0.3f * (float) std::sin (0.02 * (double) i);
                                    }));
    loadAndWait (1, writeSong ("Quiet Demo.wav", 6.0));
    set (ParameterIds::refActive, 1.0f);
    playMix (4.0, 0.2f);

    editor->timerCallback();
    EXPECT_TRUE (spectrum().hasMix && spectrum().hasRef);
    UiTest::savePng (UiTest::render (*editor), "editor-average-mode");

    control<OrvimoPillButton> ("difference").onClick();
    editor->timerCallback();
    EXPECT_TRUE (SpectrumPainter::centredMessage (spectrum(), true).isEmpty()) << "bars are drawn";
    UiTest::savePng (UiTest::render (*editor), "editor-difference-mode");

    control<OrvimoPillButton> ("average").onClick();
    set (ParameterIds::abxMode, 1.0f);
    // Answers 0, 3 and 6 are wrong on purpose, which leaves 6 right out of 9.
    for (int answer = 0; answer < 9; ++answer)
        processor.answerAbx (answer % 3 == 0 ? ! processor.getAbxSession().isXB() : processor.getAbxSession().isXB());
    processor.getAbxSession().select (AbxSession::x);
    editor->timerCallback();
    EXPECT_EQ (control<juce::Label> ("abxResult").getText(), ParlexMessages::abxResult (6, 9));
    UiTest::savePng (UiTest::render (*editor), "editor-blind-test-score");

    set (ParameterIds::abxMode, 0.0f);
    loadAndWait (2, files.getFolder().getChildFile ("Deleted Song.wav"));
    // The slot with the missing file becomes B, so the overlay has its error to show.
    set (ParameterIds::slot, 3.0f);
    editor->timerCallback();
    EXPECT_TRUE (overlay().startsWith ("ERROR: "));
    UiTest::savePng (UiTest::render (*editor), "editor-failed-slot");

    // Index 1 still holds a song and is now both sides. The replacement that fails next leaves
    // that song in place, so the failure goes to the message line and not to the overlay.
    set (ParameterIds::slot, 2.0f);
    set (ParameterIds::sourceA, 2.0f);
    loadAndWait (1, files.getFolder().getChildFile ("Missing Master.wav"));
    editor->timerCallback();
    EXPECT_TRUE (control<juce::Label> ("alignStatus").getText().startsWith ("No se pudo cargar"));
    UiTest::savePng (UiTest::render (*editor), "editor-failed-replacement");

    set (ParameterIds::sourceA, 0.0f);
    set (ParameterIds::matchBasis, 1.0f);
    set (ParameterIds::platform, 2.0f);
    playMix (2.0, 0.2f);
    editor->timerCallback();
    EXPECT_TRUE (ParlexMetricsView::matchLineFor (metrics()).startsWith (juce::String::fromUTF8 ("APPLE MUSIC \xc2\xb7 ")));
    UiTest::savePng (UiTest::render (*editor), "editor-streaming-preview");
}

namespace
{
/** What a host hears of the processor's parameters: gestures and values, in order. */
struct GestureLog final : public juce::AudioProcessorListener
{
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override { add (index, 'v'); }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override { add (index, 'b'); }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override { add (index, 'e'); }

    // Keeps the callbacks in the order they came, with 'b' for begin, 'v' for a value and 'e' for
    // end.
    void add (int index, char kind) { events.push_back ({ index, kind }); }

    /** Whether some value arrived and every value lies inside a gesture of its parameter. */
    bool everyValueIsInsideAGesture() const
    {
        // A parameter not seen before reads as closed. So begin 3, value 3, end 3 passes, while a
        // value for 5 inside a gesture of 3 fails. A gesture that never ends isn't noticed.
        std::map<int, bool> open;
        auto values = 0;

        for (const auto& [index, kind] : events)
        {
            if (kind == 'b')
                open[index] = true;
            else if (kind == 'e')
                open[index] = false;
            else if (! open[index])
                return false;
            else
                ++values;
        }

        // Without a single value the action did nothing, and that must not pass as correct.
        return values > 0;
    }

    std::vector<std::pair<int, char>> events;
};
} // namespace

TEST_F (EditorTest, EveryParameterChangeFromTheEditorIsAGestureForTheHost)
{
    struct Case
    {
        const char* description;
        std::function<void()> act;
    };

    // The actions go through the handlers the controls call themselves, so what is logged took the
    // same way to the parameter as a user's input.
    const Case cases[] {
        { "key B", [this] { editor->keyPressed (juce::KeyPress ('b', {}, 'b')); } },
        { "key A", [this] { editor->keyPressed (juce::KeyPress ('a', {}, 'a')); } },
        { "key 5", [this] { editor->keyPressed (juce::KeyPress ('5', {}, '5')); } },
        { "monitor selector", [this] { control<OrvimoLedStackSelector> ("monitor").onChange (1); } },
        { "band selector", [this] { control<OrvimoLedStackSelector> ("band").onChange (2); } },
        { "match selector", [this] { control<OrvimoLedStackSelector> ("matchMode").onChange (1); } },
        { "match basis selector", [this] { control<OrvimoLedStackSelector> ("matchBasis").onChange (1); } },
        { "loop drawn on the waveform", [this] { control<ParlexWaveformView> ("waveform").onLoopSelected (0.5, 1.5); } },
        { "loop pill", [this] { control<OrvimoPillButton> ("loop").triggerClick(); } },
    };

    for (const auto& c : cases)
    {
        // A new log for each case, so a gesture left open by one can't cover the values of the
        // next.
        GestureLog log;
        processor.addListener (&log);
        c.act();
        // The loop pill's click is posted as a message, so it has to be delivered while the log is
        // still listening.
        pumpMessages (20);
        processor.removeListener (&log);
        EXPECT_TRUE (log.everyValueIsInsideAGesture()) << c.description;
    }
}

TEST_F (EditorTest, TheKeysWorkAgainAsSoonAsTheFileDialogCloses)
{
    // Only a component on the desktop can hold the keyboard focus, so this test needs a real
    // window.
    editor->addToDesktop (0);
    editor->setVisible (true);
    pumpMessages (100);
    editor->grabKeyboardFocus();
    pumpMessages (50);
    ASSERT_TRUE (editor->hasKeyboardFocus (false)) << "a shown window takes the keys";

    // Slot 3 is empty, so the click opens the file dialog.
    slotButton (3).onClick();
    pumpMessages (200);
    auto* dialog = juce::Component::getCurrentlyModalComponent();
    ASSERT_NE (dialog, nullptr) << "the framework's own dialog, as on a desktop without a native one";
    // Passing true also counts focus held by a child of the editor, so the keys must have left the
    // window's contents altogether.
    EXPECT_FALSE (editor->hasKeyboardFocus (true)) << "the dialog has the keys while it is up";

    // Result 0 is how the framework reports a cancelled dialog. The focus comes back through
    // messages, hence the wait.
    dialog->exitModalState (0);
    pumpMessages (200);
    EXPECT_TRUE (editor->hasKeyboardFocus (false)) << "Cancel gives the keys back to the editor";

    editor->removeFromDesktop();
}

TEST_F (EditorTest, NoControlTakesTheKeyboardFromTheEditor)
{
    EXPECT_TRUE (editor->getWantsKeyboardFocus());

    // A std::function and not auto, because the lambda has to call itself by name to reach
    // children at any depth.
    std::function<void (juce::Component&)> check = [&check] (juce::Component& parent)
    {
        for (auto* child : parent.getChildren())
        {
            // Both flags matter: one lets a component hold the focus at all, the other lets a
            // mouse click give it the focus. A control holding it would get the keys before the
            // editor's shortcuts do.
            EXPECT_FALSE (child->getWantsKeyboardFocus()) << child->getComponentID();
            EXPECT_FALSE (child->getMouseClickGrabsKeyboardFocus()) << child->getComponentID();
            check (*child);
        }
    };

    check (*editor);
}

TEST_F (EditorTest, LockingASlotWhoseAudioWasSetAsideBringsItBackThroughTheBankAndLocksIt)
{
    // Noise that a version search can place, the same song in six slots: with B on slot 1
    // and the mix on side A, the limit sets two of the others aside.
    const auto noiseAt = [] (int channel, juce::int64 index)
    {
        auto z = (juce::uint64) index * 0x9E3779B97F4A7C15ull + (juce::uint64) channel;
        z = (z ^ (z >> 31)) * 0xBF58476D1CE4E5B9ull;
        return 0.2f * ((float) ((z ^ (z >> 29)) >> 40) / (float) (1ull << 24) - 0.5f);
    };
    const auto song = files.writeWav ("song.wav", rate, 2, (juce::int64) (8.0 * rate), noiseAt);

    for (int slot = 0; slot < 6; ++slot)
        loadAndWait (slot, song);

    pumpMessages (700);
    int setAside = -1;
    for (int slot = 1; slot < 6 && setAside < 0; ++slot)
        if (auto track = processor.getTrack (slot); track != nullptr && track->audio.getNumSamples() == 0)
            setAside = slot;
    ASSERT_GE (setAside, 0) << "the limit set a song aside";

    // The host plays the song from its start, stops, and the engineer locks the set-aside slot.
    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;
    for (juce::int64 start = 0; start + blockSize <= (juce::int64) (6.0 * rate); start += blockSize)
    {
        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < blockSize; ++i)
                block.setSample (channel, i, noiseAt (channel, start + i));

        transport.timeline = start;
        processor.processBlock (block, midi);
    }

    slots().lockSlotToMixInTheBackground (setAside);

    for (int attempt = 0; attempt < 2000 && ! processor.getTimelineOffset (setAside).has_value(); ++attempt)
        pumpMessages();

    const auto offset = processor.getTimelineOffset (setAside);
    ASSERT_TRUE (offset.has_value()) << "the slot came back and was locked";
    EXPECT_NEAR (*offset, 0.0, 1.0 / rate);
    const auto track = processor.getTrack (setAside);
    ASSERT_NE (track, nullptr);
    EXPECT_GT (track->audio.getNumSamples(), 0) << "its audio is the bank's own again";
}

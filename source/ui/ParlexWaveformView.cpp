/*
 * Draws a song's overview with its loop, play line and status text, and turns mouse gestures into
 * seek and loop callbacks. The setters store what the owner passes in and repaint only on a
 * change, and paint() builds the picture from that stored state. A press starts as a click and
 * becomes a drag once it passes the threshold; the release then reports either a loop or a seek.
 * Positions and times are converted in proportion to the view's width and the song's length, so
 * both directions depend on having a song.
 */
#include "ui/ParlexWaveformView.h"

#include "ui/ClippedText.h"
#include "ui/OrvimoLookAndFeel.h"
#include "ui/OrvimoPalette.h"

void ParlexWaveformView::setTrack (std::shared_ptr<ReferenceTrack> newTrack)
{
    // Compares the pointers, not the contents: changes inside the same track object do not trigger
    // a repaint from here.
    if (newTrack == track)
        return;

    track = std::move (newTrack);
    repaint();
}

void ParlexWaveformView::setPlayheadSeconds (double seconds)
{
    // Measures from the last stored position, so small steps add up and are not lost. With 5.000
    // stored, 5.008 is ignored and 5.012 is taken.
    if (std::abs (seconds - playheadSeconds) <= 0.01)
        return;

    playheadSeconds = seconds;
    repaint();
}

void ParlexWaveformView::setLoop (double startSeconds, double endSeconds, bool shouldLoop)
{
    // Exact comparison is enough because the values are only stored and compared, never
    // accumulated.
    if (startSeconds == loopStart && endSeconds == loopEnd && shouldLoop == loopOn)
        return;

    loopStart = startSeconds;
    loopEnd = endSeconds;
    loopOn = shouldLoop;
    repaint();
}

void ParlexWaveformView::setOverlayText (const juce::String& text)
{
    if (text == overlayText)
        return;

    overlayText = text;
    repaint();
}

double ParlexWaveformView::trackLength() const
{
    return track != nullptr ? track->lengthSeconds : 0.0;
}

// In a 200 px view of a 60 s song, x = 50 gives 15 s and x = 250, outside the view, is held at 60
// s.
double ParlexWaveformView::xToSeconds (float x) const
{
    const auto width = getWidth();
    if (track == nullptr || width <= 0)
        return 0.0;

    const auto length = trackLength();
    return juce::jlimit (0.0, juce::jmax (0.0, length), (double) x / width * length);
}

// Unlike xToSeconds, this does not clamp: 90 s in a 60 s song 200 px wide gives x = 300. paintLoop
// needs that to tell an edge outside the view from one at its border.
float ParlexWaveformView::secondsToX (double seconds) const
{
    const auto length = trackLength();
    if (track == nullptr || length <= 0.0)
        return 0.0f;

    return (float) (seconds / length * getWidth());
}

// Works in both directions and looks at x alone. A move of exactly the threshold still counts as a
// click.
bool ParlexWaveformView::isBeyondDragThreshold (float fromX, float x)
{
    return std::abs (x - fromX) > dragThreshold;
}

// A drag from x = 150 back to x = 50 in a 200 px view of a 60 s song gives 15 to 45 s. If both
// ends lie past the same edge they clamp to the same time, and the range is empty.
juce::Range<double> ParlexWaveformView::loopForDrag (float fromX, float toX, float width, double lengthSeconds)
{
    if (width < 1.0f)
        return {};

    const auto toSeconds = [width, lengthSeconds] (float x)
    { return juce::jlimit (0.0, juce::jmax (0.0, lengthSeconds), (double) x / width * lengthSeconds); };
    return { toSeconds (juce::jmin (fromX, toX)), toSeconds (juce::jmax (fromX, toX)) };
}

int ParlexWaveformView::overviewPairForColumn (int column, int width, int numPairs)
{
    // The 64-bit product keeps a wide view of a long overview from overflowing: column 3000 of
    // 1,000,000 pairs is already 3,000,000,000. With 1000 pairs on 400 px, column 1 shows pair 2
    // and column 399 shows pair 997; with fewer pairs than pixels, neighbouring columns share a
    // pair.
    const auto pair = (int) ((juce::int64) column * numPairs / juce::jmax (1, width));
    // With no pairs the result is 0, which is not a valid index, so callers must rule that case
    // out first as paintWaveform does.
    return juce::jlimit (0, juce::jmax (0, numPairs - 1), pair);
}

juce::String ParlexWaveformView::emptyMessage()
{
    return "ARRASTRA UN ARCHIVO ACA, O CLICK EN UN SLOT";
}

//==============================================================================
void ParlexWaveformView::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds();
    if (bounds.isEmpty())
        return;

    g.setColour (OrvimoPalette::track);
    g.fillRoundedRectangle (bounds.toFloat(), OrvimoPalette::displayCornerRadius);

    if (track == nullptr)
    {
        paintCentredMessage (g, overlayText.isEmpty() ? emptyMessage() : overlayText);
        return;
    }

    const auto length = trackLength();
    const auto playX = length > 0.0 ? (float) (playheadSeconds / length * getWidth()) : 0.0f;

    // Later layers cover earlier ones: the loop and the drag selection tint the waveform, the play
    // line stays visible over both, and the status box lies on top.
    paintWaveform (g, playX);
    if (loopStart < loopEnd)
        paintLoop (g);
    if (dragging)
        paintDragSelection (g);
    paintPlayLine (g, playX);
    if (overlayText.isNotEmpty())
        paintStatusBox (g);
}

void ParlexWaveformView::paintWaveform (juce::Graphics& g, float playX) const
{
    const auto width = getWidth();
    const auto height = getHeight();
    // The overview holds a minimum and a maximum in turn, so pair p is at 2p and 2p + 1.
    const auto numPairs = (int) track->overview.size() / 2;
    if (numPairs == 0)
        return;

    // Views under 12 px high have no room for the 6 px margins; the waveform then flattens
    // to the centre line instead of spilling over the edges.
    const auto mid = (float) (height / 2);
    const auto amplitude = juce::jmax (0.0f, mid - 6.0f);
    const auto played = OrvimoThemeColours::accent.withAlpha ((juce::uint8) 217);
    const auto unplayed = OrvimoPalette::textDim.withAlpha ((juce::uint8) 166);

    for (int i = 0; i < width; ++i)
    {
        const auto pair = (size_t) overviewPairForColumn (i, width, numPairs);
        const auto minimum = track->overview[2 * pair];
        const auto maximum = track->overview[2 * pair + 1];
        const auto top = juce::jmax (0.0f, mid - maximum * amplitude);
        // The extra pixel keeps silence visible as a line. At height 100, mid is 50 and the
        // amplitude 44: a full-scale pair runs from 6 to 95, and a silent one from 50 to 51.
        const auto bottom = juce::jmin ((float) height, mid - minimum * amplitude + 1.0f);
        // Clamping can leave nothing to draw when both values lie beyond full scale on the same
        // side.
        if (bottom <= top)
            continue;

        g.setColour (playX > (float) i ? played : unplayed);
        g.fillRect (juce::Rectangle<float> ((float) i, top, 1.0f, bottom - top));
    }
}

void ParlexWaveformView::paintLoop (juce::Graphics& g) const
{
    const auto width = (float) getWidth();
    const auto height = getHeight();
    const auto x1 = secondsToX (loopStart);
    const auto x2 = secondsToX (loopEnd);
    // The fill uses the clamped edges, while the edge lines below test the unclamped ones. A loop
    // that continues past the view is therefore filled up to the border without a false end line
    // there.
    const auto left = juce::jlimit (0.0f, width, x1);
    const auto right = juce::jlimit (0.0f, width, x2);
    const auto regionColour = OrvimoThemeColours::accentDeep;

    g.setColour (regionColour.withAlpha ((juce::uint8) (loopOn ? 71 : 31)));
    g.fillRect (juce::Rectangle<float> (left, 0.0f, right - left, (float) height));

    g.setColour (regionColour.withAlpha ((juce::uint8) (loopOn ? 255 : 128)));
    for (const auto x : { x1, x2 })
        if (x >= 0.0f && x < width)
            g.fillRect ((int) x, 0, 1, height);
}

void ParlexWaveformView::paintDragSelection (juce::Graphics& g) const
{
    const auto width = (float) getWidth();
    // The mouse can leave the view during a drag, so both ends are limited to its width.
    const auto left = juce::jlimit (0.0f, width, juce::jmin (pressX, currentX));
    const auto right = juce::jlimit (0.0f, width, juce::jmax (pressX, currentX));
    g.setColour (OrvimoThemeColours::accent.withAlpha ((juce::uint8) 64));
    g.fillRect (juce::Rectangle<float> (left, 0.0f, right - left, (float) getHeight()));
}

void ParlexWaveformView::paintPlayLine (juce::Graphics& g, float playX) const
{
    // A position past the end puts the line beyond the right edge, where it is not drawn.
    if (playX < 0.0f || playX >= (float) getWidth())
        return;

    g.setColour (OrvimoPalette::text);
    g.fillRect ((int) playX, 0, 1, getHeight());
}

void ParlexWaveformView::paintStatusBox (juce::Graphics& g) const
{
    const auto boxWidth = (float) juce::jmin (360, getWidth());
    const auto boxHeight = (float) juce::jmin (26, getHeight());
    const juce::Rectangle<float> box (((float) getWidth() - boxWidth) / 2.0f, ((float) getHeight() - boxHeight) / 2.0f,
                                      boxWidth, boxHeight);

    g.setColour (OrvimoPalette::background.withAlpha ((juce::uint8) 217));
    g.fillRoundedRectangle (box, 5.0f);

    g.setColour (OrvimoThemeColours::accent);
    g.setFont (OrvimoLookAndFeel::displayFontFor (*this, 17.0f));
    drawClippedText (g, overlayText, box, juce::Justification::centred, getLocalBounds());
}

void ParlexWaveformView::paintCentredMessage (juce::Graphics& g, const juce::String& text) const
{
    g.setColour (OrvimoPalette::textDim);
    g.setFont (OrvimoLookAndFeel::displayFontFor (*this, 20.0f));
    drawClippedText (g, text, getLocalBounds().toFloat(), juce::Justification::centred, getLocalBounds());
}

//==============================================================================
void ParlexWaveformView::mouseDown (const juce::MouseEvent& e)
{
    dragging = false;
    pressX = currentX = (float) e.x;
}

void ParlexWaveformView::mouseDrag (const juce::MouseEvent& e)
{
    currentX = (float) e.x;
    // The threshold is tested only until it is first passed. Moving back near the press point
    // afterwards keeps the gesture a drag, so it cannot turn into a seek.
    if (! dragging)
    {
        if (! isBeyondDragThreshold (pressX, currentX))
            return;
        dragging = true;
    }
    repaint();
}

void ParlexWaveformView::mouseUp (const juce::MouseEvent& e)
{
    const auto wasDragging = dragging;
    // Ends the gesture even without a song, so that a song set later shows no stale selection.
    dragging = false;
    if (track == nullptr)
        return;

    const auto x = (float) e.x;
    if (wasDragging)
    {
        const auto loop = loopForDrag (pressX, x, (float) getWidth(), trackLength());
        if (onLoopSelected)
            onLoopSelected (loop.getStart(), loop.getEnd());
        // The selection has to be erased here, because setLoop does not repaint when the owner
        // passes back an unchanged loop.
        repaint();
        return;
    }

    // The clicks of a double-click pass through here too, so a seek is reported as well as the
    // empty loop.
    if (onSeek)
        onSeek (xToSeconds (x));
}

void ParlexWaveformView::mouseDoubleClick (const juce::MouseEvent&)
{
    if (onLoopSelected)
        onLoopSelected (0.0, 0.0);
}

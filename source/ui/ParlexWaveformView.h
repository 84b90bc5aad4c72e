#pragma once

#include "references/ReferenceTrack.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

/** The overview of the B slot's song with its play line, loop region and a status text.

    A click reports a seek, a horizontal drag of more than 6 px reports a loop region and a
    double-click reports the empty loop (0, 0). The view changes nothing itself: the owner
    passes the resulting position and loop back through the setters.
*/
class ParlexWaveformView : public juce::Component,
                           public juce::SettableTooltipClient
{
public:
    ParlexWaveformView() = default;

    /** Called with the clicked time in seconds. */
    std::function<void (double seconds)> onSeek;

    /** Called with the marked region when a drag ends, or with (0, 0) on a double-click. */
    std::function<void (double startSeconds, double endSeconds)> onLoopSelected;

    /** Stores the song shown when it is a different object. */
    void setTrack (std::shared_ptr<ReferenceTrack> newTrack);

    /** Stores the play position when it moved by more than 0.01 s. */
    void setPlayheadSeconds (double seconds);

    /** Stores the loop region and whether looping is on when any of them changed. */
    void setLoop (double startSeconds, double endSeconds, bool loopOn);

    /** A status text drawn over the view (loading, errors); empty for none. */
    void setOverlayText (const juce::String& text);

    double getPlayheadSeconds() const noexcept { return playheadSeconds; }
    double getLoopStart() const noexcept { return loopStart; }
    double getLoopEnd() const noexcept { return loopEnd; }
    bool isLoopOn() const noexcept { return loopOn; }
    const juce::String& getOverlayText() const noexcept { return overlayText; }
    bool isDragging() const noexcept { return dragging; }

    /** The song time under an x position, clamped to the song; 0 without a song or width. */
    double xToSeconds (float x) const;

    /** The x position of a song time; 0 without a song or when it has no length. */
    float secondsToX (double seconds) const;

    /** A press that moved further than this many pixels becomes a drag. */
    static constexpr float dragThreshold = 6.0f;

    /** Whether the mouse has moved far enough from where it went down to mark a loop. */
    static bool isBeyondDragThreshold (float pressX, float x);

    /** The loop marked by a drag between two x positions in a view of the given width, in
        seconds, ordered and clamped to the song; (0, 0) when the width is below 1 px. */
    static juce::Range<double> loopForDrag (float pressX, float releaseX, float width, double lengthSeconds);

    /** The overview pair drawn in pixel column i of a view width pixels wide holding numPairs pairs. */
    static int overviewPairForColumn (int column, int width, int numPairs);

    /** Shown when there is neither a song nor a status text. */
    static juce::String emptyMessage();

    void paint (juce::Graphics& g) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void mouseDoubleClick (const juce::MouseEvent& e) override;

private:
    double trackLength() const;
    void paintWaveform (juce::Graphics& g, float playX) const;
    void paintLoop (juce::Graphics& g) const;
    void paintDragSelection (juce::Graphics& g) const;
    void paintPlayLine (juce::Graphics& g, float playX) const;
    void paintStatusBox (juce::Graphics& g) const;
    void paintCentredMessage (juce::Graphics& g, const juce::String& text) const;

    std::shared_ptr<ReferenceTrack> track;
    juce::String overlayText;
    double playheadSeconds = 0.0;
    double loopStart = 0.0;
    double loopEnd = 0.0;
    bool loopOn = false;
    bool dragging = false;
    float pressX = 0.0f;
    float currentX = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ParlexWaveformView)
};

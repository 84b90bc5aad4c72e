#pragma once

#include "engine/LossyCodec.h"

#include "analysis/AbxSession.h"
#include "analysis/MatchCurve.h"
#include "analysis/MixReadings.h"
#include "analysis/SpectrumBands.h"
#include "core/ParameterSnapshot.h"
#include "engine/PlaybackReadings.h"
#include "references/ReferenceSlot.h"
#include "references/ReferenceTrack.h"
#include "ui/MetricsViewData.h"
#include "ui/SpectrumViewData.h"

#include <array>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

/** What the window shows, worked out from what the processor publishes: the texts, lit and
    enabled states and view data of one refresh, as plain values. The window only draws what
    it is given, so every decision it makes can be tested without one.

    It keeps what a refresh must remember: the message line and what it speaks of, and the
    live spectrum's ballistics. Message thread.
*/
class WindowPresenter
{
public:
    static constexpr int numSlots = 8;

    /** Everything one refresh is made from, read from the processor at one moment. */
    struct Inputs
    {
        BlockParameters parameters;
        PlaybackReadings playback;
        MixReadings mix;
        double sampleRate = 44100.0;

        std::array<ReferenceSlot, numSlots> slots;
        std::array<std::optional<double>, numSlots> timelineOffsets;
        std::array<bool, numSlots> timelineInverted {};
        std::array<double, numSlots> timelineDrifts {};

        /** The codec both sides are heard through, and the true peak each decoded at. */
        LossyCodec heardCodec;
        std::optional<float> decodedPeakA, decodedPeakB;

        /** The installed tracks of the B slot and of side A's slot (nullptr for none). */
        std::shared_ptr<ReferenceTrack> trackB, trackA;

        /** The PLAY button's state. */
        bool freePlay = false;

        AbxSession::Choice abxSelection = AbxSession::a;
        int abxCorrect = 0, abxTrials = 0;

        /** 0 average, 1 live, 2 difference. */
        int spectrumMode = 0;

        /** The Standalone app, which has no host transport, and whether it has an audio
            device open; a plug-in always has one. */
        bool standalone = false;
        bool audioDeviceOpen = true;

        /** The largest output peak since the last refresh, in dB. */
        float outputPeakDb = -100.0f;

        /** The tonal match's curve at the full amount, as the processor last followed it. */
        MatchCurve tonalMatchCurve;
    };

    /** What one slot button shows. */
    struct SlotShown
    {
        juce::String name, path, facts, timelineNote;
        bool hasTrack = false, isLoading = false, hasError = false, isSelected = false, isIncomplete = false;

        bool operator== (const SlotShown& other) const;
        bool operator!= (const SlotShown& other) const { return ! operator== (other); }
    };

    /** Everything the window shows in one refresh. */
    struct Shown
    {
        std::array<SlotShown, numSlots> slots;

        /** The side-A box: item IDs (the parameter's value plus one) with their texts, and
            the ID to select. */
        std::vector<std::pair<int, juce::String>> sourceAItems;
        int sourceAId = 1;
        int platformId = 1;
        int codecId = 1;

        std::shared_ptr<ReferenceTrack> waveformTrack;
        juce::String waveformOverlay;
        double playheadSeconds = 0.0;
        double loopStart = 0.0, loopEnd = 0.0;
        bool loopEnabled = false;

        bool playLit = false;

        /** NULO A-B can be pressed: B is locked to the timeline, or the null is on and can
            be turned off. */
        bool nullEnabled = false;
        juce::String trackInfo;
        juce::String messageLine;

        bool blindTest = false;
        bool listenALit = false, listenBLit = false, listenXLit = false;
        juce::String abxResult;

        int matchIndex = 0, basisIndex = 0, monitorIndex = 0, bandIndex = 0;

        SpectrumViewData spectrum;
        MetricsViewData metrics;

        /** What the output meters show, in dB. */
        float outputLevelDb = -100.0f;
    };

    WindowPresenter();

    /** One refresh. loopRegion is the B slot's stored loop, in seconds. */
    Shown present (const Inputs& inputs, std::pair<double, double> loopRegion);

    /** Puts the outcome of something the user did (a search, a lock) on the message line,
        where it stays until another message replaces it or another slot becomes B. */
    void tell (const juce::String& message, int slotB);

    /** The time text of the track info: whole seconds as minutes and seconds, negative as 0:00. */
    static juce::String formatTime (double seconds);

private:
    /** What the message line holds: a message the user's action or a failed load left, or
        a condition told for as long as it lasts. */
    enum class LineKind
    {
        event,
        timelineMissing,
        hostSyncInStandalone,
        noAudioDevice,
        nullUnlocked
    };

    void updateMessageLine (const Inputs& in);
    void explainHostSyncOnce (const Inputs& in);
    static std::optional<std::pair<LineKind, juce::String>> lastingCondition (const Inputs& in);
    static std::array<SlotShown, numSlots> slotsShown (const Inputs& in);
    static std::vector<std::pair<int, juce::String>> sourceAItemsFor (const Inputs& in);
    static juce::String waveformOverlayFor (const ReferenceSlot& slotB, bool hasB, const ReferenceTrack* trackB);
    static juce::String trackInfoFor (const Inputs& in, bool hasB, double t);
    SpectrumViewData spectrumFor (const Inputs& in, bool hasB, double t);
    static MetricsViewData metricsFor (const Inputs& in, bool hasB, double t);
    static void addTonalMatch (const Inputs& in, SpectrumViewData& spectrum);
    static juce::String toneLineFor (const Inputs& in);

    int messageLineSlot = -1;
    LineKind lineKind = LineKind::event;
    juce::String messageLine;
    std::array<juce::String, numSlots> toldReplacementErrors;
    bool hostSyncExplained = false;
    SpectrumBands liveMixBands {}, liveRefBands {};
};

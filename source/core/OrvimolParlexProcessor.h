#pragma once

#include "analysis/AbxSession.h"
#include "analysis/MixAnalysis.h"
#include "analysis/SectionAlignment.h"
#include "core/EditorViewState.h"
#include "core/ParameterSnapshot.h"
#include "engine/AudioEngine.h"
#include "engine/PlaybackReadings.h"
#include "engine/SlotPlaybackState.h"
#include "engine/TonalMatchFollower.h"
#include "engine/VersionLock.h"
#include "references/ReferenceSlotBank.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <mutex>
#include <optional>

/** The object the host talks to: one per plug-in instance.

    It owns every piece of the plug-in's state (parameters, reference slots, playback
    state, analysers and the values published for the editor). Its block callback is the
    host's adapter: it cleans the host's input, keeps what the host played for the version
    lock, measures the mix, and hands the block to the AudioEngine. Members that more than
    one thread touches are atomics or are guarded by the locks named beside them.
*/
class OrvimolParlexProcessor : public juce::AudioProcessor,
                               private juce::AsyncUpdater,
                               private juce::Timer
{
public:
    OrvimolParlexProcessor();
    ~OrvimolParlexProcessor() override;

    //==============================================================================
    const juce::String getName() const override;

    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlock;

    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    //==============================================================================
    /** The parameter tree in host order; see ParameterIds for the identifiers. */
    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

    /** Every parameter as the next block will read it. Any thread. */
    BlockParameters getBlockParameters() const noexcept { return parameters.read(); }

    /** The slot heard as B, 0 to 7. */
    int getSlotIndexB() const;

    /** The source of side A: -1 for the host's mix, 0 to 7 for a slot. */
    int getSourceAIndex() const;

    /** The sample rate of the last prepareToPlay, 44100 before the first. */
    double getCurrentSampleRate() const noexcept { return currentSampleRate.load(); }

    /** True after a prepareToPlay that changed the rate, until the slot bank has started
        reloading the slots whose tracks are for a rate more than 0.5 Hz away. */
    bool isReloadAllPending() const noexcept { return slotBank.isReloadAllPending(); }

    //==============================================================================
    /** Loads a file into a slot (clamped to 0..7) in the background. Message thread. */
    void loadReferenceFile (int slot, const juce::File& file);

    /** Empties a slot (clamped to 0..7). Message thread. */
    void clearSlot (int slot);

    /** A copy of a slot's status record. Message thread. */
    ReferenceSlot getSlot (int slot) const;

    /** A shared copy of a slot's installed track, or nullptr. */
    std::shared_ptr<ReferenceTrack> getTrack (int slot) const;

    /** A slot's stored loop region in seconds of its song (slot clamped to 0..7). */
    void getLoopRegion (int slot, double& start, double& end) const;

    /** Stores a slot's loop region (slot clamped to 0..7); the audio thread uses it when
        the loop is on and the region is valid for the song. */
    void setLoopRegion (int slot, double start, double end);

    /** Moves the B slot's play position (negative values count as 0); the display follows
        at once and the audio thread applies it at its next block. Message thread. */
    void seekToSeconds (double seconds);

    /** The B slot's play position in seconds; 0 before the rate is known. */
    double getPlayheadSeconds() const;

    /** The largest output peak (dBFS, -100 for none) since the last call, which starts the
        hold afresh: meters read at their own pace still see every block's peak. */
    float takeOutputPeakDb() noexcept { return engine.takeOutputPeakDb(); }

    /** The PLAY button: starts or stops the reference independently of the host. */
    void toggleFreePlay() { freePlay = ! freePlay.load(); }

    /** Moves the B reference to the end of the stretch whose spectra best match the last
        seconds of the mix, and says what came of it (the play position moves only when the
        outcome is a jump). Message thread. */
    SectionAlignment::Outcome alignSectionToMix();

    /** Message thread: a search for where the last seconds the host played without a jump
        lie in a slot's song, to run with VersionLock::search on another thread. */
    VersionLock::Request requestVersionLock (int slot);

    /** Message thread: before a version search, a slot whose audio was set aside is decoded
        again through the slot bank, as a slot heard is; returns whether it is on its way
        back, in which case the search waits for it (see ReferenceSlotBank::bringBack). */
    bool bringSlotBack (int slot) { return slotBank.bringBack (slot); }

    /** Message thread: locks the slot at what the search found, unless the slot's file or
        lock changed since the request. */
    void applyVersionLock (const VersionLock::Request& request, VersionLock::Outcome& outcome);

    /** The three steps at once, on the message thread; may take a second for a long song. */
    VersionLock::Outcome lockSlotToMix (int slot);

    /** Locks a slot to the host's timeline at an offset in seconds (its song's position
        at the timeline's start), its song inverted or not, its clock drifting or not (1e-4
        runs 100 ppm fast). Any thread but the audio thread. */
    void lockSlotToTimeline (int slot, double offsetSeconds, bool inverted = false, double drift = 0.0);

    /** Moves a locked slot's offset by a number of samples at the current rate. Any thread
        but the audio thread. */
    void nudgeTimelineOffset (int slot, double samples);

    /** Lets a slot run on its own clock again. Any thread but the audio thread. */
    void unlockSlotFromTimeline (int slot);

    /** The offset of a slot locked to the timeline, or nothing. Any thread but the audio thread. */
    std::optional<double> getTimelineOffset (int slot) const;

    /** Whether a slot locked to the timeline plays its song upside down. Any thread but the
        audio thread. */
    bool isTimelineInverted (int slot) const;

    /** How much faster a locked slot's song runs than the mix, as followed while it plays. */
    double getTimelineDrift (int slot) const;

    /** The timeline sample up to which the host's mix has been measured against a locked
        slot's song for its drift, or -1. */
    juce::int64 getDriftFollowedUpTo (int slot) const;

    /** The blind test: what is heard, the hidden X and the score. */
    AbxSession& getAbxSession() noexcept { return abxSession; }
    const AbxSession& getAbxSession() const noexcept { return abxSession; }

    /** Starts the blind test afresh: no answers and a new hidden X. */
    void resetAbxTest() { abxSession.reset(); }

    /** Records an answer ("X is B" when answerIsB) and draws a new X. */
    void answerAbx (bool answerIsB) { abxSession.answer (answerIsB); }

    /** Every figure of the host's mix from one moment. Any thread. */
    MixReadings getMixReadings() const noexcept { return mixAnalysis.getReadings(); }

    /** Restarts the mix's long-term figures and averages at the next block (the
        "RESET PROMEDIO" button); the level match follows the new integrated loudness. The
        largest peaks each side decoded at through the codec preview start again too. */
    void requestMixMeterReset() noexcept
    {
        mixAnalysis.requestReset();
        engine.getCodecPreview().restartPeakA();
        engine.getCodecPreview().restartPeakB();
    }

    /** For rendering, where blocks come as fast as the machine runs them: the mix's figures
        that are only shown are measured in the block callback itself rather than on the
        analysis worker, so that none falls behind. Call before prepareToPlay; a host's
        offline bounce does the same by itself. */
    void setMeasuresEverythingInTheBlock (bool shouldMeasureInTheBlock) noexcept
    {
        measuresEverythingInTheBlock = shouldMeasureInTheBlock;
    }

    /** Every block so far has been measured, the worker's share included. Any thread but the
        audio thread; asking wakes the worker for the last samples of a host that stopped. */
    bool hasMixAnalysisCaughtUp() noexcept { return mixAnalysis.hasCaughtUp(); }

    /** Copies up to maxFrames of the most recent mix spectrum frames, oldest first, into
        frames (30 levels each) and returns how many it copied. Message thread. */
    int copyRecentMixFrames (std::vector<float>& frames, int maxFrames)
    {
        return mixAnalysis.copyRecentFrames (frames, maxFrames);
    }

    //==============================================================================
    /** Follows the mix's average and the target's (B's, or every loaded reference's) with the
        match curve and the filter side A's mix is heard through. The timer does it every
        300 ms; message thread. */
    void updateTonalMatch();

    /** The match curve at the full amount as last followed. Message thread. */
    const MatchCurve& getTonalMatchCurve() const noexcept { return tonalMatchFollower.getCurve(); }

    /** The filter designed for that curve. Message thread. */
    const MatchEqualiser::Design& getTonalMatchDesign() const noexcept { return tonalMatchFollower.getDesign(); }

    //==============================================================================
    /** The codec both sides are heard through: the chosen service's while the codec preview
        is on (none for a lossless tier, or with the preview off), or the one set for
        rendering. */
    LossyCodec getHeardCodec() const noexcept { return engine.getCodecPreview().getSelected(); }

    /** For rendering: every block runs both sides through this codec in the block itself,
        whatever the parameters say. Call before prepareToPlay. */
    void setRenderCodec (const LossyCodec& codec);

    /** The largest true peak side A (or B) decoded at since its song last changed, in dBTP
        at the song's own level; nothing before the codec has decoded any of it. */
    std::optional<float> getDecodedPeakDb (bool sideB) const noexcept
    {
        const auto& codecPreview = engine.getCodecPreview();
        return sideB ? codecPreview.getDecodedPeakDbB() : codecPreview.getDecodedPeakDbA();
    }

    /** How many samples were played without their decode because the codec's worker fell
        behind; 0 on a machine that keeps up. */
    juce::int64 getCodecLateSamples() const noexcept { return engine.getCodecPreview().getLateSamples(); }

    /** Every sample handed to the codec has been taken in by its worker. */
    bool hasCodecCaughtUp() const noexcept { return engine.getCodecPreview().hasCaughtUp(); }

    juce::AudioProcessorValueTreeState apvts;

    /** The window's size and spectrum mode, saved with the state. */
    EditorViewState editorView;

    //==============================================================================
    /** The PLAY button's state: the reference plays without the host's transport. An
        atomic of its own, since both sides write it: the window toggles it, and the audio
        thread clears it when the song ends. */
    std::atomic<bool> freePlay { false };

    /** Every figure of the player from its last block; the play line shows a seek made
        since at once. Any thread. */
    PlaybackReadings getPlaybackReadings() const noexcept { return engine.getPlaybackReadings(); }

    /** The level that stands for "no value yet". */
    static constexpr float noLevelDb = MixReadings::noLevelDb;

private:
    void handleAsyncUpdate() override;
    void timerCallback() override;

    juce::File fileOfSlot (int slot) const;
    AudioEngine::Block readBlock (const BlockParameters& parameters) const;
    LossyCodec wantedCodec() const;
    void followCodecChoice();

    static constexpr int timerIntervalMs = 300;

    // Written by prepareToPlay; read by the audio thread, the message thread and loads.
    std::atomic<double> currentSampleRate { 44100.0 };

    SlotPlaybackState playback;
    ReferenceSlotBank slotBank;

    const ParameterSnapshot parameters { apvts };
    MixAnalysis mixAnalysis;
    VersionLock versionLock { playback, [this] (int slot) { return getTrack (slot); } };
    AbxSession abxSession;
    AudioEngine engine { playback };
    TonalMatchFollower tonalMatchFollower { engine.getMatchEqualiser() };

    // Message thread: the codec a render asked for, and where it measures.
    std::optional<LossyCodec> renderCodec;
    bool measuresEverythingInTheBlock = false;

    /** The processor's timer and a prepareToPlay on the host's thread both follow the codec
        choice and report the latency it gives; one at a time. */
    std::mutex codecChoiceLock;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OrvimolParlexProcessor)
};

#include "ui/WindowPresenter.h"

#include "analysis/MatchMoves.h"
#include "engine/StreamingPlatforms.h"
#include "ui/MixMetricsColumn.h"
#include "ui/ParlexMessages.h"

namespace
{
/** Gains and levels at or below this are "no value yet". */
constexpr float missingDb = -99.0f;

// Copies numSpectrumBands floats, so a frame that is not null must hold at least that many. A null
// frame becomes nullopt, which callers read as "nothing to draw at this time".
std::optional<SpectrumBands> bandsOf (const float* frame)
{
    if (frame == nullptr)
        return std::nullopt;

    SpectrumBands bands {};
    std::copy (frame, frame + numSpectrumBands, bands.begin());
    return bands;
}

/** One column of the metrics table from a song's figures, the short-term loudness at time t. */
void fillColumn (const ReferenceTrack& track, double t, float& integrated, float& shortTerm, float& truePeak,
                 float& range, float& width, float& correlation)
{
    integrated = track.integratedLufs;
    shortTerm = track.getShortTermAt (t);
    truePeak = track.truePeakDb;
    range = track.loudnessRange;
    width = track.widthPercent;
    correlation = track.correlation;
}

// The parameter counts from 1 and 0 means no service, so 3 picks index 2. The index is not checked
// against the length of the list: a value above the number of services must not get here.
const StreamingPlatform* previewedPlatform (const BlockParameters& parameters)
{
    return parameters.platform > 0 ? &StreamingPlatforms::all()[(size_t) (parameters.platform - 1)] : nullptr;
}
} // namespace

// A field added to SlotShown has to be added here as well, or two states that differ only in it
// would compare as equal.
bool WindowPresenter::SlotShown::operator== (const SlotShown& other) const
{
    return name == other.name && path == other.path && facts == other.facts && timelineNote == other.timelineNote &&
           hasTrack == other.hasTrack && isLoading == other.isLoading && hasError == other.hasError &&
           isSelected == other.isSelected && isIncomplete == other.isIncomplete;
}

// The member initialisers leave 0 in every band, which the smoothing would take for a real level,
// so both live curves are set to silence before the first refresh.
WindowPresenter::WindowPresenter()
{
    liveMixBands.fill (spectrumSilenceDb);
    liveRefBands.fill (spectrumSilenceDb);
}

juce::String WindowPresenter::formatTime (double seconds)
{
    // The cast drops the fraction and minutes do not roll over into hours: 125.9 gives 2:05 and
    // 3725 gives 62:05.
    const auto whole = (juce::int64) juce::jmax (seconds, 0.0);
    return juce::String::formatted ("%d:%02d", (int) (whole / 60), (int) (whole % 60));
}

WindowPresenter::Shown WindowPresenter::present (const Inputs& in, std::pair<double, double> loopRegion)
{
    const auto& parameters = in.parameters;
    const auto& slotB = in.slots[(size_t) parameters.slotB];
    const auto hasB = in.trackB != nullptr && slotB.hasTrack;
    const auto t = in.playback.playheadSecondsAt (in.sampleRate);

    updateMessageLine (in);

    Shown shown;
    shown.slots = slotsShown (in);
    shown.sourceAItems = sourceAItemsFor (in);
    shown.sourceAId = parameters.sourceA + 2;
    shown.platformId = parameters.platform + 1;
    shown.codecId = parameters.codecPreview + 1;

    shown.waveformTrack = hasB ? in.trackB : nullptr;
    shown.waveformOverlay = waveformOverlayFor (slotB, hasB, in.trackB.get());
    shown.playheadSeconds = t;
    shown.loopStart = loopRegion.first;
    shown.loopEnd = loopRegion.second;
    shown.loopEnabled = parameters.loopEnabled;

    // Without an audio device nothing plays, whatever the button was last set to.
    shown.playLit = in.freePlay && in.audioDeviceOpen;
    shown.nullEnabled = in.timelineOffsets[(size_t) parameters.slotB].has_value() || parameters.nullListen;
    shown.trackInfo = trackInfoFor (in, hasB, t);
    shown.messageLine = messageLine;

    shown.blindTest = parameters.abxMode;
    shown.listenALit = parameters.abxMode ? in.abxSelection == AbxSession::a : ! parameters.listenB;
    shown.listenBLit = parameters.abxMode ? in.abxSelection == AbxSession::b : parameters.listenB;
    shown.listenXLit = parameters.abxMode && in.abxSelection == AbxSession::x;

    if (parameters.abxMode)
        shown.abxResult = ParlexMessages::abxResult (in.abxCorrect, in.abxTrials);

    shown.matchIndex = parameters.matchOn ? 0 : 1;
    shown.basisIndex = parameters.shortTermMatch ? 1 : 0;
    shown.monitorIndex = parameters.monitor;
    shown.bandIndex = parameters.band;

    shown.spectrum = spectrumFor (in, hasB, t);
    addTonalMatch (in, shown.spectrum);
    shown.metrics = metricsFor (in, hasB, t);
    shown.metrics.toneLine = toneLineFor (in);
    shown.outputLevelDb = in.outputPeakDb;
    return shown;
}

// An empty message clears the line. The slot must be the current B slot, because the next refresh
// wipes a line that carries any other.
void WindowPresenter::tell (const juce::String& message, int slotB)
{
    messageLine = message;
    lineKind = LineKind::event;
    messageLineSlot = slotB;
}

//==============================================================================
void WindowPresenter::updateMessageLine (const Inputs& in)
{
    // A message speaks of the slot it came from: another B slot leaves it behind.
    if (in.parameters.slotB != messageLineSlot)
        tell ({}, in.parameters.slotB);

    for (int i = 0; i < numSlots; ++i)
    {
        const auto& s = in.slots[(size_t) i];
        const auto failure = s.failedReplacementError == LoadError::none
                                 ? juce::String()
                                 : ParlexMessages::failedReplacement (s.failedReplacementName, s.failedReplacementError);

        if (failure != toldReplacementErrors[(size_t) i] && failure.isNotEmpty())
            tell (failure, in.parameters.slotB);

        toldReplacementErrors[(size_t) i] = failure;
    }

    explainHostSyncOnce (in);

    if (const auto condition = lastingCondition (in))
    {
        lineKind = condition->first;
        messageLine = condition->second;
    }
    else if (lineKind != LineKind::event)
    {
        tell ({}, in.parameters.slotB);
    }
}

void WindowPresenter::explainHostSyncOnce (const Inputs& in)
{
    // "Follows its transport" reads as following the DAW's position, which only a locked
    // version does: the first time the host plays B, the line says what HOST SYNC does.
    const auto& p = in.parameters;
    if (hostSyncExplained || in.standalone || ! p.followHost || in.freePlay || ! p.listenB || p.abxMode
        || ! in.playback.referencePlaying || in.timelineOffsets[(size_t) p.slotB].has_value())
        return;

    hostSyncExplained = true;
    tell (ParlexMessages::hostSyncFollowsPlayAndStop(), p.slotB);
}

// The order of the tests is the priority, as only the first that holds is told: with no audio
// device open, a missing timeline goes unmentioned until there is one.
std::optional<std::pair<WindowPresenter::LineKind, juce::String>> WindowPresenter::lastingCondition (const Inputs& in)
{
    if (in.standalone && ! in.audioDeviceOpen)
        return std::make_pair (LineKind::noAudioDevice, ParlexMessages::noAudioDevice());

    if (in.playback.timelineMissing)
        return std::make_pair (LineKind::timelineMissing, ParlexMessages::timelineMissing());

    // A null of a song that is not locked is the mix minus a song that runs where it likes.
    if (in.parameters.nullListen && in.slots[(size_t) in.parameters.slotB].hasTrack &&
        ! in.timelineOffsets[(size_t) in.parameters.slotB].has_value())
        return std::make_pair (LineKind::nullUnlocked, ParlexMessages::nullNeedsLock());

    // The Standalone app has no transport of its own to follow: B waits for PLAY.
    const auto& p = in.parameters;
    // Told only when B is what should be heard. A blind test is left out because listenB does not
    // decide what plays there.
    if (in.standalone && p.followHost && ! in.freePlay && p.listenB && ! p.abxMode)
        return std::make_pair (LineKind::hostSyncInStandalone, ParlexMessages::hostSyncInStandalone());

    return std::nullopt;
}

std::array<WindowPresenter::SlotShown, WindowPresenter::numSlots> WindowPresenter::slotsShown (const Inputs& in)
{
    std::array<SlotShown, numSlots> shown;

    for (int i = 0; i < numSlots; ++i)
    {
        const auto& s = in.slots[(size_t) i];
        auto& slot = shown[(size_t) i];
        slot.name = s.fileName();
        slot.path = s.path;
        slot.facts = s.hasTrack ? s.facts.describe() : juce::String();
        const auto& offset = in.timelineOffsets[(size_t) i];
        slot.timelineNote = offset.has_value() ? ParlexMessages::timelineNote (*offset) : juce::String();
        slot.hasTrack = s.hasTrack;
        slot.isLoading = s.isLoading;
        slot.hasError = s.hasFailed();
        slot.isSelected = i == in.parameters.slotB;
        slot.isIncomplete = s.incomplete;
    }

    return shown;
}

std::vector<std::pair<int, juce::String>> WindowPresenter::sourceAItemsFor (const Inputs& in)
{
    // The mix, every slot that can play, and the current source whatever its state, so that
    // the box always names what side A is.
    std::vector<std::pair<int, juce::String>> items { { 1, "Mezcla del DAW" } };

    for (int slot = 0; slot < numSlots; ++slot)
    {
        const auto& s = in.slots[(size_t) slot];

        // The visible number counts from 1 and the ID from 2, so slot index 2 is item 4 and reads
        // "3: name". The number is wrapped in a String because adding an int to a literal would
        // move the pointer instead of joining text.
        if (s.hasTrack || slot == in.parameters.sourceA)
            items.emplace_back (slot + 2, juce::String (slot + 1) + ": " + (s.name.isEmpty() ? "(vacio)" : s.name));
    }

    return items;
}

juce::String WindowPresenter::waveformOverlayFor (const ReferenceSlot& slotB, bool hasB, const ReferenceTrack* trackB)
{
    // Loading comes before the error, so a slot that is being loaded again does not show its
    // earlier failure meanwhile.
    if (slotB.isLoading)
        return "CARGANDO Y ANALIZANDO...";

    if (slotB.error != LoadError::none)
        return "ERROR: " + ParlexMessages::loadError (slotB.error).toUpperCase();

    // A track can be installed with its figures but no samples in memory; the metrics still fill
    // while this text covers the waveform.
    if (hasB && trackB->audio.getNumSamples() == 0)
        return "RECARGANDO EL AUDIO...";

    return {};
}

juce::String WindowPresenter::trackInfoFor (const Inputs& in, bool hasB, double t)
{
    if (! hasB)
        return {};

    // A version locked to a longer mix runs on past its end in silence: the counter stops there.
    const auto& track = *in.trackB;
    juce::String text;
    // Two spaces stand in for the "> " mark so the text keeps its number of characters when
    // playback stops. At t = 200 in a song of 180.5 seconds it reads 3:00 / 3:00.
    text << (in.playback.referencePlaying ? "> " : "  ") << formatTime (juce::jmin (t, track.lengthSeconds)) << " / "
         << formatTime (track.lengthSeconds);

    if (track.truncated)
        text << "  (recortado a 15 min)";

    if (track.incomplete)
        text << "  (archivo incompleto)";

    return text;
}

SpectrumViewData WindowPresenter::spectrumFor (const Inputs& in, bool hasB, double t)
{
    const auto& trackA = in.trackA;
    const auto& trackB = in.trackB;
    const bool aIsSlot = trackA != nullptr;
    const auto* platform = previewedPlatform (in.parameters);

    // The live curves show what is heard; the average ones and their difference are of the
    // whole songs, at the gains the whole songs' loudness gives.
    const auto live = in.spectrumMode == 1;
    SpectrumViewData data;
    // The mix is drawn as measured, with no offset; only a song on side A carries a gain. Mode 2,
    // the difference, takes the same path as the average.
    data.mixOffsetDb = aIsSlot ? (live ? in.playback.gainDbA : in.playback.wholeSongGainDbA) : 0.0f;
    data.refOffsetDb = live ? in.playback.gainDbB : in.playback.wholeSongGainDbB;
    data.mixLabel = aIsSlot ? "A: " + trackA->name.substring (0, 22) : juce::String ("MEZCLA");
    // A previewed service takes precedence over loudness matching in the note, which goes on the B
    // label only.
    const auto levelNote = platform != nullptr        ? "  (" + juce::String (platform->name) + ")"
                           : in.parameters.matchOn ? juce::String ("  (volumen igualado)")
                                                   : juce::String();
    data.refLabel = hasB ? "B: " + trackB->name.substring (0, 22) + levelNote : juce::String ("REFERENCIA");

    // Only this branch touches the smoothed curves. In the other modes they stay as they were and
    // carry on from there when live mode returns.
    if (live)
    {
        std::optional<SpectrumBands> frameA;
        if (in.parameters.sourceA < 0 && in.mix.liveSpectrumValid)
            frameA = in.mix.liveSpectrum;
        else if (aIsSlot)
            frameA = bandsOf (trackA->getFrameAt (t));

        const auto frameB = hasB ? bandsOf (trackB->getFrameAt (t)) : std::nullopt;
        // Smoothing runs with or without a frame. The zero bands passed for a missing one are
        // filler, and the false flag says so.
        smoothSpectrum (liveMixBands, frameA.value_or (SpectrumBands {}), frameA.has_value());
        smoothSpectrum (liveRefBands, frameB.value_or (SpectrumBands {}), frameB.has_value());

        // Presence follows this refresh's frame, not the smoothed bands, which may still hold
        // levels after the frames stop.
        data.hasMix = frameA.has_value();
        data.hasRef = frameB.has_value();
        data.mixBands = liveMixBands;
        data.refBands = liveRefBands;
        data.hintText = "REPRODUCI PARA VER EL ESPECTRO EN TIEMPO REAL";
        return data;
    }

    // When sourceA names a slot whose track is not installed, neither branch runs and hasMix stays
    // false, so the mix's average is not drawn in that slot's place.
    if (in.parameters.sourceA < 0)
    {
        data.hasMix = in.mix.averageReady;
        data.mixBands = in.mix.averageSpectrum;
    }
    else if (aIsSlot)
    {
        data.hasMix = true;
        data.mixBands = trackA->averageSpectrum;
    }

    data.hasRef = hasB;
    if (hasB)
        data.refBands = trackB->averageSpectrum;
    data.hintText = "REPRODUCI LA MEZCLA Y/O CARGA UNA REFERENCIA PARA VER EL ESPECTRO PROMEDIO";
    return data;
}

MetricsViewData WindowPresenter::metricsFor (const Inputs& in, bool hasB, double t)
{
    const auto& trackA = in.trackA;
    const bool aIsSlot = trackA != nullptr;
    const auto& playback = in.playback;
    const auto* platform = previewedPlatform (in.parameters);
    MetricsViewData data;

    if (aIsSlot)
    {
        data.hasMix = true;
        fillColumn (*trackA, t, data.mixIntegrated, data.mixShortTerm, data.mixTruePeak, data.mixRange, data.mixWidth,
                    data.mixCorrelation);
        data.mixTitle = "A";
    }
    else
    {
        fillMixMetricsColumn (data, in.mix);
        data.mixTitle = "MIX";
    }

    if (hasB)
    {
        data.hasRef = true;
        fillColumn (*in.trackB, t, data.refIntegrated, data.refShortTerm, data.refTruePeak, data.refRange,
                    data.refWidth, data.refCorrelation);
    }
    data.refTitle = aIsSlot ? "B" : "REF";

    data.matchGainDb = playback.gainDbB;
    data.capHoldsDownDb = juce::jmax (0.0f, playback.uncappedGainDbB - playback.gainDbB);
    data.matchMeasured = playback.matchHasTarget;
    data.matchEnabled = in.parameters.matchOn;

    // Before any mix has played there is no match to limit: a hot master is held at its own
    // peak, and the note would speak of a raise nobody asked for. A trim or a service's gain
    // is asked for, so it is told.
    const auto raiseAskedFor = aIsSlot || in.mix.integratedLufs > missingDb || in.parameters.trimDb > 0.0f ||
                               platform != nullptr;
    data.peakLimited = playback.peakLimited && raiseAskedFor;

    data.nullListening = in.parameters.nullListen;
    data.hasNullDepth = playback.hasNullDepth;
    data.nullDepthDb = playback.nullDepthDb;
    // Before the fit is ready the version is heard at its match gain.
    const auto fitted = playback.nullGainDb > missingDb;
    data.nullGainDb = fitted ? playback.nullGainDb : playback.gainDbB;
    data.nullInverted = fitted ? playback.nullGainInverted : in.playback.followingTimeline && in.timelineInverted[(size_t) in.parameters.slotB];

    // Following the DAW, a drifting version's offset is the one it plays at now.
    if (const auto& offset = in.timelineOffsets[(size_t) in.parameters.slotB])
    {
        data.hasOffset = true;
        data.offsetSamples = in.playback.followingTimeline ? in.playback.timelineOffsetSamples : *offset * in.sampleRate;
        data.driftPpm = in.playback.followingTimeline ? in.playback.timelineDriftPpm
                                                      : in.timelineDrifts[(size_t) in.parameters.slotB] * 1.0e6;
    }

    if (platform != nullptr)
    {
        data.platformName = platform->name;
        data.platformGainSideADb = aIsSlot ? playback.gainDbA : playback.gainDbMix;
        data.platformTargetLufs = platform->targetLufs;
        data.platformCeilingDb = StreamingPlatforms::raisePeakCeilingDb;
        data.platformSideALearning = ! aIsSlot && playback.previewLearning;

        // A raise that stops short of the target stopped at the ceiling.
        const auto heldByCeiling = [platform] (float lufs, float gainDb)
        {
            return platform->raisesQuietSongs && lufs > MetricsViewData::missing && gainDb > -0.05f &&
                   platform->targetLufs - lufs > gainDb + 0.05f;
        };
        data.platformSideAHeld = ! data.platformSideALearning && heldByCeiling (data.mixIntegrated, data.platformGainSideADb);
        data.platformRefHeld = hasB && heldByCeiling (data.refIntegrated, data.matchGainDb);

        if (in.parameters.codecPreview > 0)
        {
            data.codecLabel = platform->codec.getLabel();
            data.codecLossless = platform->codec.isLossless();
            data.codecArtefacts = in.parameters.codecPreview == 2;
            data.codecPeakSideADb = in.decodedPeakA.value_or (MetricsViewData::missing);
            data.codecPeakRefDb = hasB ? in.decodedPeakB.value_or (MetricsViewData::missing) : MetricsViewData::missing;
        }
    }

    return data;
}

//==============================================================================
void WindowPresenter::addTonalMatch (const Inputs& in, SpectrumViewData& spectrum)
{
    // The match shapes the host's mix: a slot on side A is heard as it is.
    const auto& curve = in.tonalMatchCurve;
    if (! curve.valid || in.parameters.sourceA >= 0)
        return;

    const auto& p = in.parameters;
    spectrum.hasMatchCurve = true;
    spectrum.matchCurveHeard = p.tonalMatch;
    spectrum.matchCurveDb = curve.scaledBy (p.tonalAmount);
    spectrum.matchCurveLabel = "CURVA DE TONO " + juce::String (juce::roundToInt (100.0f * p.tonalAmount)) + " %";
    spectrum.hasMatchSpread = curve.numReferences > 1;

    for (size_t k = 0; k < spectrum.matchCurveDb.size(); ++k)
    {
        spectrum.matchSpreadLowDb[k] = spectrum.matchCurveDb[k] + p.tonalAmount * curve.spreadLowDb[k];
        spectrum.matchSpreadHighDb[k] = spectrum.matchCurveDb[k] + p.tonalAmount * curve.spreadHighDb[k];
    }
}

juce::String WindowPresenter::toneLineFor (const Inputs& in)
{
    const auto& p = in.parameters;
    const auto& curve = in.tonalMatchCurve;

    // Said while it is heard, and beside the difference it would take away.
    if (! p.tonalMatch && in.spectrumMode != 2)
        return {};

    if (p.sourceA >= 0)
        return p.tonalMatch ? "TONO: SOLO PARA LA MEZCLA DEL DAW EN A" : juce::String();

    const auto target = p.tonalTargetAll ? "TONO REFS (" + juce::String (curve.numReferences) + "): "
                                         : juce::String ("TONO B: ");

    if (! curve.valid)
        return curve.numReferences == 0 ? target + "SIN REFERENCIA CARGADA"
                                        : target + "ESPERANDO EL PROMEDIO DE LA MEZCLA";

    return target + MatchMove::describe (MatchMove::largestOf (curve.scaledBy (p.tonalAmount), curve.carried), true);
}

#include "RenderSession.h"

#include "ToolArguments.h"

#include "JsonObjectText.h"
#include "ToolConsole.h"
#include "ToolMessages.h"
#include "core/ParameterIds.h"
#include "references/AudioFileOpener.h"

namespace
{
// Runs the message loop for about 10 milliseconds. The waiting loops here hold the message thread,
// so without this the callbacks they wait for could not be delivered.
void pumpMessages()
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
}

/** Reads the next block of the mix into the buffer's two channels; of a file with more
    channels, its first two. */
bool readMixBlock (juce::AudioFormatReader& mix, juce::AudioBuffer<float>& buffer, juce::int64 start, int numSamples)
{
    if (! mix.read (&buffer, 0, numSamples, start, true, true))
        return false;

    // JUCE's reader copies a mono file to both channels; a host with a mono input bus hands
    // the plug-in its one input channel and an output-only second channel instead.
    if (mix.numChannels == 1)
        buffer.clear (1, 0, numSamples);

    return true;
}
} // namespace

// Reports only whether the transport is playing; position, tempo and the other optional fields
// stay unset.
juce::Optional<juce::AudioPlayHead::PositionInfo> RenderSession::Transport::getPosition() const
{
    PositionInfo info;
    info.setIsPlaying (playing);
    return info;
}

RenderSession::RenderSession (const RenderOptions& renderOptions)
    : options (renderOptions)
{
}

bool RenderSession::setParameters (juce::String& problem)
{
    // Stops at the first value out of range, leaving the earlier ones set.
    for (const auto& parameter : options.parameters)
        if (! setParameter (parameter.parameterId, parameter.value, parameter.given, problem))
            return false;

    if (options.loop)
    {
        // Comes after the named parameters, so that the region goes to the B slot they leave
        // selected.
        processor.setLoopRegion (processor.getSlotIndexB(), options.loop->start, options.loop->end);
        return setParameter (ParameterIds::loopEnabled, 1.0f, "--loop", problem);
    }

    return true;
}

// The id must exist in the processor's parameter set. Both ends of the range are allowed.
bool RenderSession::setParameter (const juce::String& parameterId, float value, const juce::String& given,
                                  juce::String& problem)
{
    auto* parameter = processor.apvts.getParameter (parameterId);
    const auto& range = parameter->getNormalisableRange();

    // Tested before the conversion, which would quietly pull an outside value to the nearest limit
    // instead of reporting it.
    if (value < range.start || value > range.end)
    {
        problem = ToolMessages::tr (
            "%1 is outside the range %2 to %3",
            { given, JsonObjectText::formatNumber (range.start, 2), JsonObjectText::formatNumber (range.end, 2) });
        return false;
    }

    // The parameter object takes a position from 0 to 1: on a linear range of 0 to 8, the value 2
    // is sent as 0.25.
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    return true;
}

void RenderSession::prepare (double sampleRate, int numInputChannels)
{
    const auto input = numInputChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    const auto layoutAccepted = processor.setChannelLayoutOfBus (true, 0, input);
    jassertquiet (layoutAccepted);

    processor.setNonRealtime (options.offline);
    processor.setMeasuresEverythingInTheBlock (true);
    transport.playing = ! options.freePlay;
    processor.setPlayHead (&transport);

    if (options.freePlay)
        processor.toggleFreePlay();

    if (options.codec.has_value() && ! options.codec->isLossless())
        processor.setRenderCodec (*options.codec);

    processor.setRateAndBufferSizeDetails (sampleRate, options.blockSize);
    processor.prepareToPlay (sampleRate, options.blockSize);

    // A new rate makes the slot bank reload every slot that names a file. Served before the
    // first load starts, that request finds no file; served later, it would restart them.
    while (processor.isReloadAllPending())
        pumpMessages();
}

bool RenderSession::loadReferences (juce::String& failedPath, LoadError& error)
{
    // Starts all loads before waiting for any. An empty list passes straight through and succeeds.
    for (int slot = 0; slot < options.referencePaths.size(); ++slot)
        processor.loadReferenceFile (slot, fileFromArgument (options.referencePaths[slot]));

    while (isAnyReferenceLoading())
        pumpMessages();

    for (int slot = 0; slot < options.referencePaths.size(); ++slot)
    {
        const auto status = processor.getSlot (slot);

        // A finished load without a track counts as failed. With several failures, the lowest slot
        // is the one reported.
        if (! status.hasTrack)
        {
            failedPath = options.referencePaths[slot];
            error = status.error;
            return false;
        }
    }

    return true;
}

bool RenderSession::isAnyReferenceLoading() const
{
    for (int slot = 0; slot < options.referencePaths.size(); ++slot)
        if (processor.getSlot (slot).isLoading)
            return true;

    return false;
}

// Example with blocks of 512, a mix of 1000 samples and a latency of 100: the blocks hold 512, 512
// and 76 samples, of which 512, 488 and 0 come from the mix. The first 100 output samples are
// dropped, so 412 + 512 + 76 = 1000 are written.
bool RenderSession::render (juce::AudioFormatReader& mix, juce::AudioFormatWriter* output, juce::int64 endSample,
                            juce::String& error)
{
    juce::AudioBuffer<float> buffer (2, options.blockSize);
    juce::MidiBuffer midi;
    // A negative end becomes 0 and one past the file becomes its length.
    const auto end = juce::jlimit ((juce::int64) 0, mix.lengthInSamples, endSample);

    // As a DAW compensates a plug-in's latency: what the codec delays is taken back, and the
    // mix is followed by as much silence, so the output lines up with the mix.
    const auto latency = (juce::int64) processor.getLatencySamples();

    for (juce::int64 start = 0; start < end + latency; start += options.blockSize)
    {
        const auto numSamples = (int) juce::jmin ((juce::int64) options.blockSize, end + latency - start);
        const auto fromMix = (int) juce::jlimit ((juce::int64) 0, (juce::int64) numSamples, end - start);
        // Gives the last, shorter block its true length while keeping the memory already
        // allocated.
        buffer.setSize (2, numSamples, false, false, true);
        // The buffer still holds the previous block's output, and whatever the mix does not fill
        // must be silence.
        buffer.clear();

        if (fromMix > 0 && ! readMixBlock (mix, buffer, start, fromMix))
        {
            error = ToolMessages::tr ("cannot read the mix");
            return false;
        }

        processor.processBlock (buffer, midi);

        // How much of this block still lies within the latency: all of it, a part, or nothing once
        // start has passed it.
        const auto skipped = (int) juce::jlimit ((juce::int64) 0, (juce::int64) numSamples, latency - start);

        // Without an output the blocks are still processed, which is what playMix relies on. A
        // block wholly inside the latency writes nothing.
        if (output != nullptr && skipped < numSamples
            && ! output->writeFromAudioSampleBuffer (buffer, skipped, numSamples - skipped))
        {
            error = ToolMessages::tr ("cannot write the output");
            return false;
        }
    }

    return true;
}

std::optional<FileProblem> RenderSession::playMix (std::optional<double> endSeconds, juce::String& failedPath)
{
    failedPath = options.mixPath;
    auto loadError = LoadError::none;
    const auto mix = AudioFileOpener::open (fileFromArgument (options.mixPath), loadError);

    if (mix == nullptr)
        return FileProblem::ofFailedLoad (failedPath, loadError);

    // The processor runs at the file's own rate, so the mix needs no resampling.
    prepare (mix->sampleRate, (int) mix->numChannels);

    if (! loadReferences (failedPath, loadError))
        return FileProblem::ofFailedLoad (failedPath, loadError);

    failedPath = options.mixPath;
    // Seconds become whole samples, with any fraction cut off: 1.5 at 48000 Hz is 72000. render
    // limits an end beyond the file.
    const auto end = endSeconds ? (juce::int64) (*endSeconds * mix->sampleRate) : mix->lengthInSamples;
    juce::String error;

    if (! render (*mix, nullptr, end, error))
        return FileProblem { "unreadable", error };

    return std::nullopt;
}

RenderOutcome RenderSession::getOutcome()
{
    RenderOutcome outcome;
    // One reading supplies the gains, limiter state, current peak and playhead, so these belong
    // together.
    const auto playback = processor.getPlaybackReadings();
    outcome.mixIntegratedLufs = processor.getMixReadings().integratedLufs;
    outcome.gainDbB = playback.gainDbB;
    outcome.gainDbA = playback.gainDbA;
    outcome.gainDbMix = playback.gainDbMix;
    outcome.peakLimited = playback.peakLimited;
    outcome.outputPeakDb = playback.outputPeakDb;
    outcome.outputMaxPeakDb = processor.takeOutputPeakDb();
    outcome.referencePlaying = playback.referencePlaying;
    outcome.playheadSeconds = playback.playheadSecondsAt (processor.getCurrentSampleRate());
    return outcome;
}

std::unique_ptr<RenderSession> RenderSession::playMixAgainstReference (const juce::String& commandName,
                                                                       const juce::String& mixPath,
                                                                       const juce::String& referencePath,
                                                                       std::optional<double> endSeconds, int& exitCode)
{
    // Held by pointer because a session cannot be copied, and returned whole so the caller can go
    // on questioning its processor.
    auto session = std::make_unique<RenderSession> (RenderOptions::forMixAndReference (mixPath, referencePath));
    juce::String failedPath;
    const auto problem = session->playMix (endSeconds, failedPath);

    // On success exitCode is left as the caller set it.
    if (! problem.has_value())
        return session;

    ToolConsole::fileError (commandName, failedPath, problem->message);
    exitCode = exitSomeFailed;
    return nullptr;
}

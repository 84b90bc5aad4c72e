#pragma once

#include "FileProblem.h"
#include "RenderOptions.h"
#include "core/OrvimolParlexProcessor.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>
#include <optional>

/** The values the plug-in had published when a render ended. */
struct RenderOutcome
{
    float mixIntegratedLufs = OrvimolParlexProcessor::noLevelDb;
    float gainDbB = 0.0f;
    float gainDbA = 0.0f;
    float gainDbMix = 0.0f;
    bool peakLimited = false;
    float outputPeakDb = OrvimolParlexProcessor::noLevelDb;

    /** The largest sample magnitude of every block the plug-in output, in dBFS. */
    float outputMaxPeakDb = OrvimolParlexProcessor::noLevelDb;
    bool referencePlaying = false;
    double playheadSeconds = 0.0;
};

/** One OrvimolParlexProcessor driven over a file the way a real-time host drives it: the
    parameters set through their objects, a transport that plays from the first block, the
    references loaded through the slot bank, then the mix fed block by block.

    Everything runs on the message thread, which also stands in for the host's audio thread.
*/
class RenderSession
{
public:
    explicit RenderSession (const RenderOptions& options);

    /** Sets the parameters the options name, and the B slot's loop region; false with
        problem set when a value lies outside its parameter's range. */
    bool setParameters (juce::String& problem);

    /** Lays out the buses for the mix (a mono input bus for a mono file), sets the transport
        and the offline flag, and prepares the processor at the mix's rate. */
    void prepare (double sampleRate, int numInputChannels);

    /** Loads each reference into the next slot from the first and waits until every load has
        finished; false with failedPath and the loader's error set when one failed. */
    bool loadReferences (juce::String& failedPath, LoadError& error);

    /** Feeds the mix from its start up to endSample (at most its length) through the
        processor and writes every block that leaves it into output, when there is one;
        false with error set when reading or writing fails. */
    bool render (juce::AudioFormatReader& mix, juce::AudioFormatWriter* output, juce::int64 endSample,
                 juce::String& error);

    /** Opens the mix, prepares for it, loads the references and plays the mix from its start
        to endSeconds (its end when empty) without writing anything. On failure, failedPath
        names the file and the result says what went wrong. */
    std::optional<FileProblem> playMix (std::optional<double> endSeconds, juce::String& failedPath);

    /** A session with the reference in slot 1 that has played the mix up to endSeconds (its
        end when empty); nullptr after a load failure has been reported for the command, with
        exitCode set to the status to return. */
    static std::unique_ptr<RenderSession> playMixAgainstReference (const juce::String& commandName,
                                                                   const juce::String& mixPath,
                                                                   const juce::String& referencePath,
                                                                   std::optional<double> endSeconds, int& exitCode);

    /** What the processor published; the largest output peak covers the whole render. */
    RenderOutcome getOutcome();

    /** The processor, for what a command asks of it after the render. */
    OrvimolParlexProcessor& getProcessor() noexcept { return processor; }

private:
    /** The host's transport: playing throughout, unless the plug-in's own PLAY is to run
        the reference while the host stands still. */
    class Transport final : public juce::AudioPlayHead
    {
    public:
        juce::Optional<PositionInfo> getPosition() const override;

        bool playing = true;
    };

    bool setParameter (const juce::String& parameterId, float value, const juce::String& given, juce::String& problem);
    bool isAnyReferenceLoading() const;

    const RenderOptions options;

    // Declared before the processor, which keeps a pointer to it until it is destroyed.
    Transport transport;
    OrvimolParlexProcessor processor;

    JUCE_DECLARE_NON_COPYABLE (RenderSession)
};

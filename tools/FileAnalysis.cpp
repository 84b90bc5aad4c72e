#include "FileAnalysis.h"

#include "engine/CodecPeak.h"

#include "ToolArguments.h"
#include "ToolMessages.h"
#include "analysis/LoudnessMeter.h"
#include "references/AudioFileOpener.h"

using ToolMessages::tr;

namespace
{
/** 100 ms blocks per short-term window. */
constexpr int shortTermBlocks = 30;

/** The loading track checks for cancellation every few thousand samples; counting those
    checks against the number a file of this length makes gives a share done that is close
    enough for a progress bar. */
class LoadProgress
{
public:
    // Ten seconds at 44100 Hz read at 48000 Hz are 441000 file samples and 480000 track samples: 2
    // decode checks, 2 fixed ones, 8 for statistics and 3 times 59 for analysis, 189 in all. The
    // fixed 2 also keep the divisor above zero for an empty file.
    LoadProgress (juce::int64 fileSamples, double fileRate, double rate, const FileAnalysis::Progress& progressToReport)
        : progress (progressToReport)
    {
        constexpr double decodeChunk = 262144.0, statisticsChunk = 65536.0, analysisBlock = 8192.0;
        constexpr int analysisPasses = 3;
        const auto trackSamples = (double) fileSamples * rate / fileRate;
        expectedChecks = std::ceil ((double) fileSamples / decodeChunk) + 2.0 +
                         std::ceil (trackSamples / statisticsChunk) +
                         analysisPasses * std::ceil (trackSamples / analysisBlock);
    }

    /** Counts one check; never asks to cancel. */
    bool check()
    {
        // The count is an estimate, so the share is capped at 1 when the loader checks more often
        // than expected.
        if (progress)
            progress (juce::jmin (1.0, ++checks / expectedChecks));

        return false;
    }

private:
    // Only a reference is kept, so the caller's function must outlive the load.
    const FileAnalysis::Progress& progress;
    double expectedChecks = 1.0;
    double checks = 0.0;
};

/** The largest short-term loudness over whole 3 s windows, from the track's history. */
float maxShortTermOf (const ReferenceTrack& track)
{
    auto maximum = LoudnessMeter::noLoudness;

    // Entry 29 is the first with a full window behind it, 30 blocks of 100 ms. A track with fewer
    // entries skips the loop and gives noLoudness.
    for (size_t block = shortTermBlocks - 1; block < track.shortTermHistory.size(); ++block)
        maximum = juce::jmax (maximum, track.shortTermHistory[block]);

    return maximum;
}

// Several warnings can apply to one file. Stereo files get none about channels, and with more than
// two channels the layout decides between the two texts: discrete channels are ignored, a named
// layout is folded down.
std::vector<FileWarning> warningsFor (const AudioFileFacts& facts, bool layoutIsDiscrete, const ReferenceTrack& track)
{
    std::vector<FileWarning> warnings;

    if (facts.channels == 1)
        warnings.push_back ({ "dual-mono", tr ("a mono file, measured as dual mono (the plug-in's reading, about 3 LU "
                                               "above a one-channel measurement)") });

    if (facts.channels > 2 && layoutIsDiscrete)
        warnings.push_back ({ "channels-ignored",
                              tr ("%1 channels: only the first two are measured", { juce::String (facts.channels) }) });
    else if (facts.channels > 2)
        warnings.push_back ({ "downmixed", tr ("%1 channels, folded to stereo by the standard downmix (centre and "
                                               "surrounds at -3 dB, LFE left out), as the plug-in plays it",
                                               { juce::String (facts.channels) }) });

    if (track.truncated)
        warnings.push_back ({ "cut", tr ("longer than 15 minutes: only the first 900 s are measured") });

    if (track.incomplete)
        warnings.push_back ({ "incomplete", tr ("incomplete: the file holds less audio than its header claims; the "
                                                "audio that is there is measured") });

    return warnings;
}

// Takes the analysis by value and adds only the problem, so a file that opened but did not load
// keeps its facts.
FileAnalysis failed (FileAnalysis analysis, LoadError error)
{
    analysis.problem = FileProblem::ofFailedLoad (analysis.file, error);
    return analysis;
}
} // namespace

FileAnalysis FileAnalysis::of (const juce::String& argument, std::optional<double> rate, const Progress& progress,
                               const StreamingPlatform* platform)
{
    FileAnalysis analysis;
    analysis.file = argument;

    if (auto problem = FileProblem::beforeOpening (argument))
    {
        analysis.problem = problem;
        return analysis;
    }

    const auto file = fileFromArgument (argument);
    auto error = LoadError::none;
    const auto reader = AudioFileOpener::open (file, error);

    if (reader == nullptr)
        return failed (analysis, error);

    analysis.facts = AudioFileOpener::factsOf (*reader);
    const auto layoutIsDiscrete = reader->getChannelLayout().isDiscreteLayout();
    const auto analysisRate = rate.value_or (reader->sampleRate);
    LoadProgress loadProgress (reader->lengthInSamples, reader->sampleRate, analysisRate, progress);
    const auto track =
        ReferenceTrack::load (file, analysisRate, error, [&loadProgress] { return loadProgress.check(); });

    if (track == nullptr)
        return failed (analysis, error);

    analysis.lengthSeconds = track->truncated ? juce::jmax (track->lengthSeconds, (double) reader->lengthInSamples / reader->sampleRate)
                                              : track->lengthSeconds;
    analysis.maxMomentaryLufs = track->maxMomentaryLufs;
    analysis.maxShortTermLufs = maxShortTermOf (*track);
    analysis.warnings = warningsFor (analysis.facts, layoutIsDiscrete, *track);
    analysis.platform = platform;

    if (platform != nullptr)
        analysis.postCodecTruePeakDb = platform->codec.isLossless()
                                           ? track->truePeakDb
                                           : CodecPeak::measureDb (track->audio, track->sampleRate, platform->codec);

    // Only the figures are reported, so the audio is let go at once.
    analysis.track = track->withoutAudio();
    return analysis;
}

// Loads a 5-minute 44.1 kHz stereo song as a reference for a 48 kHz processor: times real
// time and the peak resident memory above the baseline, against the two buffers a load holds
// at once (the decoded file and the converted track); beside it, in the same run, ffmpeg's
// EBU R128 pass with true peak over the same file, when ffmpeg is installed.

#include "BenchSignals.h"
#include "MemoryUsage.h"
#include "references/ReferenceTrack.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdio>

namespace
{
constexpr double fileRate = 44100.0;
constexpr double processorRate = 48000.0;
constexpr double chunkSeconds = 6.0;
constexpr double megabyte = 1024.0 * 1024.0;

/** Written a few seconds at a time, so that the song never sits in memory whole. */
bool writeSong (const juce::File& file, double seconds)
{
    std::unique_ptr<juce::AudioFormatWriter> writer (
        juce::WavAudioFormat().createWriterFor (new juce::FileOutputStream (file), fileRate, 2, 24, {}, 0));

    if (writer == nullptr)
        return false;

    for (int chunk = 0; chunk < (int) std::ceil (seconds / chunkSeconds); ++chunk)
    {
        const auto audio =
            makeNoiseAndTone (fileRate, juce::jmin (chunkSeconds, seconds - chunk * chunkSeconds), chunk + 1);

        if (! writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples()))
            return false;
    }

    return true;
}

/** The decoded file and the track at the processor's rate. */
double buffersMb (juce::int64 fileSamples)
{
    const auto decoded = 2.0 * (double) fileSamples;
    const auto converted = 2.0 * std::ceil ((double) fileSamples * processorRate / fileRate);
    return (decoded + converted) * sizeof (float) / megabyte;
}

/** Seconds the load took, or 0 when it failed. */
double benchmarkLoad (const juce::File& song, double seconds)
{
    const auto baselineMb = MemoryUsage::currentResidentMb();
    const auto peakBeforeMb = MemoryUsage::peakResidentMb();

    juce::String error;
    std::shared_ptr<ReferenceTrack> track;
    const auto elapsed =
        secondsToRun ([&] { track = ReferenceTrack::load (song, processorRate, error, [] { return false; }); });
    const auto peakMb = MemoryUsage::peakResidentMb();

    if (track == nullptr)
    {
        std::printf ("ReferenceTrack::load failed: %s\n", error.toRawUTF8());
        return 0.0;
    }

    const auto neededMb = buffersMb ((juce::int64) (seconds * fileRate));
    std::printf ("ReferenceTrack::load for 48 kHz: %.1fx real time (%.2f s), I = %.2f LUFS, TP = %.2f dBTP\n",
                 seconds / elapsed, elapsed, (double) track->integratedLufs, (double) track->truePeakDb);
    std::printf ("memory: baseline %.0f MB (peak before the load %.0f MB), peak during the load %.0f MB: +%.0f MB "
                 "against %.0f MB for the two buffers (%.2fx)\n",
                 baselineMb, peakBeforeMb, peakMb, peakMb - baselineMb, neededMb, (peakMb - baselineMb) / neededMb);
    return elapsed;
}

juce::File findOnPath (const juce::String& program)
{
    const auto folders =
        juce::StringArray::fromTokens (juce::SystemStats::getEnvironmentVariable ("PATH", {}), ":", {});

    for (const auto& folder : folders)
        if (const auto candidate = juce::File (folder).getChildFile (program); candidate.existsAsFile())
            return candidate;

    return {};
}

/** The number after label in the summary ffmpeg's ebur128 filter prints last. */
juce::String summaryValue (const juce::String& log, const juce::String& section, const juce::String& label)
{
    const auto summary = log.fromLastOccurrenceOf ("Summary:", false, false);
    return summary.fromFirstOccurrenceOf (section, false, false)
        .fromFirstOccurrenceOf (label, false, false)
        .trimStart()
        .upToFirstOccurrenceOf ("\n", false, false)
        .trim();
}

/** Seconds ffmpeg took, or 0 when it is missing or failed. */
double benchmarkFfmpeg (const juce::File& song, double seconds)
{
    const auto ffmpeg = findOnPath ("ffmpeg");

    if (ffmpeg == juce::File())
    {
        std::printf ("ffmpeg not found: no comparison\n");
        return 0.0;
    }

    juce::ChildProcess process;
    juce::String log;
    auto finished = false;

    const auto elapsed = secondsToRun (
        [&]
        {
            if (! process.start ({ ffmpeg.getFullPathName(), "-nostats", "-hide_banner", "-i", song.getFullPathName(),
                                   "-af", "ebur128=peak=true", "-f", "null", "-" },
                                 juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
                return;

            log = process.readAllProcessOutput();
            finished = process.waitForProcessToFinish (600000) && process.getExitCode() == 0;
        });

    if (! finished)
    {
        std::printf ("ffmpeg failed:\n%s\n", log.getLastCharacters (2000).toRawUTF8());
        return 0.0;
    }

    std::printf ("ffmpeg ebur128=peak=true:        %.1fx real time (%.2f s), I = %s, TP = %s\n", seconds / elapsed,
                 elapsed, summaryValue (log, "Integrated loudness:", "I:").toRawUTF8(),
                 summaryValue (log, "True peak:", "Peak:").toRawUTF8());
    return elapsed;
}
} // namespace

/** Optional argument: seconds of song (default 300). */
int main (int argc, char** argv)
{
    const auto seconds = argc > 1 ? juce::jmax (1.0, std::atof (argv[1])) : 300.0;
    const auto song = juce::File::getSpecialLocation (juce::File::tempDirectory)
                          .getChildFile ("parlex-bench-load")
                          .getNonexistentChildFile ("song", ".wav");
    song.getParentDirectory().createDirectory();

    if (! writeSong (song, seconds))
    {
        std::printf ("cannot write %s\n", song.getFullPathName().toRawUTF8());
        return 1;
    }

    std::printf ("song: %.0f s of 44.1 kHz 24-bit stereo WAV, %.0f MB\n", seconds, (double) song.getSize() / megabyte);
    const auto loadSeconds = benchmarkLoad (song, seconds);
    const auto ffmpegSeconds = benchmarkFfmpeg (song, seconds);

    if (loadSeconds > 0.0 && ffmpegSeconds > 0.0)
        std::printf ("ratio (load speed / ffmpeg speed): %.2f\n", ffmpegSeconds / loadSeconds);

    song.deleteFile();
    return 0;
}

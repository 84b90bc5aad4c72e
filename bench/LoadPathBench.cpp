// Loads a 5-minute 44.1 kHz stereo song as a reference for a 48 kHz processor: times real
// time and the peak resident memory above the baseline, against the two buffers a load may
// hold at once (the decoded file and the converted track). Beside it, in the same rounds,
// `parlex analyze --rate 48000` on the same file, and ffmpeg's EBU R128 pass with true peak
// when ffmpeg is installed. The rounds alternate the three, so that a busy spell on a shared
// machine weighs on each of them; the ratios are the medians over the rounds. Then the same
// song encoded as an AAC .m4a, loaded and run through ffmpeg's pass in alternating rounds.

#include "BenchSignals.h"
#include "MemoryUsage.h"
#include "references/ReferenceTrack.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cstdio>
#include <vector>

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

/** Seconds the load took, or 0 when it failed. The peak memory is only news in the first
    round, before any load has raised it. */
double benchmarkLoad (const juce::File& song, double seconds, bool reportMemory)
{
    const auto baselineMb = MemoryUsage::currentResidentMb();
    const auto peakBeforeMb = MemoryUsage::peakResidentMb();

    auto error = LoadError::none;
    std::shared_ptr<ReferenceTrack> track;
    const auto elapsed =
        secondsToRun ([&] { track = ReferenceTrack::load (song, processorRate, error, [] { return false; }); });
    const auto peakMb = MemoryUsage::peakResidentMb();

    if (track == nullptr)
    {
        std::printf ("ReferenceTrack::load failed: %s\n",
                     error == LoadError::missingFile ? "missing file" : "unsupported format");
        return 0.0;
    }

    std::printf ("ReferenceTrack::load for 48 kHz:  %.1fx real time (%.2f s), I = %.2f LUFS, TP = %.2f dBTP\n",
                 seconds / elapsed, elapsed, (double) track->integratedLufs, (double) track->truePeakDb);

    if (reportMemory)
    {
        const auto neededMb = buffersMb ((juce::int64) (seconds * fileRate));
        std::printf ("memory: baseline %.0f MB (peak before the load %.0f MB), peak during the load %.0f MB: +%.0f MB "
                     "against %.0f MB for the two buffers (%.2fx)\n",
                     baselineMb, peakBeforeMb, peakMb, peakMb - baselineMb, neededMb,
                     (peakMb - baselineMb) / neededMb);
    }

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

/** Runs a program to its end and returns the seconds it took, with its output in log;
    0 when it could not start or failed. */
double secondsToRunProgram (const juce::StringArray& command, juce::String& log)
{
    juce::ChildProcess process;
    auto finished = false;

    const auto elapsed = secondsToRun (
        [&]
        {
            if (! process.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
                return;

            log = process.readAllProcessOutput();
            finished = process.waitForProcessToFinish (600000) && process.getExitCode() == 0;
        });

    if (! finished)
    {
        std::printf ("%s failed:\n%s\n", command[0].toRawUTF8(), log.getLastCharacters (2000).toRawUTF8());
        return 0.0;
    }

    return elapsed;
}

/** Seconds ffmpeg took, or 0 when it is missing or failed. */
double benchmarkFfmpeg (const juce::File& ffmpeg, const juce::File& song, double seconds)
{
    juce::String log;
    const auto elapsed = secondsToRunProgram ({ ffmpeg.getFullPathName(), "-nostats", "-hide_banner", "-i",
                                                song.getFullPathName(), "-af", "ebur128=peak=true", "-f", "null", "-" },
                                              log);

    if (elapsed > 0.0)
        std::printf ("ffmpeg ebur128=peak=true:         %.1fx real time (%.2f s), I = %s, TP = %s\n", seconds / elapsed,
                     elapsed, summaryValue (log, "Integrated loudness:", "I:").toRawUTF8(),
                     summaryValue (log, "True peak:", "Peak:").toRawUTF8());

    return elapsed;
}

/** Seconds the command-line tool took to analyse the song as a 48 kHz session reads it, or
    0 when it failed. */
double benchmarkAnalyzeTool (const juce::File& song, double seconds)
{
    juce::String log;
    const auto elapsed = secondsToRunProgram (
        { PARLEX_TOOL_PATH, "analyze", "--rate", "48000", "--format", "json", song.getFullPathName() }, log);

    if (elapsed > 0.0)
    {
        const auto report = juce::JSON::parse (log)[0];
        std::printf ("parlex analyze --rate 48000:      %.1fx real time (%.2f s), I = %.2f LUFS, TP = %.2f dBTP\n",
                     seconds / elapsed, elapsed, (double) report["integratedLufs"], (double) report["truePeakDb"]);
    }

    return elapsed;
}

/** Seconds the tool took over a list of songs on the given cores (taskset's list, "0" or
    "0,1"), or 0 when it failed. */
double benchmarkAnalyzeList (const juce::Array<juce::File>& songs, const char* cores)
{
    juce::StringArray command { "taskset", "-c", cores, PARLEX_TOOL_PATH, "analyze", "--rate", "48000", "--format", "json" };

    for (const auto& song : songs)
        command.add (song.getFullPathName());

    juce::String log;
    return secondsToRunProgram (command, log);
}

/** Speed ratios a / b of the rounds in which both ran. */
struct RatioSeries
{
    std::vector<double> ratios;

    void addTimes (double secondsA, double secondsB)
    {
        if (secondsA > 0.0 && secondsB > 0.0)
            ratios.push_back (secondsB / secondsA);
    }

    void print (const char* label) const
    {
        if (ratios.empty())
            return;

        auto sorted = ratios;
        std::sort (sorted.begin(), sorted.end());
        juce::StringArray each;

        for (const auto ratio : ratios)
            each.add (juce::String (ratio, 2));

        std::printf ("ratio (%s): %.2f (median of %d rounds: %s)\n", label, sorted[sorted.size() / 2],
                     (int) sorted.size(), each.joinIntoString (", ").toRawUTF8());
    }
};
} // namespace

/** Optional arguments: seconds of song (default 300), rounds (default 3). */
int main (int argc, char** argv)
{
    const auto seconds = argc > 1 ? juce::jmax (1.0, std::atof (argv[1])) : 300.0;
    const auto rounds = argc > 2 ? juce::jmax (1, std::atoi (argv[2])) : 3;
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
    const auto ffmpeg = findOnPath ("ffmpeg");

    if (ffmpeg == juce::File())
        std::printf ("ffmpeg not found: no comparison\n");

    RatioSeries loadToFfmpeg, analyzeToFfmpeg;

    for (int round = 0; round < rounds; ++round)
    {
        std::printf ("round %d\n", round + 1);
        const auto loadSeconds = benchmarkLoad (song, seconds, round == 0);
        const auto analyzeSeconds = benchmarkAnalyzeTool (song, seconds);
        const auto ffmpegSeconds = ffmpeg == juce::File() ? 0.0 : benchmarkFfmpeg (ffmpeg, song, seconds);
        loadToFfmpeg.addTimes (loadSeconds, ffmpegSeconds);
        analyzeToFfmpeg.addTimes (analyzeSeconds, ffmpegSeconds);
    }

    loadToFfmpeg.print ("load speed / ffmpeg speed");
    analyzeToFfmpeg.print ("parlex analyze speed / ffmpeg speed");

    // A list of four songs: the tool reads them on every core it is given, ffmpeg one after
    // the other.
    constexpr int listLength = 4;
    juce::Array<juce::File> list;

    for (int i = 0; i < listLength; ++i)
    {
        list.add (song.getSiblingFile ("list-" + juce::String (i) + ".wav"));
        song.copyFileTo (list.getLast());
    }

    RatioSeries twoCoresToOne, listToFfmpeg;

    for (int round = 0; round < rounds; ++round)
    {
        const auto oneCore = benchmarkAnalyzeList (list, "0");
        const auto twoCores = benchmarkAnalyzeList (list, "0,1");
        const auto ffmpegSeconds = ffmpeg == juce::File() ? 0.0 : listLength * benchmarkFfmpeg (ffmpeg, song, seconds);
        std::printf ("list of %d songs: parlex analyze on one core %.2f s, on two cores %.2f s\n", listLength, oneCore,
                     twoCores);
        twoCoresToOne.addTimes (twoCores, oneCore);
        listToFfmpeg.addTimes (twoCores, ffmpegSeconds);
    }

    twoCoresToOne.print ("the list on two cores / on one core");
    listToFfmpeg.print ("the list on two cores / ffmpeg one song after another");

    for (const auto& file : list)
        file.deleteFile();

    // The same song as an AAC .m4a, decoded by the loader (through FFmpeg's libraries) and by
    // ffmpeg itself with the same loudness filter.
    if (ffmpeg != juce::File())
    {
        const auto aac = song.withFileExtension (".m4a");
        juce::String log;

        if (secondsToRunProgram ({ ffmpeg.getFullPathName(), "-nostats", "-hide_banner", "-y", "-i",
                                   song.getFullPathName(), "-c:a", "aac", "-b:a", "256k", aac.getFullPathName() },
                                 log)
            > 0.0)
        {
            std::printf ("song as AAC .m4a at 256 kbit/s, %.1f MB\n", (double) aac.getSize() / megabyte);
            RatioSeries aacLoadToFfmpeg;

            for (int round = 0; round < rounds; ++round)
            {
                std::printf ("round %d\n", round + 1);
                const auto loadSeconds = benchmarkLoad (aac, seconds, false);
                aacLoadToFfmpeg.addTimes (loadSeconds, benchmarkFfmpeg (ffmpeg, aac, seconds));
            }

            aacLoadToFfmpeg.print ("AAC .m4a load speed / ffmpeg speed");
        }

        aac.deleteFile();
    }

    song.deleteFile();
    return 0;
}

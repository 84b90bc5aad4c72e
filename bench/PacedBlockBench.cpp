// The block callback as a host at a small buffer meets it: one real song heard as B at
// matched loudness (the defaults), another real song as the mix, every meter on, and the
// blocks handed over on a real-time thread at the pace the audio device would ask for them.
// For each rate and block size it quotes the median, mean, 99.9th percentile and worst
// block, in microseconds and as a share of the block's budget (its length in time). The
// first half second is left out: it holds the first touch of every buffer. Beside each rate's
// 32-sample row, the same timing around a block that does nothing shows the machine's own
// floor, so that what the callback adds can be told from the system's noise.

#include "core/OrvimolParlexProcessor.h"
#include "core/ParameterIds.h"
#include "support/PlayingTransport.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <numeric>
#include <pthread.h>
#include <thread>
#include <vector>

namespace
{
const juce::File referenceSong { "/usr/share/hyperrogue/music/hr3-hell.ogg" };
const juce::File mixSong { "/usr/share/hyperrogue/music/hr3-caves.ogg" };
constexpr int referenceSlot = 0;
constexpr int mixSlot = 7;
constexpr double warmUpSeconds = 0.5;

struct Figures
{
    double medianUs = 0, meanUs = 0, p999Us = 0, worstUs = 0;
};

Figures figuresOf (std::vector<double> micros)
{
    Figures figures;
    std::sort (micros.begin(), micros.end());
    const auto at = [&] (double share) { return micros[(size_t) std::min ((double) micros.size() - 1, share * (double) micros.size())]; };
    figures.medianUs = at (0.5);
    figures.p999Us = at (0.999);
    figures.worstUs = micros.back();
    figures.meanUs = std::accumulate (micros.begin(), micros.end(), 0.0) / (double) micros.size();
    return figures;
}

void waitForTracks (OrvimolParlexProcessor& processor)
{
    while (! (processor.getSlot (referenceSlot).hasTrack && processor.getSlot (mixSlot).hasTrack))
    {
        if (processor.getSlot (referenceSlot).hasFailed() || processor.getSlot (mixSlot).hasFailed())
        {
            std::fprintf (stderr, "the songs did not load\n");
            std::exit (1);
        }

        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    }
}

/** Runs fn on a thread at the audio device's real-time priority when the system grants it. */
template <typename Fn>
bool runOnRealtimeThread (Fn&& fn)
{
    std::thread thread (std::forward<Fn> (fn));
    sched_param priority {};
    priority.sched_priority = sched_get_priority_max (SCHED_FIFO) - 10;
    const auto granted = pthread_setschedparam (thread.native_handle(), SCHED_FIFO, &priority) == 0;
    thread.join();
    return granted;
}

/** Hands seconds of the mix song to callback in blocks paced in real time and returns how
    long each call took, in microseconds, after the warm-up. */
template <typename Callback>
std::vector<double> playPaced (Callback&& callback, const juce::AudioBuffer<float>& mix, double rate, int blockSize,
                               double seconds, bool& realtime)
{
    std::vector<double> micros;
    const auto blocks = (int) (seconds * rate / blockSize);
    const auto warmUpBlocks = (int) (warmUpSeconds * rate / blockSize);
    micros.reserve ((size_t) blocks);

    realtime = runOnRealtimeThread (
        [&]
        {
            juce::AudioBuffer<float> block (2, blockSize);
            juce::MidiBuffer midi;
            const auto period = std::chrono::duration<double> (blockSize / rate);
            auto deadline = std::chrono::steady_clock::now();

            for (int index = 0; index < blocks; ++index)
            {
                const auto start = (index * blockSize) % (mix.getNumSamples() - blockSize);
                block.copyFrom (0, 0, mix, 0, start, blockSize);
                block.copyFrom (1, 0, mix, 1, start, blockSize);

                const auto before = std::chrono::steady_clock::now();
                callback (block, midi);
                const auto after = std::chrono::steady_clock::now();

                if (index >= warmUpBlocks)
                    micros.push_back (std::chrono::duration<double, std::micro> (after - before).count());

                deadline += std::chrono::duration_cast<std::chrono::steady_clock::duration> (period);
                std::this_thread::sleep_until (deadline);
            }
        });

    return micros;
}

void printRow (double rate, int blockSize, const Figures& figures, bool realtime, const char* what)
{
    const auto budgetUs = 1.0e6 * blockSize / rate;
    const auto share = [&] (double us) { return 100.0 * us / budgetUs; };

    std::printf ("%8.0f %6d %9.1f | %9.2f %9.2f %9.2f %9.2f | %6.2f%% %6.2f%% %6.2f%% %7.1f | %s%s\n", rate, blockSize,
                 budgetUs, figures.medianUs, figures.meanUs, figures.p999Us, figures.worstUs, share (figures.medianUs),
                 share (figures.p999Us), share (figures.worstUs), figures.p999Us / figures.medianUs,
                 realtime ? "SCHED_FIFO" : "normal", what);
    std::fflush (stdout);
}

void setParameter (OrvimolParlexProcessor& processor, const juce::String& id, float value)
{
    auto* parameter = processor.apvts.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}
} // namespace

/** Optional argument: seconds played per rate and block size (default 10). */
int main (int argc, char** argv)
{
    const auto seconds = argc > 1 ? juce::jmax (1.0, std::atof (argv[1])) : 10.0;
    const juce::ScopedJuceInitialiser_GUI juce;

    if (! referenceSong.existsAsFile() || ! mixSong.existsAsFile())
    {
        std::fprintf (stderr, "needs Debian's hyperrogue-music\n");
        return 1;
    }

    std::printf ("paced blocks, %.0f s each, B heard at matched loudness, every meter on\n", seconds);
    std::printf ("%8s %6s %9s | %9s %9s %9s %9s | %7s %7s %7s %7s | %s\n", "rate", "block", "budget us", "median us",
                 "mean us", "p99.9 us", "worst us", "median%", "p99.9%", "worst%", "p99.9/m", "thread");

    for (const auto rate : { 44100.0, 96000.0, 192000.0 })
    {
        for (const auto blockSize : { 32, 64, 512 })
        {
            OrvimolParlexProcessor processor;
            PlayingTransport transport;
            processor.setPlayHead (&transport);
            processor.prepareToPlay (rate, blockSize);
            processor.loadReferenceFile (referenceSlot, referenceSong);
            processor.loadReferenceFile (mixSlot, mixSong);
            waitForTracks (processor);
            setParameter (processor, ParameterIds::refActive, 1.0f);

            const auto mixTrack = processor.getTrack (mixSlot);
            bool realtime = false;
            const auto playBlock = [&processor] (juce::AudioBuffer<float>& block, juce::MidiBuffer& midi)
            { processor.processBlock (block, midi); };
            const auto figures = figuresOf (playPaced (playBlock, mixTrack->audio, rate, blockSize, seconds, realtime));
            printRow (rate, blockSize, figures, realtime, "");

            // The machine's own floor: the same pace and timing around a block that does
            // nothing, so that what the callback adds can be told from the system's noise.
            if (blockSize == 32)
            {
                const auto doNothing = [] (juce::AudioBuffer<float>& block, juce::MidiBuffer&)
                { asm volatile ("" : : "r"(block.getReadPointer (0)) : "memory"); };
                const auto floor = figuresOf (playPaced (doNothing, mixTrack->audio, rate, blockSize, seconds, realtime));
                printRow (rate, blockSize, floor, realtime, ", an empty block");
            }
        }
    }

    return 0;
}

// Instances at rest, as a session holds them on tracks it does not play: nothing locked, the
// codec preview off, no window. Prints how often each instance's own threads wake, from the
// kernel's count of their context switches over ten seconds, and the resident memory an
// empty prepared instance takes, at 44.1 and 192 kHz.

#include "MemoryUsage.h"
#include "core/OrvimolParlexProcessor.h"

#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace
{
constexpr int numInstances = 16;
constexpr int restSeconds = 10;

/** Context switches of each of this process's threads but the calling one, by thread id. */
std::map<std::string, long> switchesOfOtherThreads()
{
    std::map<std::string, long> switches;
    const auto self = juce::String ((juce::int64) gettid());

    for (const auto& task : juce::File ("/proc/self/task").findChildFiles (juce::File::findDirectories, false))
    {
        if (task.getFileName() == self)
            continue;

        std::ifstream status (task.getChildFile ("status").getFullPathName().toStdString());
        std::string line;
        long total = 0;

        while (std::getline (status, line))
            if (line.rfind ("voluntary_ctxt_switches:", 0) == 0 || line.rfind ("nonvoluntary_ctxt_switches:", 0) == 0)
                total += std::stol (line.substr (line.find (':') + 1));

        switches[task.getFileName().toStdString()] = total;
    }

    return switches;
}

void measureAt (double sampleRate)
{
    const auto before = MemoryUsage::currentResidentMb();
    std::vector<std::unique_ptr<OrvimolParlexProcessor>> instances;

    for (int i = 0; i < numInstances; ++i)
    {
        instances.push_back (std::make_unique<OrvimolParlexProcessor>());
        instances.back()->prepareToPlay (sampleRate, 512);
    }

    // Let every thread start and settle, then count.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (1000);
    const auto memory = (MemoryUsage::currentResidentMb() - before) / numInstances;
    const auto first = switchesOfOtherThreads();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (restSeconds * 1000);
    const auto last = switchesOfOtherThreads();

    long wakes = 0;
    for (const auto& [thread, count] : last)
        if (const auto earlier = first.find (thread); earlier != first.end())
            wakes += count - earlier->second;

    std::printf ("%.1f kHz: %zu threads of the instances; %.1f wake-ups a second per instance at rest; "
                 "%.1f MB resident per empty prepared instance\n",
                 sampleRate / 1000.0, last.size(), (double) wakes / restSeconds / numInstances, memory);
}
} // namespace

int main()
{
    const juce::ScopedJuceInitialiser_GUI framework;

    for (const auto rate : { 44100.0, 192000.0 })
        measureAt (rate);

    return 0;
}

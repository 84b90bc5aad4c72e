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

/** Context switches of each of this process's threads but the calling one, by thread id,
    with the thread's name. */
struct Switches
{
    juce::String name;
    long count = 0;
};

std::map<std::string, Switches> switchesOfOtherThreads()
{
    std::map<std::string, Switches> switches;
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

        switches[task.getFileName().toStdString()] = { task.getChildFile ("comm").loadFileAsString().trim(), total };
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

    // By thread name: the instances' own threads, and the framework's one timer thread that
    // every instance's message-thread timer shares.
    std::map<juce::String, long> wakesByName;
    for (const auto& [thread, now] : last)
        if (const auto earlier = first.find (thread); earlier != first.end())
            wakesByName[now.name] += now.count - earlier->second.count;

    long ownWakes = 0;
    std::printf ("%.1f kHz, wake-ups a second per instance at rest:", sampleRate / 1000.0);

    for (const auto& [name, wakes] : wakesByName)
    {
        std::printf (" %s %.1f;", name.toRawUTF8(), (double) wakes / restSeconds / numInstances);
        ownWakes += name == "JUCE Timer" ? 0 : wakes;
    }

    std::printf (" the instance's own threads %.1f in all. %.1f MB resident per empty prepared instance\n",
                 (double) ownWakes / restSeconds / numInstances, memory);
}
} // namespace

/** The rates to measure at may be given, in Hz; 44100 and 192000 otherwise. */
int main (int argc, char* argv[])
{
    const juce::ScopedJuceInitialiser_GUI framework;
    std::vector<double> rates;

    for (int i = 1; i < argc; ++i)
        rates.push_back (juce::String (argv[i]).getDoubleValue());

    if (rates.empty())
        rates = { 44100.0, 192000.0 };

    for (const auto rate : rates)
        measureAt (rate);

    return 0;
}

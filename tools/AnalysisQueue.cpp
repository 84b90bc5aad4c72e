/*
 * Shares out file indexes among worker threads and keeps each analysis until take collects it. The
 * workers draw from nextFile and fill results under the lock, but analyse outside it, so that
 * files run in parallel. Progress passes through the atomic shareDone without the lock.
 */
#include "AnalysisQueue.h"

#include <chrono>

AnalysisQueue::AnalysisQueue (int files, int numThreads, Analyse analyseFile)
    : numFiles (files), analyse (std::move (analyseFile)), results ((size_t) files),
      shareDone (std::make_unique<std::atomic<double>[]> ((size_t) files))
{
    for (int i = 0; i < numFiles; ++i)
        shareDone[(size_t) i] = 0.0;

    // Three files with eight threads asked for start three; an empty list starts one, which
    // returns at once.
    for (int i = 0; i < juce::jlimit (1, juce::jmax (1, numFiles), numThreads); ++i)
        threads.emplace_back ([this] { analyseWhileFilesRemain(); });
}

AnalysisQueue::~AnalysisQueue()
{
    {
        const std::lock_guard<std::mutex> guard (lock);
        // Leaves no index to draw, so the joins wait just for files already begun.
        nextFile = numFiles;
    }

    for (auto& thread : threads)
        thread.join();
}

void AnalysisQueue::analyseWhileFilesRemain()
{
    for (;;)
    {
        int index = 0;
        {
            const std::lock_guard<std::mutex> guard (lock);

            if (nextFile >= numFiles)
                return;

            index = nextFile++;
        }

        auto analysis = analyse (index, [this, index] (double done) { shareDone[(size_t) index] = done; });
        {
            const std::lock_guard<std::mutex> guard (lock);
            results[(size_t) index] = std::move (analysis);
        }
        finished.notify_all();
    }
}

FileAnalysis AnalysisQueue::take (int index, const std::function<void (double)>& showProgress)
{
    constexpr auto progressInterval = std::chrono::milliseconds (50);
    std::unique_lock<std::mutex> guard (lock);

    while (! finished.wait_for (guard, progressInterval, [&] { return results[(size_t) index].has_value(); }))
    {
        // Unlocked while showProgress runs, so that workers can store results meanwhile.
        guard.unlock();
        showProgress (shareDone[(size_t) index].load());
        guard.lock();
    }

    auto analysis = std::move (*results[(size_t) index]);
    results[(size_t) index].reset();
    return analysis;
}

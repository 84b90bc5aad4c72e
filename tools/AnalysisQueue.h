#pragma once

#include "FileAnalysis.h"

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

/** Analyses a list of files on several threads at once and hands each result back in the
    list's order, as soon as it is done: a long list uses every core while its report still
    comes out file by file, in order.
*/
class AnalysisQueue
{
public:
    /** Analyses file index, reporting how far it got now and then. */
    using Analyse = std::function<FileAnalysis (int index, const FileAnalysis::Progress& progress)>;

    /** Starts numThreads threads (at least one, at most one per file) on numFiles files. */
    AnalysisQueue (int numFiles, int numThreads, Analyse analyse);

    /** Waits for the threads, which stop after the file each is on. */
    ~AnalysisQueue();

    /** The analysis of file index, waiting for it if need be and calling showProgress from
        this thread with its share done while it waits. Each index is taken once, in order. */
    FileAnalysis take (int index, const std::function<void (double)>& showProgress);

private:
    void analyseWhileFilesRemain();

    const int numFiles;
    const Analyse analyse;

    std::mutex lock;
    std::condition_variable finished;
    int nextFile = 0;
    std::vector<std::optional<FileAnalysis>> results;
    std::unique_ptr<std::atomic<double>[]> shareDone;
    std::vector<std::thread> threads;
};

#pragma once

#include <sys/resource.h>

#include <fstream>
#include <string>

/** Resident memory of this process, read from the kernel. */
namespace MemoryUsage
{
/** The largest resident set so far, in MB. */
inline double peakResidentMb()
{
    rusage usage {};
    getrusage (RUSAGE_SELF, &usage);
    return (double) usage.ru_maxrss / 1024.0;
}

/** The resident set now, in MB. */
inline double currentResidentMb()
{
    std::ifstream status ("/proc/self/status");
    std::string line;

    while (std::getline (status, line))
        if (line.rfind ("VmRSS:", 0) == 0)
            return std::stod (line.substr (6)) / 1024.0;

    return 0.0;
}
} // namespace MemoryUsage

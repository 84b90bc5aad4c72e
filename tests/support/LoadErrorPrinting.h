/*
 * Writes a fixed lower-case phrase for each listed error value to a stream, and falls through to
 * "unknown" for a value that the switch does not list.
 */
#pragma once

#include "references/LoadError.h"

#include <ostream>

/** Lets test failures name a loader's error. */
inline std::ostream& operator<< (std::ostream& out, LoadError error)
{
    switch (error)
    {
        case LoadError::none:
            return out << "none";
        case LoadError::missingFile:
            return out << "missing file";
        case LoadError::emptyFile:
            return out << "empty file";
        case LoadError::unsupportedFormat:
            return out << "unsupported format";
    }

    return out << "unknown";
}

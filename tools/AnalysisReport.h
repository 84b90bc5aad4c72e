#pragma once

#include "FileAnalysis.h"
#include "engine/StreamingPlatforms.h"

#include <iosfwd>
#include <memory>

/** Writes the analyses of `parlex analyze` in one of its formats, one file at a time as
    each finishes, so a long list shows its results as it goes. */
class AnalysisReport
{
public:
    virtual ~AnalysisReport() = default;

    /** What comes before the first file: the opening bracket, the header row. */
    virtual void begin() = 0;

    /** One file; last is true for the last one of the list. */
    virtual void add (const FileAnalysis& analysis, bool last) = 0;

    /** What comes after the last file. */
    virtual void end() = 0;

    /** "text", "json" or "csv"; null for any other name. The text table adds a column with
        the gain of platform when one is given; JSON and CSV give every service's. With a
        platform, every format adds its codec's post-codec true peak and trim. */
    static std::unique_ptr<AnalysisReport> create (const juce::String& format, std::ostream& out,
                                                   const StreamingPlatform* platform = nullptr);
};

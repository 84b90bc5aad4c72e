// Arbitrary bytes as a reference file: written under each of a few extensions the plug-in
// opens and loaded as a slot loads it, at a session rate other than the file's own. The end-to-end
// target: the readers have faster targets of their own.
#include "references/AudioFileOpener.h"
#include "references/ReferenceTrack.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace
{
const char* const extensions[] { ".wav", ".aiff", ".flac", ".ogg", ".mp3" };

/** A folder of this process's own, removed when it ends normally. */
const juce::File& scratchFolder()
{
    struct Folder
    {
        Folder() { folder.createDirectory(); }
        ~Folder() { folder.deleteRecursively(); }

        juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                .getChildFile ("parlex-fuzz-loader-" + juce::String (juce::Time::currentTimeMillis()))
                                .getNonexistentSibling();
    };

    static const Folder scratch;
    return scratch.folder;
}

/** Stops the run, naming what did not hold, so that the fuzzer keeps the input. */
void require (bool condition, const char* what)
{
    if (condition)
        return;

    std::fprintf (stderr, "broken: %s\n", what);
    std::abort();
}

bool allFinite (const float* values, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        if (! std::isfinite (values[i]))
            return false;

    return true;
}

/** The bytes as the whole of the file; an empty input leaves an empty file, not none. */
void writeFile (const juce::File& file, const std::uint8_t* data, std::size_t size)
{
    juce::FileOutputStream out (file);
    require (out.openedOk() && out.setPosition (0) && out.truncate().wasOk(),
             "out.openedOk() && out.setPosition (0) && out.truncate().wasOk()");
    require (size == 0 || out.write (data, size), "size == 0 || out.write (data, size)");
}

/** 48 kHz, unless that is the file's own rate. */
double sessionRateFor (const juce::File& file)
{
    auto error = LoadError::none;
    const auto reader = AudioFileOpener::open (file, error);
    return reader != nullptr && std::abs (reader->sampleRate - 48000.0) <= 0.5 ? 44100.0 : 48000.0;
}

/** What every track a load returns must be, whatever the file held. */
void checkTrack (const ReferenceTrack& track, double sessionRate)
{
    const auto length = track.audio.getNumSamples();
    require (track.audio.getNumChannels() == 2 && length >= 1, "track.audio.getNumChannels() == 2 && length >= 1");
    require (length <= (int) std::ceil (ReferenceTrack::maxSeconds * sessionRate) + 1,
             "length <= (int) std::ceil (ReferenceTrack::maxSeconds * sessionRate) + 1");
    require (track.sampleRate == sessionRate, "track.sampleRate == sessionRate");
    require (track.overview.size() == 2 * (size_t) ReferenceTrack::overviewColumns,
             "track.overview.size() == 2 * (size_t) ReferenceTrack::overviewColumns");
    require (track.spectrumFrames.size() == (size_t) track.frameCount * numSpectrumBands,
             "track.spectrumFrames.size() == (size_t) track.frameCount * numSpectrumBands");

    for (int channel = 0; channel < 2; ++channel)
        require (allFinite (track.audio.getReadPointer (channel), (size_t) length),
                 "allFinite (track.audio.getReadPointer (channel), (size_t) length)");

    const float figures[] { track.integratedLufs, track.loudnessRange, track.samplePeakDb, track.truePeakDb,
                            track.widthPercent, track.correlation };
    require (allFinite (figures, std::size (figures)), "allFinite (figures, std::size (figures))");
    require (allFinite (track.spectrumFrames.data(), track.spectrumFrames.size()),
             "allFinite (track.spectrumFrames.data(), track.spectrumFrames.size())");
    require (allFinite (track.averageSpectrum.data(), track.averageSpectrum.size()),
             "allFinite (track.averageSpectrum.data(), track.averageSpectrum.size())");
    require (allFinite (track.shortTermHistory.data(), track.shortTermHistory.size()),
             "allFinite (track.shortTermHistory.data(), track.shortTermHistory.size())");
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    for (const auto* extension : extensions)
    {
        const auto file = scratchFolder().getChildFile (juce::String ("input") + extension);
        writeFile (file, data, size);

        const auto sessionRate = sessionRateFor (file);
        auto error = LoadError::none;
        const auto track = ReferenceTrack::load (file, sessionRate, error, [] { return false; });

        if (track != nullptr)
            checkTrack (*track, sessionRate);
        else
            require (size == 0 ? error == LoadError::emptyFile
                               : error == LoadError::unsupportedFormat || error == LoadError::emptyFile,
                     "a file of no bytes is called empty, any other refusal unsupported or, for a WAV or AIFF "
                     "file that ends where its samples start, empty");
    }

    return 0;
}

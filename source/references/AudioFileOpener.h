#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

/** Opens an audio file through the framework's basic formats (WAV, AIFF, FLAC, Ogg Vorbis,
    MP3), refusing what cannot be a real audio file before anything is allocated for it.

    A corrupt or hostile file must never take the host down: a header that claims an absurd
    rate, more audio than the file could hold, or an MP3 stream made of random bytes ends
    here with a message instead of in a multi-gigabyte buffer or an endless read.
*/
namespace AudioFileOpener
{
/** The reader, or nullptr with error set to "No existe el archivo" (no such regular file) or
    "Formato no soportado" (no format reads it, or its header cannot be true). */
std::unique_ptr<juce::AudioFormatReader> open (const juce::File& file, juce::String& error);

/** True only for a regular file: directories, devices and pipes would block or fail the readers. */
bool existsAsRegularFile (const juce::File& file);

/** Whether a rate is one an audio file or a processor can really run at. */
bool isSaneSampleRate (double rate);

/** The message for a file that is not there. */
juce::String missingFileMessage();

/** The message for a file that cannot be decoded. */
juce::String unsupportedFormatMessage();

/** Rates outside this range are taken as a corrupt header. */
constexpr double minSampleRate = 8000.0;
constexpr double maxSampleRate = 768000.0;
} // namespace AudioFileOpener

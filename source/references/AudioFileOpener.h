#pragma once

#include "references/AudioFileFacts.h"
#include "references/EncodedFile.h"
#include "references/LoadError.h"
#include "references/ReferenceTrack.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <functional>
#include <memory>

/** Opens an audio file for decoding: WAV and AIFF through the framework's readers, FLAC
    through libFLAC, Ogg Vorbis through libvorbisfile, MPEG audio through libmpg123 (gapless)
    and the rest through FFmpeg's libraries. The reader is chosen by the file's bytes, after
    any ID3v2 tags in front of them, and reads the file as if they were not there. What
    cannot be a real audio file is refused before anything is allocated for it.

    A corrupt or hostile file must never take the host down: a header that claims an absurd
    rate or more audio than a compressed file could hold, or an MP3 stream made of random
    bytes, ends here with a message instead of in a multi-gigabyte buffer or an endless read.

    A damaged file keeps the audio it really has. An uncompressed file whose data size is
    missing (0 or 0xFFFFFFFF), or larger than the file, is read to the end of the file; an Ogg
    stream without its final page ends at its last whole page. The FLAC and MP3 readers find
    where their stream really ends while decoding (see audioEndFound).
*/
namespace AudioFileOpener
{
using CancelCheck = std::function<bool()>;

/** The reader, or nullptr with error set to missingFile (no such regular file), emptyFile
    (a file of no bytes, or a WAV or AIFF file that ends where its samples start) or unsupportedFormat (no
    format reads it, or its header cannot be true). incomplete tells whether the file was
    already found to hold less audio than its header claims.

    A stream whose header leaves its length open is counted while opening, up to the longest
    song a track keeps; shouldCancel is asked along the way, and when it returns true the
    result is nullptr with error none. */
std::unique_ptr<juce::AudioFormatReader> open (const juce::File& file, LoadError& error, bool& incomplete,
                                               const CancelCheck& shouldCancel);

/** The same, never cancelled, for callers that read on regardless of damage. */
std::unique_ptr<juce::AudioFormatReader> open (const juce::File& file, LoadError& error);

/** The same for bytes wherever they are (the fuzz targets read from memory); error is never
    missingFile. */
std::unique_ptr<juce::AudioFormatReader> open (const EncodedFile& file, LoadError& error, bool& incomplete,
                                               const CancelCheck& shouldCancel);

/** What the reader's stream holds: its format, rate, channels and, for an uncompressed or
    lossless stream, its depth and whether its samples are floating point. */
AudioFileFacts factsOf (juce::AudioFormatReader& reader);

/** The number of samples the reader's file really holds, as far as reading it has shown: a
    stream decoder that met the end of its stream early reports where that was; any other
    reader its length. */
juce::int64 audioEndFound (const juce::AudioFormatReader& reader);

/** True only for a regular file: directories, devices and pipes would block or fail the readers. */
bool existsAsRegularFile (const juce::File& file);

/** Whether a rate is one an audio file or a processor can really run at. */
bool isSaneSampleRate (double rate);

/** Rates outside this range are taken as a corrupt header. */
constexpr double minSampleRate = 8000.0;
constexpr double maxSampleRate = 768000.0;
} // namespace AudioFileOpener

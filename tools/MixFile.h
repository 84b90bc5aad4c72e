#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

/** Opens the file a render takes as the host's track, through the same basic formats a
    reference is decoded with (WAV, AIFF, FLAC, Ogg Vorbis, MP3).

    Returns nullptr with error set to "No existe el archivo" when there is no such regular
    file, or to "Formato no soportado" when no format reads it or its header cannot be true
    (a rate outside the range references accept, no samples, or more samples than the file
    could hold), so that a corrupt header never turns into hours of rendered silence.
*/
std::unique_ptr<juce::AudioFormatReader> openMixFile (const juce::File& file, juce::String& error);

#pragma once

#include "references/AudioFileKind.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>

/** The body of every per-reader fuzz target: the bytes, held in memory, are opened as the
    loader opens a file when their first bytes name one of kinds (others return at once, so
    that the target's time goes to its own reader), then read the way the loader reads them
    (front to back, at most a few seconds of it) and once more out of order, to reach the
    readers' seeks. No track is analysed: the target is the reader, fast.

    A broken promise (a reader of no channels, a length that is not there, an open that fails
    without saying why) aborts, so the fuzzer keeps the input. */
void fuzzReaderOf (const std::uint8_t* data, std::size_t size, std::initializer_list<AudioFileKind> kinds);

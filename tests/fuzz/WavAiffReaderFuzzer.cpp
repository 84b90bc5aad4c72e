// Any bytes, from memory, as a file of WAV or AIFF through the framework's readers and the opener's checks of
// their chunks.
#include "ReaderFuzzing.h"

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    fuzzReaderOf (data, size, { AudioFileKind::wav, AudioFileKind::aiff });
    return 0;
}

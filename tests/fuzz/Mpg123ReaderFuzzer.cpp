// Any bytes, from memory, as a file of MPEG audio through libmpg123, and bytes of no known kind, which only it may
// still take.
#include "ReaderFuzzing.h"

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    fuzzReaderOf (data, size, { AudioFileKind::mpegAudio, AudioFileKind::unknown });
    return 0;
}

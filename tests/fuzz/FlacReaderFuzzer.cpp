// Any bytes, from memory, as a file of native FLAC through libFLAC.
#include "ReaderFuzzing.h"

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    fuzzReaderOf (data, size, { AudioFileKind::flac });
    return 0;
}

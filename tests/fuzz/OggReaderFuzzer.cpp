// Any bytes, from memory, as a file of Ogg Vorbis through the framework's reader.
#include "ReaderFuzzing.h"

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    fuzzReaderOf (data, size, { AudioFileKind::oggVorbis });
    return 0;
}

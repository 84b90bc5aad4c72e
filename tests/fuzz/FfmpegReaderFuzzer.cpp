// Any bytes, from memory, as a file of M4A/MP4 (AAC, ALAC), Ogg Opus, WavPack and raw AAC through FFmpeg's libraries.
#include "ReaderFuzzing.h"

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    fuzzReaderOf (data, size,
                  { AudioFileKind::mp4, AudioFileKind::oggOpus, AudioFileKind::wavPack, AudioFileKind::adtsAac });
    return 0;
}

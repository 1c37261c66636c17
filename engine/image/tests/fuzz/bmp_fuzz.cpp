// Fuzz target of BmpRead: arbitrary bytes as a BMP file, read through the engine's file table
// pointed at them. Nothing may read or write outside a buffer, keep the file or the Image after
// a failure, or loop without reading.
#include <cstdint>

#include "engine/image/imagereaders.h"
#include "engine/image/tests/fuzz/reader_fuzz.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    reader_fuzz::Start();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    reader_fuzz::Data = data;
    reader_fuzz::Size = size;
    reader_fuzz::Check(BmpRead("fuzz.bmp"));
    return 0;
}

// Fuzz target of PngRead: arbitrary bytes as a PNG file, read through the engine's file table
// pointed at them. Nothing may read or write outside a buffer, keep the file or the Image after
// a failure, or loop without reading. libpng is the system's, built without coverage, so the
// fuzzer cannot see which of its checks a mutation failed; the CRC of every whole chunk is
// therefore written anew before the read, so that mutations reach the chunks' contents instead
// of stopping at their CRCs (the unit tests cover wrong CRCs).
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/image/imagereaders.h"
#include "engine/image/tests/fuzz/reader_fuzz.h"

static uint32_t BigEndian32(const uint8_t *bytes)
{
    return uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 |
           uint32_t(bytes[3]);
}

// After the 8-byte signature: length, type, data, CRC, for each chunk the bytes hold whole.
static void PngFixCrcs(std::vector<uint8_t> *file)
{
    size_t at = 8;
    while (at + 12 <= file->size()) {
        const uint32_t length = BigEndian32(file->data() + at);
        if (length > file->size() - at - 12) {
            return;
        }
        const uint32_t crc = uint32_t(crc32(0, file->data() + at + 4, uInt(length) + 4));
        uint8_t *to = file->data() + at + 8 + length;
        to[0] = uint8_t(crc >> 24);
        to[1] = uint8_t(crc >> 16);
        to[2] = uint8_t(crc >> 8);
        to[3] = uint8_t(crc);
        at += size_t(length) + 12;
    }
}

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    reader_fuzz::Start();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::vector<uint8_t> file(data, data + size);
    PngFixCrcs(&file);
    reader_fuzz::Data = file.data();
    reader_fuzz::Size = file.size();
    reader_fuzz::Check(PngRead("fuzz.png"));
    return 0;
}

// Fuzz target: arbitrary bytes as a native texture body, read as the driver reads it - the
// checked head (GlNativeReadHeader, with and without a caller's length) and then the pixel
// bytes it announces, level by level, in pieces. Nothing may read outside a buffer, allocate
// by what the stream claims, or let through a head the driver could not make a raster of.
#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "engine/core/errors.h"
#include "engine/core/globals.h"
#include "engine/core/registry.h"
#include "engine/core/rasterrecord.h"
#include "engine/core/stream.h"
#include "engine/opengl/glnativeformat.h"

static EngineGlobals *FuzzSetUp()
{
    EngineInstallServices(nullptr, 0);
    RegisterGlobalsExtension(StreamModule.globalsSize, StreamModule.extensionId,
                             StreamModule.open, StreamModule.close);
    auto *block = static_cast<EngineGlobals *>(
        EngineAllocZeroed(1, size_t(GlobalsRegistry.currentSize)));
    std::memcpy(block, &StaticGlobals, sizeof(EngineGlobals));
    CurrentGlobals = block;
    EngineOpenInstances = 1;
    ConstructExtensions(&GlobalsRegistry, block);
    return block;
}

// What the driver relies on once the head is read.
static void CheckHeader(const GlNativeHeader &header, uint32_t limit)
{
    const int32_t layout = header.format & RasterFormatLayoutMask;
    const int32_t known = RasterFormatLayoutMask | RasterFormatMipmap;
    if ((layout != RasterFormat8888 && layout != RasterFormat888) ||
        (header.format & ~known) != 0 || header.width < 1 || header.height < 1 ||
        header.width > GlNativeLargestSide || header.height > GlNativeLargestSide ||
        header.pixelBytes != GlNativePixelBytes(header.format, header.width, header.height) ||
        (limit > 0 && header.pixelBytes + GlNativeRasterRecordSize > limit) ||
        std::memchr(header.name, 0, sizeof header.name) == nullptr ||
        std::memchr(header.maskName, 0, sizeof header.maskName) == nullptr) {
        __builtin_trap();
    }
}

// The levels as the driver reads them into its locks, here into one piece of scratch at a time.
static void ReadPixels(Stream *stream, const GlNativeHeader &header)
{
    static uint8_t scratch[4096];
    const int32_t levels = GlNativeLevelCount(header.format, header.width, header.height);
    for (int32_t level = 0; level < levels; ++level) {
        int64_t left = GlNativeLevelBytes(header.format, header.width, header.height, level);
        while (left > 0) {
            const size_t piece = left < int64_t(sizeof scratch) ? size_t(left) : sizeof scratch;
            if (!StreamReadBytes(stream, scratch, piece)) {
                return;
            }
            left -= int64_t(piece);
        }
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static EngineGlobals *globals = FuzzSetUp();
    (void)globals;

    for (uint32_t limit : {uint32_t(0), uint32_t(size)}) {
        MemoryBlock block = {const_cast<uint8_t *>(data), size};
        Stream *stream = StreamOpen(StreamKindMemory, StreamAccessRead, &block);
        GlNativeHeader header;
        if (GlNativeReadHeader(stream, GlNativeLargestSide, limit, &header)) {
            CheckHeader(header, limit);
            ReadPixels(stream, header);
        }
        StreamClose(stream, nullptr);
    }
    ErrorTake();
    return 0;
}

// Fuzz target: arbitrary bytes as a memory stream, walked with ChunkFind, StringChunkRead (into
// a small buffer and allocated) and ReadExtensions on a registry with a few extensions whose
// readers take too little, exactly enough, and a nested string. Nothing may read or write
// outside a buffer, loop forever or allocate without bound.
#include <cstdint>
#include <cstring>

#include "engine/core/errors.h"
#include "engine/core/globals.h"
#include "engine/core/registry.h"
#include "engine/core/stream.h"

static ExtensionRegistry FuzzRegistry = ExtensionRegistryOf(32);

static Stream *ReadWord(Stream *stream, int32_t length, void *object, int32_t offset, int32_t)
{
    if (length < 4) {
        return stream;   // leaves the bytes to be skipped
    }
    return StreamReadBytes(stream, static_cast<char *>(object) + offset, 4);
}

static Stream *ReadAll(Stream *stream, int32_t length, void *object, int32_t offset,
                       int32_t size)
{
    char scratch[64];
    int32_t left = length;
    while (left > 0) {
        const int32_t piece = left < int32_t(sizeof scratch) ? left : int32_t(sizeof scratch);
        if (!StreamReadBytes(stream, scratch, size_t(piece))) {
            return nullptr;
        }
        left -= piece;
    }
    std::memcpy(static_cast<char *>(object) + offset, scratch, size_t(size));
    return stream;
}

static Stream *ReadName(Stream *stream, int32_t, void *object, int32_t offset, int32_t size)
{
    return StringChunkRead(static_cast<char *>(object) + offset, size_t(size), stream) ? stream
                                                                                      : nullptr;
}

static int32_t PostRead(void *, int32_t, int32_t)
{
    return 1;
}

static EngineGlobals *FuzzSetUp()
{
    EngineInstallServices(nullptr, 0);
    RegisterGlobalsExtension(StreamModule.globalsSize, StreamModule.extensionId,
                             StreamModule.open, StreamModule.close);
    RegisterExtension(&FuzzRegistry, 4, 0x11, nullptr, nullptr, nullptr);
    RegisterExtension(&FuzzRegistry, 8, 0x12, nullptr, nullptr, nullptr);
    RegisterExtension(&FuzzRegistry, 24, 0x13, nullptr, nullptr, nullptr);
    SetExtensionStreaming(&FuzzRegistry, 0x11, ReadWord, nullptr, nullptr);
    SetExtensionStreaming(&FuzzRegistry, 0x12, ReadAll, nullptr, nullptr);
    SetExtensionStreaming(&FuzzRegistry, 0x13, ReadName, nullptr, nullptr);
    SetExtensionPostRead(&FuzzRegistry, 0x12, PostRead);
    auto *block = static_cast<EngineGlobals *>(
        EngineAllocZeroed(1, size_t(GlobalsRegistry.currentSize)));
    std::memcpy(block, &StaticGlobals, sizeof(EngineGlobals));
    CurrentGlobals = block;
    EngineOpenInstances = 1;
    ConstructExtensions(&GlobalsRegistry, block);
    return block;
}

static Stream *OpenBytes(const uint8_t *data, size_t size)
{
    MemoryBlock block = {const_cast<uint8_t *>(data), size};
    return StreamOpen(StreamKindMemory, StreamAccessRead, &block);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static EngineGlobals *globals = FuzzSetUp();
    (void)globals;

    // Every call either consumes a header or fails, so each walk ends; the cap is a backstop.
    const int maxSteps = 100000;
    Stream *stream = OpenBytes(data, size);
    uint32_t length = 0, version = 0;
    for (int i = 0; i < maxSteps && ChunkFind(stream, ChunkTypeExtension, &length, &version);
         ++i) {
        StreamSkip(stream, length);
    }
    StreamClose(stream, nullptr);

    stream = OpenBytes(data, size);
    char small[16];
    for (int i = 0; i < maxSteps; ++i) {
        char *text = (i % 2) ? StringChunkRead(small, sizeof small, stream)
                             : StringChunkRead(nullptr, 0, stream);
        if (!text) {
            break;
        }
        if (text != small) {
            EngineFree(text);
        }
    }
    StreamClose(stream, nullptr);

    stream = OpenBytes(data, size);
    alignas(16) char object[128] = {};
    for (int i = 0; i < maxSteps && ReadExtensions(&FuzzRegistry, stream, object); ++i) {
    }
    StreamClose(stream, nullptr);
    ErrorTake();
    return 0;
}

// The callback shapes of extensions and engine modules. An engine module is an extension of the
// engine's globals: its open and close are the extension's constructor and destructor.
#pragma once

#include <cstdint>

struct Stream;

// (object, offset of the extension's slice, its size) -> the object, or null on failure.
typedef void *(*ExtensionConstructor)(void *object, int32_t offset, int32_t size);
typedef void *(*ExtensionDestructor)(void *object, int32_t offset, int32_t size);
typedef void *(*ExtensionCopy)(void *destination, const void *source, int32_t offset,
                               int32_t size);

// Streaming of an extension's data inside the object's extension chunk.
typedef Stream *(*ExtensionStreamRead)(Stream *stream, int32_t length, void *object,
                                       int32_t offset, int32_t size);
typedef Stream *(*ExtensionStreamWrite)(Stream *stream, int32_t length, const void *object,
                                        int32_t offset, int32_t size);
typedef int32_t (*ExtensionStreamSize)(const void *object, int32_t offset, int32_t size);
typedef int32_t (*ExtensionPostRead)(void *object, int32_t offset, int32_t size);

struct EngineModule {
    uint32_t extensionId;
    int32_t globalsSize;
    ExtensionConstructor open;    // (globals block, offset, size) -> the block, or null
    ExtensionDestructor close;    // -> the block
};

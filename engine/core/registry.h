// Extension registry: how modules add data and callbacks to an object type without the type
// knowing them. A module registers (size, id, callbacks) before the engine opens and gets an
// offset; every object of the type then carries its slice at that offset, constructed and
// destructed with the object and optionally streamed inside its extension chunk.
#pragma once

#include <cstdint>

#include "engine/core/module.h"

struct ExtensionRegistry;
struct Stream;

// One registered extension (entries come from a process-wide pool, 20 per block).
struct ExtensionEntry {
    int32_t offset;
    int32_t size;                     // as requested; the slice takes it rounded up to 4
    uint32_t extensionId;             // also the chunk type of its streamed data
    ExtensionStreamRead streamRead;
    ExtensionStreamWrite streamWrite;
    ExtensionStreamSize streamSize;
    ExtensionPostRead postRead;
    ExtensionConstructor constructor;
    ExtensionDestructor destructor;
    ExtensionCopy copy;
    ExtensionEntry *next;
    ExtensionEntry *prev;
    ExtensionRegistry *registry;
};

// One per extensible type, a static record made with ExtensionRegistryOf(base size).
struct ExtensionRegistry {
    int32_t currentSize;      // base size plus every registered slice
    int32_t baseSize;
    int32_t sizeLimit;        // 0: no limit
    ExtensionEntry *first;    // registration order
    ExtensionEntry *last;
    ExtensionRegistry *nextRegistry;   // every registry with entries, for ReleaseAllExtensions
};

constexpr ExtensionRegistry ExtensionRegistryOf(int32_t baseSize)
{
    return ExtensionRegistry{baseSize, baseSize, 0, nullptr, nullptr, nullptr};
}

// The offset of the new slice (or of the slice already registered under this id), or -1.
int32_t RegisterExtension(ExtensionRegistry *registry, int32_t size, uint32_t extensionId,
                          ExtensionConstructor constructor, ExtensionDestructor destructor,
                          ExtensionCopy copy);
// The extension's offset, or -1 when no extension has that id.
int32_t SetExtensionStreaming(ExtensionRegistry *registry, uint32_t extensionId,
                              ExtensionStreamRead read, ExtensionStreamWrite write,
                              ExtensionStreamSize size);
int32_t SetExtensionPostRead(ExtensionRegistry *registry, uint32_t extensionId,
                             ExtensionPostRead postRead);
const ExtensionEntry *FindExtension(const ExtensionRegistry *registry, uint32_t extensionId);

void *ConstructExtensions(ExtensionRegistry *registry, void *object);
void *DestructExtensions(ExtensionRegistry *registry, void *object);
int32_t ExtensionsStreamSize(const ExtensionRegistry *registry, const void *object);
ExtensionRegistry *WriteExtensions(ExtensionRegistry *registry, Stream *stream,
                                   const void *object);
ExtensionRegistry *ReadExtensions(ExtensionRegistry *registry, Stream *stream, void *object);
ExtensionRegistry *SkipExtensions(ExtensionRegistry *registry, Stream *stream);

// The registry of the engine globals, whose extensions are the modules.
extern ExtensionRegistry GlobalsRegistry;

// Registers a module's slice of the engine globals: its offset, or -1.
int32_t RegisterGlobalsExtension(int32_t size, uint32_t extensionId, ExtensionConstructor open,
                                 ExtensionDestructor close);

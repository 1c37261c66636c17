// Memory services: the memory-function table through which the engine and its applications
// allocate. Entry point: EngineGetMemoryFunctions.
#pragma once

#include <cstddef>

struct MemoryFunctionTable {
    void *(*memAlloc)(size_t size);
    void (*memFree)(void *block);
    void *(*memResize)(void *block, size_t size);
    void *(*memAllocZeroed)(size_t count, size_t size);   // null when count * size overflows
};

// The table in use; it holds the platform runtime's allocator unless a caller replaced it.
MemoryFunctionTable *EngineGetMemoryFunctions();

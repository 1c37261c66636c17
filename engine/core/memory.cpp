// Memory services: the default memory-function table (the platform runtime's allocator).
#include "engine/core/memory.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

static void *MemoryAllocZeroedDefault(size_t count, size_t size)
{
    if (size != 0 && count > SIZE_MAX / size) {
        return nullptr;
    }
    void *block = std::malloc(count * size);
    if (block) {
        std::memset(block, 0, count * size);
    }
    return block;
}

static MemoryFunctionTable MemoryFunctions = {
    std::malloc,
    std::free,
    std::realloc,
    MemoryAllocZeroedDefault,
};

MemoryFunctionTable *EngineGetMemoryFunctions()
{
    return &MemoryFunctions;
}

// The engine globals' fixed part and the services installed into it before any module exists:
// memory, pool, string and file functions and the pool of extension entries.
#include <cstring>

#include "engine/core/core_local.h"
#include "engine/core/globals.h"
#include "engine/core/registry.h"

EngineGlobals StaticGlobals;
EngineGlobals *CurrentGlobals;
int32_t EngineOpenInstances;

// Allocate-zeroed for a caller's table that has none: its allocate, then zero filling.
static void *AllocZeroedThroughTable(size_t count, size_t size)
{
    if (size != 0 && count > SIZE_MAX / size) {
        return nullptr;
    }
    void *block = CurrentGlobals->memoryFunctions.memAlloc(count * size);
    if (block) {
        std::memset(block, 0, count * size);
    }
    return block;
}

int32_t EngineInstallServices(const MemoryFunctionTable *memory, int32_t flags)
{
    CurrentGlobals = &StaticGlobals;
    EngineGlobals *globals = CurrentGlobals;
    if (flags & EngineFlagNoPooling) {
        globals->poolAllocate = PoolAllocateDirect;
        globals->poolFree = PoolFreeDirect;
    } else {
        globals->poolAllocate = PoolAllocate;
        globals->poolFree = PoolFree;
    }
    globals->stringFunctions = DefaultStringFunctions;
    globals->memoryFunctions = memory ? *memory : DefaultMemoryFunctions;
    if (!globals->memoryFunctions.memAllocZeroed) {
        globals->memoryFunctions.memAllocZeroed = AllocZeroedThroughTable;
    }
    PoolListReset();
    globals->fileFunctions = DefaultFileFunctions;
    if (!ExtensionEntryPoolCreate()) {
        EngineRemoveServices();
        return 0;
    }
    return 1;
}

void EngineRemoveServices()
{
    ReleaseAllExtensions();
    PoolListReset();
}

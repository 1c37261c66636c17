// The engine globals' fixed part and the services installed into it before any module exists:
// memory, pool, string and file functions and the pool of extension entries.
#include "engine/core/core_local.h"
#include "engine/core/globals.h"
#include "engine/core/registry.h"

EngineGlobals StaticGlobals;
EngineGlobals *CurrentGlobals;
int32_t EngineOpenInstances;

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
        globals->memoryFunctions.memAllocZeroed = MemoryAllocZeroedThroughTable;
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

// The pooled-module helper: open, close, allocate and free for object types whose module
// globals are their pool (pooledmodule.h). Depends on the memory services and the error slot.
#include "engine/core/pooledmodule.h"

#include <cstring>

#include "engine/core/errors.h"
#include "engine/core/globals.h"
#include "engine/core/memory.h"
#include "engine/core/registry.h"

static BlockPool **PooledModulePoolSlot(const PooledModule *module, void *globals)
{
    return reinterpret_cast<BlockPool **>(static_cast<char *>(globals) + module->globalsOffset);
}

void *PooledModuleOpen(PooledModule *module, void *globals, int32_t offset)
{
    // Extensions registered before the open are part of every entry.
    const size_t size =
        module->registry ? size_t(module->registry->currentSize) : module->entrySize;
    BlockPool *pool = PoolCreate(size, module->entriesPerBlock, module->alignment);
    if (!pool) {
        return nullptr;
    }
    module->globalsOffset = offset;
    *PooledModulePoolSlot(module, globals) = pool;
    ++module->instances;
    return globals;
}

void *PooledModuleClose(PooledModule *module, void *globals)
{
    BlockPool **slot = PooledModulePoolSlot(module, globals);
    if (*slot) {
        PoolDestroy(*slot);
        *slot = nullptr;
    }
    --module->instances;
    return globals;
}

void *PooledModuleAllocate(PooledModule *module)
{
    if (module->instances == 0) {
        ErrorSet(ErrorModuleCore, ErrorEngineState);
        return nullptr;
    }
    BlockPool *pool = *PooledModulePoolSlot(module, CurrentGlobals);
    void *entry = EnginePoolAllocate(pool);
    if (entry) {
        std::memset(entry, 0, pool->entrySize);
    }
    return entry;
}

void PooledModuleFree(PooledModule *module, void *entry)
{
    EnginePoolFree(*PooledModulePoolSlot(module, CurrentGlobals), entry);
}

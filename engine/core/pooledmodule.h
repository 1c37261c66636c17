// Pooled modules: the engine module of an object type whose globals are the one BlockPool its
// objects come from. A type states its record (through its registry, or a fixed size), its
// block count and alignment; the module's open makes the pool and its close destroys it, and
// the type's create and destroy take entries from it and give them back.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/core/module.h"

struct BlockPool;
struct ExtensionRegistry;

// One static record per object type; the first four fields are the type's, the last two are
// written by the module's open and close.
struct PooledModule {
    ExtensionRegistry *registry;   // entry size: its current size at open; null for entrySize
    size_t entrySize;
    size_t alignment;
    int32_t entriesPerBlock;
    int32_t globalsOffset;         // of the slice that holds the pool
    int32_t instances;             // opened and not yet closed
};

// The slice of a pooled module's globals: the pool alone.
constexpr int32_t PooledModuleGlobalsSize = int32_t(sizeof(BlockPool *));

// The open and close of the module, for modules that do more around them; null when the pool
// cannot be made.
void *PooledModuleOpen(PooledModule *module, void *globals, int32_t offset);
void *PooledModuleClose(PooledModule *module, void *globals);

// A zeroed entry, or null: error 0x80000001 while the module is closed, or out of memory.
void *PooledModuleAllocate(PooledModule *module);
void PooledModuleFree(PooledModule *module, void *entry);

template <PooledModule &Module>
void *PooledModuleOpenOf(void *globals, int32_t offset, int32_t)
{
    return PooledModuleOpen(&Module, globals, offset);
}

template <PooledModule &Module>
void *PooledModuleCloseOf(void *globals, int32_t, int32_t)
{
    return PooledModuleClose(&Module, globals);
}

// The EngineModule of a type that needs nothing beyond its pool.
template <PooledModule &Module>
constexpr EngineModule PooledModuleDescriptor(uint32_t extensionId)
{
    return EngineModule{extensionId, PooledModuleGlobalsSize, PooledModuleOpenOf<Module>,
                        PooledModuleCloseOf<Module>};
}

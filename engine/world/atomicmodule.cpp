// The atomics and clumps module (0x504): its open makes both pools, its close destroys every
// Clump still alive (with its Atomics), then every Atomic in no Clump, then the pools. Depends
// on Atomics and Clumps.
#include <cstddef>

#include "engine/core/list.h"
#include "engine/world/atomic.h"
#include "engine/world/world_local.h"

static void *AtomicModuleOpen(void *globals, int32_t offset, int32_t)
{
    AtomicGlobals *atomics =
        reinterpret_cast<AtomicGlobals *>(static_cast<char *>(globals) + offset);
    *atomics = AtomicGlobals{};
    ListInit(&atomics->liveAtomics);
    ListInit(&atomics->liveClumps);
    if (!PooledModuleOpen(&AtomicPool, globals, offset)) {
        return nullptr;
    }
    if (!PooledModuleOpen(&ClumpPool, globals,
                          offset + int32_t(offsetof(AtomicGlobals, clumpPool)))) {
        PooledModuleClose(&AtomicPool, globals);
        return nullptr;
    }
    return globals;
}

// Clumps first, which take their Atomics with them, then the Atomics in no Clump.
static void *AtomicModuleClose(void *globals, int32_t offset, int32_t)
{
    AtomicGlobals *atomics =
        reinterpret_cast<AtomicGlobals *>(static_cast<char *>(globals) + offset);
    while (!ListEmpty(&atomics->liveClumps)) {
        ClumpDestroy(reinterpret_cast<Clump *>(reinterpret_cast<char *>(atomics->liveClumps.next) -
                                               offsetof(Clump, liveLink)));
    }
    while (!ListEmpty(&atomics->liveAtomics)) {
        AtomicDestroy(reinterpret_cast<Atomic *>(
            reinterpret_cast<char *>(atomics->liveAtomics.next) - offsetof(Atomic, liveLink)));
    }
    PooledModuleClose(&ClumpPool, globals);
    return PooledModuleClose(&AtomicPool, globals);
}

const EngineModule AtomicModule = {0x504, int32_t(sizeof(AtomicGlobals)), AtomicModuleOpen,
                                   AtomicModuleClose};


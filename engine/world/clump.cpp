// Clumps: the registry, creation, the Atomic list and its walk, and destruction with the
// Clump's Atomics and Frame hierarchy. The pool is the atomics and clumps module's. Depends on
// the core and Atomics.
#include "engine/core/frame.h"
#include "engine/core/registry.h"
#include "engine/world/atomic.h"
#include "engine/world/world_local.h"

#include <cstddef>

ExtensionRegistry ClumpRegistry = ExtensionRegistryOf(int32_t(sizeof(Clump)));

int32_t ClumpRegisterExtension(int32_t size, uint32_t extensionId,
                               ExtensionConstructor constructor, ExtensionDestructor destructor,
                               ExtensionCopy copy)
{
    return RegisterExtension(&ClumpRegistry, size, extensionId, constructor, destructor, copy);
}

static Clump *ClumpIdentity(Clump *clump)
{
    return clump;
}

static Atomic *AtomicOfClumpLink(ListLink *link)
{
    return reinterpret_cast<Atomic *>(reinterpret_cast<char *>(link) -
                                      offsetof(Atomic, clumpLink));
}

Clump *ClumpCreate()
{
    AtomicGlobals *atomics = AtomicModuleGlobals();
    Clump *clump = static_cast<Clump *>(PooledModuleAllocate(&ClumpPool));
    if (!clump) {
        return nullptr;
    }
    clump->object = ObjectHeader{ObjectTypeClump, 0, 0, 0, nullptr};
    ListInit(&clump->atomics);
    clump->callback = ClumpIdentity;
    // A failed constructor has undone the others: the Clump never was.
    if (!ConstructExtensions(&ClumpRegistry, clump)) {
        PooledModuleFree(&ClumpPool, clump);
        return nullptr;
    }
    ListInsertAfter(&atomics->liveClumps, &clump->liveLink);
    return clump;
}

Clump *ClumpAddAtomic(Clump *clump, Atomic *atomic)
{
    // An Atomic belongs to one Clump: joining this one takes it out of any other.
    AtomicLeaveClump(atomic);
    ListInsertAfter(&clump->atomics, &atomic->clumpLink);
    atomic->clump = clump;
    return clump;
}

Clump *ClumpRemoveAtomic(Clump *clump, Atomic *atomic)
{
    if (atomic->clump == clump) {
        AtomicLeaveClump(atomic);
    }
    return clump;
}

Clump *ClumpForAllAtomics(Clump *clump, ClumpAtomicCallback callback, void *data)
{
    for (ListLink *link = clump->atomics.next, *next; link != &clump->atomics; link = next) {
        next = link->next;
        if (!callback(AtomicOfClumpLink(link), data)) {
            break;
        }
    }
    return clump;
}

int32_t ClumpDestroy(Clump *clump)
{
    DestructExtensions(&ClumpRegistry, clump);
    while (!ListEmpty(&clump->atomics)) {
        Atomic *atomic = AtomicOfClumpLink(clump->atomics.next);
        AtomicLeaveClump(atomic);
        AtomicRelease(atomic);
    }
    if (Frame *frame = ClumpGetFrame(clump)) {
        FrameDestroyHierarchy(frame);
        clump->object.parent = nullptr;
    }
    ListRemove(&clump->liveLink);
    PooledModuleFree(&ClumpPool, clump);
    return 1;
}

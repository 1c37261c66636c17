// Resource arena: a least-recently-used cache, at frame granularity, of data its owners can
// rebuild (instanced vertices), held in one region managed by ResourceHeap. Entry points
// ResourceAlloc, ResourceTouch, ResourceFree, ResourceFrameMark, ResourceEmpty; the module
// ResourceArenaModule (0x40B) owns the region from engine start to stop.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/core/list.h"

struct EngineModule;
struct ResourceEntry;

// Called before an entry goes (freed, evicted or emptied), while the owner's reference still
// holds it.
typedef void (*ResourceDestroyCallback)(ResourceEntry *entry);

// Header of every entry; the owner's data follows it, 16-byte aligned.
struct alignas(16) ResourceEntry {
    ListLink link;                     // in the older or recent list; both null outside the arena
    size_t size;                       // data bytes the owner asked for
    void *owner;
    ResourceEntry **ownerRef;          // the owner's field that holds this entry, or null
    ResourceDestroyCallback destroy;   // or null
};

inline void *ResourceData(ResourceEntry *entry)
{
    return entry + 1;
}

// The arena's slice of the engine globals. Written only by the arena functions.
struct ResourceArenaGlobals {
    size_t arenaSize;               // bytes in the region
    size_t bytesInUse;              // data sizes of the entries held in the region
    size_t bytesEvictedThisFrame;   // data sizes evicted from the recent list since the last mark
    void *region;                   // the ResourceHeap's region
    ListLink listA;                 // the two list heads behind `older` and `recent`
    ListLink listB;
    ListLink *older;                // not used since the last frame mark, most recent first
    ListLink *recent;               // used since the last frame mark, most recent first
};

constexpr uint32_t ResourceArenaId = 0x40B;
constexpr size_t ResourceArenaDefaultSize = 2 * 1024 * 1024;

// A new entry of `size` data bytes, stored through `ownerRef` (when not null) and returned.
// In the arena (inArena non-zero), the least recently used entries are evicted until it fits;
// when nothing is left to evict the error is ErrorArenaFull. Otherwise it is a plain allocation,
// which the arena never evicts or empties: its owner frees it with ResourceFree. On failure
// the reference is cleared and null returned.
ResourceEntry *ResourceAlloc(void *owner, ResourceEntry **ownerRef, size_t size, int32_t inArena,
                             ResourceDestroyCallback destroy);

// A cache entry for data its owner needs in this frame (instanced meshes): in the arena when it
// fits there by evicting only entries not used since the last frame mark; otherwise, rather
// than evict what this frame has drawn (which would then be rebuilt every frame), a plain
// allocation as above, which its owner frees. Null (0x80000013) only without memory.
ResourceEntry *ResourceAllocCache(void *owner, ResourceEntry **ownerRef, size_t size,
                                  ResourceDestroyCallback destroy);

// Marks an entry as used in this frame (moves it to the front of the recent list).
ResourceEntry *ResourceTouch(ResourceEntry *entry);

// Runs the destroy callback, clears the owner's reference and releases the entry.
int32_t ResourceFree(ResourceEntry *entry);

// Ends a frame: everything becomes older, what was used in the frame first.
int32_t ResourceFrameMark();

// Releases every entry of the arena as ResourceFree does.
int32_t ResourceEmpty();

// The region size of the next open; 0 means the default of 2 MiB.
void ResourceArenaSetSize(size_t bytes);

// The open arena's globals, or null while it is closed.
ResourceArenaGlobals *ResourceArenaGetGlobals();

extern const EngineModule ResourceArenaModule;

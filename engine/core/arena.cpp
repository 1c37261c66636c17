// Resource arena: allocation with least-recently-used eviction at frame granularity over a
// ResourceHeap region (ResourceAlloc, ResourceTouch, ResourceFree, ResourceFrameMark,
// ResourceEmpty), and the module that opens and closes the region.
#include "engine/core/arena.h"

#include <initializer_list>
#include <utility>

#include "engine/core/errors.h"
#include "engine/core/globals.h"
#include "engine/core/heap.h"
#include "engine/core/module.h"

// ResourceData returns the address just past the header, so a header size that is no multiple of
// 16 would misalign the data even in an aligned block.
static_assert(sizeof(ResourceEntry) % 16 == 0, "entry data stays 16-byte aligned");

// Where the arena's slice lies within the engine globals. It keeps its value after a close, so
// ArenaInstances decides whether it may be used.
static int32_t ArenaOffset;
static int32_t ArenaInstances;
static size_t ArenaConfiguredSize;   // kept outside the globals, which exist only while open

void ResourceArenaSetSize(size_t bytes)
{
    ArenaConfiguredSize = bytes;
}

ResourceArenaGlobals *ResourceArenaGetGlobals()
{
    return ArenaInstances > 0 ? EngineModuleGlobals<ResourceArenaGlobals>(ArenaOffset) : nullptr;
}

static ResourceEntry *EntryOfLink(ListLink *link)
{
    return reinterpret_cast<ResourceEntry *>(link);   // the link is the entry's first field
}

// Moves every link of `from` behind those of `to`, keeping their order.
static void ListAppendAll(ListLink *to, ListLink *from)
{
    // With an empty source, first and last would be the head of `from` itself, and the splice
    // would link that head into `to` as if it were an entry.
    if (ListEmpty(from)) {
        return;
    }
    ListLink *first = from->next;
    ListLink *last = from->prev;
    // The old tail of `to` is needed twice here, so to->prev may be overwritten only after both
    // uses.
    first->prev = to->prev;
    to->prev->next = first;
    last->next = to;
    to->prev = last;
    // The head still points at the links that moved away; resetting it makes the list empty again.
    ListInit(from);
}

// What freeing, evicting and emptying share: tell the owner, then give the memory back.
static void ResourceRelease(ResourceArenaGlobals *arena, ResourceEntry *entry)
{
    // Runs while the entry is still linked and referenced. The callback must not free this same
    // entry, and the owner's field must outlive it, since both are used afterwards.
    if (entry->destroy) {
        entry->destroy(entry);
    }
    if (entry->ownerRef) {
        *entry->ownerRef = nullptr;
    }
    // A null link marks a plain allocation, which belongs to the engine allocator and was not
    // counted in bytesInUse.
    if (entry->link.next) {
        ListRemove(&entry->link);
        arena->bytesInUse -= entry->size;
        HeapFree(entry);
    } else {
        EngineFree(entry);
    }
}

// Heap space for an entry of `bytes`, evicting from the least recently used end until it fits;
// null once nothing is left to evict (with `spareRecent`, once only entries used in this frame
// are left).
static ResourceEntry *ArenaTake(ResourceArenaGlobals *arena, size_t bytes, bool spareRecent)
{
    ResourceHeap *heap = static_cast<ResourceHeap *>(arena->region);
    for (;;) {
        if (void *data = HeapAlloc(heap, bytes)) {
            return static_cast<ResourceEntry *>(data);
        }
        ListLink *victim;
        if (!ListEmpty(arena->older)) {
            victim = arena->older->prev;
        } else if (!spareRecent && !ListEmpty(arena->recent)) {
            victim = arena->recent->prev;
            arena->bytesEvictedThisFrame += EntryOfLink(victim)->size;
        } else {
            return nullptr;
        }
        ResourceRelease(arena, EntryOfLink(victim));
    }
}

// Fills a new entry's header, links an arena entry into the recent list and stores the entry
// in the owner's reference.
static ResourceEntry *EntrySetUp(ResourceArenaGlobals *arena, ResourceEntry *entry, void *owner,
                                 ResourceEntry **ownerRef, size_t size, bool inArena,
                                 ResourceDestroyCallback destroy)
{
    if (inArena) {
        ListInsertAfter(arena->recent, &entry->link);
        arena->bytesInUse += size;
    } else {
        entry->link = ListLink{nullptr, nullptr};
    }
    entry->size = size;
    entry->owner = owner;
    entry->ownerRef = ownerRef;
    entry->destroy = destroy;
    if (ownerRef) {
        *ownerRef = entry;
    }
    return entry;
}

// A plain allocation of an entry of `bytes` (SIZE_MAX when the size overflowed).
static ResourceEntry *PlainTake(size_t bytes)
{
    ResourceEntry *entry =
        bytes == SIZE_MAX ? nullptr : static_cast<ResourceEntry *>(EngineAlloc(bytes));
    if (!entry) {
        ErrorSet(ErrorModuleCore, ErrorOutOfMemory, bytes);
    }
    return entry;
}

static size_t EntryBytes(size_t size)
{
    return size > SIZE_MAX - sizeof(ResourceEntry) ? SIZE_MAX : size + sizeof(ResourceEntry);
}

ResourceEntry *ResourceAlloc(void *owner, ResourceEntry **ownerRef, size_t size, int32_t inArena,
                             ResourceDestroyCallback destroy)
{
    const size_t bytes = EntryBytes(size);
    ResourceArenaGlobals *arena = ResourceArenaGetGlobals();
    ResourceEntry *entry = nullptr;
    if (!inArena) {
        entry = PlainTake(bytes);
    } else {
        entry = arena ? ArenaTake(arena, bytes, false) : nullptr;
        if (!entry) {
            ErrorSet(ErrorModuleCore, ErrorArenaFull);
        }
    }
    if (!entry) {
        if (ownerRef) {
            *ownerRef = nullptr;
        }
        return nullptr;
    }
    return EntrySetUp(arena, entry, owner, ownerRef, size, inArena != 0, destroy);
}

ResourceEntry *ResourceAllocCache(void *owner, ResourceEntry **ownerRef, size_t size,
                                  ResourceDestroyCallback destroy)
{
    const size_t bytes = EntryBytes(size);
    ResourceArenaGlobals *arena = ResourceArenaGetGlobals();
    // What could never fit goes outside at once, evicting nothing.
    ResourceEntry *entry =
        arena && bytes <= arena->arenaSize ? ArenaTake(arena, bytes, true) : nullptr;
    const bool inArena = entry != nullptr;
    if (!entry) {
        entry = PlainTake(bytes);
    }
    if (!entry) {
        if (ownerRef) {
            *ownerRef = nullptr;
        }
        return nullptr;
    }
    return EntrySetUp(arena, entry, owner, ownerRef, size, inArena, destroy);
}

ResourceEntry *ResourceTouch(ResourceEntry *entry)
{
    ResourceArenaGlobals *arena = ResourceArenaGetGlobals();
    // Null, plain entries and a closed arena pass through unchanged, so callers need not know
    // where an entry lives.
    if (entry && entry->link.next && arena) {
        ListRemove(&entry->link);
        ListInsertAfter(arena->recent, &entry->link);
    }
    return entry;
}

int32_t ResourceFree(ResourceEntry *entry)
{
    ResourceArenaGlobals *arena = ResourceArenaGetGlobals();
    // A plain entry can be freed even while the arena is closed, since its release does not use
    // the globals.
    if (!entry || (entry->link.next && !arena)) {
        ErrorSet(ErrorModuleCore, ErrorInvalidArgument);
        return 0;
    }
    ResourceRelease(arena, entry);
    return 1;
}

int32_t ResourceFrameMark()
{
    if (ResourceArenaGlobals *arena = ResourceArenaGetGlobals()) {
        // With recent A B and older C D, the joined list is A B C D. Swapping the two pointers
        // makes it the older list and leaves an empty one for the next frame, without visiting the
        // entries.
        ListAppendAll(arena->recent, arena->older);
        std::swap(arena->older, arena->recent);
        arena->bytesEvictedThisFrame = 0;
    }
    return 1;
}

int32_t ResourceEmpty()
{
    if (ResourceArenaGlobals *arena = ResourceArenaGetGlobals()) {
        // Taken from the head each time, so a destroy callback may free other entries.
        for (ListLink *list : {arena->older, arena->recent}) {
            while (!ListEmpty(list)) {
                ResourceRelease(arena, EntryOfLink(list->next));
            }
        }
        arena->bytesEvictedThisFrame = 0;
    }
    return 1;
}

static void *ResourceArenaOpen(void *globals, int32_t offset, int32_t)
{
    ResourceArenaGlobals *arena =
        reinterpret_cast<ResourceArenaGlobals *>(static_cast<char *>(globals) + offset);
    const size_t size = ArenaConfiguredSize ? ArenaConfiguredSize : ResourceArenaDefaultSize;
    void *region = EngineAlloc(size);
    if (!region) {
        ErrorSet(ErrorModuleCore, ErrorOutOfMemory, size);
        return nullptr;
    }
    // The region is not yet recorded in the globals here, so it must be given back before
    // returning.
    if (!HeapInit(region, size)) {
        EngineFree(region);
        ErrorSet(ErrorModuleCore, ErrorArenaFull);
        return nullptr;
    }
    arena->arenaSize = size;
    arena->bytesInUse = 0;
    arena->bytesEvictedThisFrame = 0;
    arena->region = region;
    ListInit(&arena->listA);
    ListInit(&arena->listB);
    arena->older = &arena->listA;
    arena->recent = &arena->listB;
    // Set only once everything has succeeded, so ResourceArenaGetGlobals returns null until the
    // arena is complete.
    ArenaOffset = offset;
    ++ArenaInstances;
    return globals;
}

static void *ResourceArenaClose(void *globals, int32_t offset, int32_t)
{
    if (ArenaInstances == 0) {
        return globals;   // its open failed
    }
    // Must come before the count drops, because ResourceEmpty finds the arena through it, and
    // before the region is freed, because the entries and their links live there.
    ResourceEmpty();
    ResourceArenaGlobals *arena =
        reinterpret_cast<ResourceArenaGlobals *>(static_cast<char *>(globals) + offset);
    EngineFree(arena->region);
    arena->region = nullptr;
    --ArenaInstances;
    return globals;
}

const EngineModule ResourceArenaModule = {ResourceArenaId, int32_t(sizeof(ResourceArenaGlobals)),
                                          ResourceArenaOpen, ResourceArenaClose};

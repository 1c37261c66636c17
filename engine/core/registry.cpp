// Extension registry: registration, construction and destruction of every slice of an object,
// and the streaming of extension data in an object's extension chunk. Entries come from one
// process-wide pool created with the engine's services.
#include "engine/core/registry.h"

#include "engine/core/core_local.h"
#include "engine/core/errors.h"
#include "engine/core/globals.h"
#include "engine/core/memory.h"
#include "engine/core/stream.h"

// Lets independent code append data slices to an engine record and have them built, torn down and
// streamed along with it. Registration hands each slice an offset past the record's base size and
// queues an entry on the registry's list; construction, writing and post-read walk that list
// forwards, destruction backwards. The entry pool must exist before anything registers, and
// registration is refused once an engine instance is open. Releasing everything resets the
// registries in use and destroys the pool they share. The globals registry uses the same mechanism
// for engine modules, placing their slices after EngineGlobals.
ExtensionRegistry GlobalsRegistry = ExtensionRegistryOf(int32_t(sizeof(EngineGlobals)));

// Null before creation and after release; RegisterExtension tests it to refuse calls outside that
// span.
static BlockPool *ExtensionEntryPool;

// Registries that hold entries, so that all can be reset at once.
static ExtensionRegistry *RegistriesInUse;

// Returns 1 on success and 0 when the pool cannot be made, in which case every later registration
// returns -1.
int32_t ExtensionEntryPoolCreate()
{
    ExtensionEntryPool = PoolCreate(sizeof(ExtensionEntry), 20, alignof(ExtensionEntry));
    return ExtensionEntryPool != nullptr;
}

// Entries are given back one by one before the pool goes: with pooling off each is an allocation
// of its own, which PoolDestroy would not reach.
void ReleaseAllExtensions()
{
    for (ExtensionRegistry *registry = RegistriesInUse; registry;) {
        // Read before the reset below, which overwrites the whole registry record, its list link
        // included.
        ExtensionRegistry *next = registry->nextRegistry;
        for (ExtensionEntry *entry = registry->first; entry;) {
            ExtensionEntry *following = entry->next;
            EnginePoolFree(ExtensionEntryPool, entry);
            entry = following;
        }
        *registry = ExtensionRegistryOf(registry->baseSize);
        registry = next;
    }
    RegistriesInUse = nullptr;
    if (ExtensionEntryPool) {
        PoolDestroy(ExtensionEntryPool);
        ExtensionEntryPool = nullptr;
    }
}

// Stands in for a missing constructor or destructor, so the walks can call through every entry
// without a null check; returning the object counts as success.
static void *ExtensionDefaultCallback(void *object, int32_t, int32_t)
{
    return object;
}

static void *ExtensionDefaultCopy(void *destination, const void *, int32_t, int32_t)
{
    return destination;
}

// Ids are unique within a registry, since RegisterExtension adds no second entry for a known one,
// so the first match is the only one.
const ExtensionEntry *FindExtension(const ExtensionRegistry *registry, uint32_t extensionId)
{
    for (const ExtensionEntry *entry = registry->first; entry; entry = entry->next) {
        if (entry->extensionId == extensionId) {
            return entry;
        }
    }
    return nullptr;
}

static ExtensionEntry *FindEntry(ExtensionRegistry *registry, uint32_t extensionId)
{
    return const_cast<ExtensionEntry *>(FindExtension(registry, extensionId));
}

// Returns the slice's byte offset within the object, or -1. Registering a known id again with the
// same or a smaller size returns the first offset and ignores the new callbacks.
int32_t RegisterExtension(ExtensionRegistry *registry, int32_t size, uint32_t extensionId,
                          ExtensionConstructor constructor, ExtensionDestructor destructor,
                          ExtensionCopy copy)
{
    if (!ExtensionEntryPool || size < 0) {
        return -1;
    }
    // Pooled modules fix their entry size from the registry's current size when they open, so a
    // slice added later would lie beyond the entries.
    if (EngineOpenInstances != 0) {
        ErrorSet(ErrorModuleCore, ErrorRegisteredAfterOpen);
        return -1;
    }
    if (const ExtensionEntry *existing = FindExtension(registry, extensionId)) {
        // A larger size than the first registration would overrun the slice already given out.
        return size <= existing->size ? existing->offset : -1;
    }
    // Slices take their size rounded up to 4 bytes; one of 8 bytes or more may hold pointers,
    // so it starts on an 8-byte boundary (a gap of 4 bytes at most after a small slice).
    const int64_t alignment = size >= 8 ? 8 : 4;
    // Worked in 64 bits so that an oversized request is caught by the INT32_MAX test instead of
    // wrapping. With currentSize 20, a 10-byte slice starts at 24 and ends the record at 36; a
    // 2-byte slice after it starts at 36 and ends it at 40.
    const int64_t offset = (int64_t(registry->currentSize) + alignment - 1) / alignment * alignment;
    const int64_t newSize = offset + (int64_t(size) + 3) / 4 * 4;
    if (newSize > INT32_MAX || (registry->sizeLimit != 0 && newSize > registry->sizeLimit)) {
        return -1;
    }
    // The registry is still unchanged here, so a failed allocation leaves it as it was.
    ExtensionEntry *entry = static_cast<ExtensionEntry *>(EnginePoolAllocate(ExtensionEntryPool));
    if (!entry) {
        return -1;
    }
    *entry = ExtensionEntry{};
    entry->offset = int32_t(offset);
    entry->size = size;
    entry->extensionId = extensionId;
    entry->constructor = constructor ? constructor : ExtensionDefaultCallback;
    entry->destructor = destructor ? destructor : ExtensionDefaultCallback;
    entry->copy = copy ? copy : ExtensionDefaultCopy;
    entry->registry = registry;
    entry->prev = registry->last;
    if (registry->last) {
        registry->last->next = entry;
    } else {
        registry->first = entry;
        // Linked only with its first entry, so a registry appears once in the list of those in
        // use.
        registry->nextRegistry = RegistriesInUse;
        RegistriesInUse = registry;
    }
    registry->last = entry;
    registry->currentSize = int32_t(newSize);
    return entry->offset;
}

// Any function may be null: without a reader the extension's sub-chunks are skipped, and without
// either the writer or the size function nothing is written for it. Returns the offset, or -1 for
// an unregistered id.
int32_t SetExtensionStreaming(ExtensionRegistry *registry, uint32_t extensionId,
                              ExtensionStreamRead read, ExtensionStreamWrite write,
                              ExtensionStreamSize size)
{
    ExtensionEntry *entry = FindEntry(registry, extensionId);
    if (!entry) {
        return -1;
    }
    entry->streamRead = read;
    entry->streamWrite = write;
    entry->streamSize = size;
    return entry->offset;
}

int32_t SetExtensionPostRead(ExtensionRegistry *registry, uint32_t extensionId,
                             ExtensionPostRead postRead)
{
    ExtensionEntry *entry = FindEntry(registry, extensionId);
    if (!entry) {
        return -1;
    }
    entry->postRead = postRead;
    return entry->offset;
}

void *ConstructExtensions(ExtensionRegistry *registry, void *object)
{
    for (ExtensionEntry *entry = registry->first; entry; entry = entry->next) {
        // A constructor that fails must undo its own work, because the unwinding starts at the
        // entry before it. If the third of three fails, the second is destructed, then the first.
        if (!entry->constructor(object, entry->offset, entry->size)) {
            // Unwind: the slices built so far are destructed, newest first.
            for (ExtensionEntry *built = entry->prev; built; built = built->prev) {
                built->destructor(object, built->offset, built->size);
            }
            return nullptr;
        }
    }
    return object;
}

// Runs in reverse of construction, so a slice can still rely on those registered before it.
// Destructor results are ignored and the walk always reaches the first entry.
void *DestructExtensions(ExtensionRegistry *registry, void *object)
{
    for (ExtensionEntry *entry = registry->last; entry; entry = entry->prev) {
        entry->destructor(object, entry->offset, entry->size);
    }
    return object;
}

// The bytes the entry streams for this object, or 0 when it streams nothing.
static int32_t ExtensionEntryStreamSize(const ExtensionEntry *entry, const void *object)
{
    // Both functions are required; a size without a writer would announce bytes that never follow.
    if (!entry->streamSize || !entry->streamWrite) {
        return 0;
    }
    const int32_t bytes = entry->streamSize(object, entry->offset, entry->size);
    return bytes > 0 ? bytes : 0;
}

int32_t ExtensionsStreamSize(const ExtensionRegistry *registry, const void *object)
{
    int32_t total = 0;
    for (const ExtensionEntry *entry = registry->first; entry; entry = entry->next) {
        const int32_t bytes = ExtensionEntryStreamSize(entry, object);
        if (bytes > 0) {
            // Each streamed slice costs its body plus one sub-chunk header; slices with nothing to
            // stream add neither.
            total += bytes + int32_t(ChunkHeaderSize);
        }
    }
    return total;
}

// The extension chunk is written even when its total is 0, because ReadExtensions and
// SkipExtensions fail if they do not find one. Sizes are asked for twice, once for the total and
// once per sub-chunk, so a size function must give the same answer both times.
ExtensionRegistry *WriteExtensions(ExtensionRegistry *registry, Stream *stream,
                                   const void *object)
{
    const int32_t total = ExtensionsStreamSize(registry, object);
    if (!ChunkWriteHeader(stream, ChunkTypeExtension, uint32_t(total), ChunkVersion)) {
        return nullptr;
    }
    for (ExtensionEntry *entry = registry->first; entry; entry = entry->next) {
        const int32_t bytes = ExtensionEntryStreamSize(entry, object);
        if (bytes <= 0) {
            continue;
        }
        if (!ChunkWriteHeader(stream, entry->extensionId, uint32_t(bytes), ChunkVersion) ||
            !entry->streamWrite(stream, bytes, object, entry->offset, entry->size)) {
            return nullptr;
        }
    }
    return registry;
}

// Reads one sub-chunk body of `length` bytes with the entry's read function, then skips what
// the function left unread so that the next sub-chunk starts where it should. Reading past the
// body fails.
static bool ReadExtensionBody(const ExtensionEntry *entry, Stream *stream, uint32_t length,
                              void *object)
{
    size_t before = 0;
    const bool measured = StreamTell(stream, &before);
    if (!entry->streamRead(stream, int32_t(length), object, entry->offset, entry->size)) {
        return false;
    }
    size_t after = 0;
    if (!measured || !StreamTell(stream, &after)) {
        return true;   // a stream that cannot tell: the function is trusted to read it all
    }
    // With a length of 20 and 12 bytes consumed, the remaining 8 are skipped.
    const size_t used = after - before;
    if (used > length) {
        ErrorSet(ErrorModuleCore, ErrorReadShort);
        return false;
    }
    return StreamSkip(stream, length - used) != nullptr;
}

ExtensionRegistry *ReadExtensions(ExtensionRegistry *registry, Stream *stream, void *object)
{
    uint32_t remaining = 0;
    if (!ChunkFind(stream, ChunkTypeExtension, &remaining, nullptr)) {
        return nullptr;
    }
    while (remaining >= ChunkHeaderSize) {
        uint32_t type = 0, length = 0;
        if (!ChunkReadHeader(stream, &type, &length, nullptr)) {
            return nullptr;
        }
        remaining -= ChunkHeaderSize;
        // Also keeps the unsigned subtraction after the body from wrapping round to a huge
        // remainder.
        if (length > remaining) {
            ErrorSet(ErrorModuleCore, ErrorReadShort);   // the sub-chunk overruns its parent
            return nullptr;
        }
        // Sub-chunks with an unregistered id are skipped by their length, so data of extensions
        // absent here does not stop the read.
        const ExtensionEntry *entry = FindExtension(registry, type);
        // The reader takes its length as int32_t, so a longer body is skipped rather than passed
        // on as a negative number.
        if (entry && entry->streamRead && length <= uint32_t(INT32_MAX)) {
            if (!ReadExtensionBody(entry, stream, length, object)) {
                return nullptr;
            }
        } else if (!StreamSkip(stream, length)) {
            return nullptr;
        }
        remaining -= length;
    }
    // Bytes too few for a header cannot be a sub-chunk; they are passed over.
    if (remaining > 0 && !StreamSkip(stream, remaining)) {
        return nullptr;
    }
    // Runs after all bodies are in, so a callback may look at other slices, and also for entries
    // that had no sub-chunk in the stream. A zero result fails the whole read.
    for (ExtensionEntry *entry = registry->first; entry; entry = entry->next) {
        if (entry->postRead && !entry->postRead(object, entry->offset, entry->size)) {
            return nullptr;
        }
    }
    return registry;
}

// Moves past an extension chunk without calling any callback, checking sub-chunk lengths as
// ReadExtensions does. The registry is not consulted, only returned to signal success.
ExtensionRegistry *SkipExtensions(ExtensionRegistry *registry, Stream *stream)
{
    uint32_t remaining = 0;
    if (!ChunkFind(stream, ChunkTypeExtension, &remaining, nullptr)) {
        return nullptr;
    }
    while (remaining >= ChunkHeaderSize) {
        uint32_t length = 0;
        if (!ChunkReadHeader(stream, nullptr, &length, nullptr)) {
            return nullptr;
        }
        remaining -= ChunkHeaderSize;
        if (length > remaining) {
            ErrorSet(ErrorModuleCore, ErrorReadShort);
            return nullptr;
        }
        if (!StreamSkip(stream, length)) {
            return nullptr;
        }
        remaining -= length;
    }
    if (remaining > 0 && !StreamSkip(stream, remaining)) {
        return nullptr;
    }
    return registry;
}

// The module's open and close become constructor and destructor, so modules open in registration
// order, close in reverse, and a failed open closes those already opened.
int32_t RegisterGlobalsExtension(int32_t size, uint32_t extensionId, ExtensionConstructor open,
                                 ExtensionDestructor close)
{
    return RegisterExtension(&GlobalsRegistry, size, extensionId, open, close, nullptr);
}

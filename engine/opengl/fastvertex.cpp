// The fast vertex arena: ResourceHeap over the caller's memory, plus the checks the heap leaves
// to its caller (alignment of the memory, pointers it did not hand out). Entry points
// FastVertexArenaSetUp, ...Allocate, ...Release, ...Clear (fastvertex.h). Depends on heap.h.
#include "engine/opengl/fastvertex.h"

int32_t FastVertexArenaSetUp(FastVertexArena *arena, void *base, size_t bytes)
{
    FastVertexArenaClear(arena);
    if (!base) {
        return 0;
    }
    // The heap header holds pointers; memory from a driver promises no alignment at all.
    const uintptr_t start = reinterpret_cast<uintptr_t>(base);
    const size_t skip = (alignof(ResourceHeap) - start % alignof(ResourceHeap)) %
                        alignof(ResourceHeap);
    if (bytes < skip) {
        return 0;
    }
    char *region = static_cast<char *>(base) + skip;
    if (!HeapInit(region, bytes - skip)) {
        return 0;
    }
    arena->heap = reinterpret_cast<ResourceHeap *>(region);
    arena->base = static_cast<char *>(base);
    arena->bytes = bytes;
    return 1;
}

void *FastVertexArenaAllocate(FastVertexArena *arena, size_t size)
{
    return arena->heap ? HeapAlloc(arena->heap, size) : nullptr;
}

int32_t FastVertexArenaRelease(FastVertexArena *arena, void *data)
{
    // The heap would take any pointer for a chunk header; only a data area handed out counts.
    HeapChunk *chunk = HeapFindChunk(arena->heap, data);
    if (!chunk || !chunk->used) {
        return 0;
    }
    HeapFree(data);
    return 1;
}

void FastVertexArenaClear(FastVertexArena *arena)
{
    *arena = FastVertexArena{};
}

// The fast vertex arena: best-fit search from the rover, splitting of large blocks, merging of
// released blocks with both neighbours. Entry points: FastVertexArenaSetUp, ...Allocate,
// ...Release, ...Clear (fastvertex.h). Works on any caller-given memory.
#include "engine/opengl/fastvertex.h"

#include <new>

static char *BlockData(ArenaBlock *block)
{
    return reinterpret_cast<char *>(block + 1);
}

int32_t FastVertexArenaSetUp(FastVertexArena *arena, void *base, size_t bytes)
{
    FastVertexArenaClear(arena);
    if (!base) {
        return 0;
    }
    const uintptr_t start = reinterpret_cast<uintptr_t>(base);
    if (bytes > UINTPTR_MAX - start) {
        return 0;
    }
    const uintptr_t header = (start + (ArenaBlockAlign - 1)) & ~uintptr_t(ArenaBlockAlign - 1);
    const uintptr_t end = (start + bytes) & ~uintptr_t(ArenaBlockAlign - 1);
    if (header < start || end < header + sizeof(ArenaBlock) ||
        end - header - sizeof(ArenaBlock) > UINT32_MAX - (ArenaBlockAlign - 1)) {
        return 0;
    }
    ArenaBlock *block = new (reinterpret_cast<void *>(header)) ArenaBlock{};
    block->dataSize = uint32_t(end - header - sizeof(ArenaBlock));
    arena->first = block;
    arena->rover = block;
    arena->base = static_cast<char *>(base);
    arena->bytes = bytes;
    return 1;
}

// Cuts a free block after the first `request` bytes of `block`'s data area. A free block that
// follows is taken into the new one, so that two free blocks never touch.
static void ArenaSplit(FastVertexArena *arena, ArenaBlock *block, uint32_t request)
{
    ArenaBlock *after = block->next;
    ArenaBlock *rest = new (BlockData(block) + request) ArenaBlock{};
    const uint32_t remainder = block->dataSize - request;
    rest->previous = block;
    if (after && !(after->inUse & 1)) {
        // The new header comes out of the remainder; the absorbed header becomes data.
        rest->dataSize = remainder + after->dataSize;
        rest->next = after->next;
        if (arena->rover == after) {
            arena->rover = rest;
        }
    } else {
        rest->dataSize = remainder - uint32_t(sizeof(ArenaBlock));
        rest->next = after;
    }
    if (rest->next) {
        rest->next->previous = rest;
    }
    block->next = rest;
    block->dataSize = request;
}

void *FastVertexArenaAllocate(FastVertexArena *arena, size_t size)
{
    if (!arena->first || size > UINT32_MAX - (ArenaBlockAlign - 1)) {
        return nullptr;
    }
    const uint32_t request =
        uint32_t((size + (ArenaBlockAlign - 1)) & ~size_t(ArenaBlockAlign - 1));

    // The rover is the first free block, so the search from it sees every free block.
    ArenaBlock *best = nullptr;
    for (ArenaBlock *block = arena->rover; block; block = block->next) {
        if (!(block->inUse & 1) && block->dataSize >= request &&
            (!best || block->dataSize < best->dataSize)) {
            best = block;
        }
    }
    if (!best) {
        return nullptr;
    }
    if (uint64_t(best->dataSize) > uint64_t(request) + ArenaSplitSlack) {
        ArenaSplit(arena, best, request);
    }
    if (best == arena->rover) {
        ArenaBlock *next = best->next;
        while (next && (next->inUse & 1)) {
            next = next->next;
        }
        arena->rover = next;
    }
    best->inUse = 1;
    return BlockData(best);
}

// The block whose data area is `data`, or null. Walks the list so that a stray pointer (inside
// a data area, or outside the arena) is refused instead of being taken for a header.
static ArenaBlock *ArenaFindBlock(FastVertexArena *arena, void *data)
{
    for (ArenaBlock *block = arena->first; block; block = block->next) {
        if (BlockData(block) == data) {
            return block;
        }
        if (BlockData(block) > static_cast<char *>(data)) {
            break;
        }
    }
    return nullptr;
}

int32_t FastVertexArenaRelease(FastVertexArena *arena, void *data)
{
    if (!arena->first || !data) {
        return 0;
    }
    ArenaBlock *block = ArenaFindBlock(arena, data);
    if (!block || !(block->inUse & 1)) {
        return 0;
    }
    block->inUse = 0;
    if (!arena->rover || arena->rover > block) {
        arena->rover = block;
    }
    ArenaBlock *previous = block->previous;
    if (previous && !(previous->inUse & 1)) {
        previous->dataSize += block->dataSize + uint32_t(sizeof(ArenaBlock));
        previous->next = block->next;
        if (previous->next) {
            previous->next->previous = previous;
        }
        if (arena->rover == block) {
            arena->rover = previous;
        }
        block = previous;
    }
    ArenaBlock *next = block->next;
    if (next && !(next->inUse & 1)) {
        block->dataSize += next->dataSize + uint32_t(sizeof(ArenaBlock));
        block->next = next->next;
        if (block->next) {
            block->next->previous = block;
        }
        if (arena->rover == next) {
            arena->rover = block;
        }
    }
    return 1;
}

void FastVertexArenaClear(FastVertexArena *arena)
{
    *arena = FastVertexArena{};
}

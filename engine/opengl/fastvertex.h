// FastVertexArena: the driver's fast vertex memory, carved by the engine's ResourceHeap, with the
// rules the renderers rely on: set-up on any caller memory, refusal of pointers it did not hand
// out. Entry points FastVertexArenaSetUp, ...Allocate, ...Release, ...Clear. No OpenGL here.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/core/heap.h"

// The fast vertex memory the driver asks for.
constexpr size_t FastVertexBytes = 4194304;

// Written only by the functions below; all zero when the arena has no memory.
struct FastVertexArena {
    ResourceHeap *heap;   // at base rounded up to a pointer boundary, or null without memory
    char *base;           // the caller's memory, as given
    size_t bytes;
};

// Lays the heap over [base, base + bytes), forgetting any memory the arena had. The base may lie
// on any byte: the heap starts at the next pointer boundary, its chunks on the 32-byte grid.
// Fails (0, arena cleared) for a null base or memory too small for a 32-byte chunk. Memory
// beyond 4 GiB is used only up to the largest chunk the heap describes.
int32_t FastVertexArenaSetUp(FastVertexArena *arena, void *base, size_t bytes);

// A 32-byte-aligned data area of at least size bytes (rounded up to 32; 0 gives 32 too), or null
// when no free chunk is large enough or the arena has no memory.
void *FastVertexArenaAllocate(FastVertexArena *arena, size_t size);

// Gives a data area back and merges it with free neighbours. Returns 1, or 0 (nothing changed)
// for null, a pointer that is not the start of a data area of this arena, or a data area that
// is not in use.
int32_t FastVertexArenaRelease(FastVertexArena *arena, void *data);

// Forgets the memory (the caller frees it); later allocations fail and releases are refused.
void FastVertexArenaClear(FastVertexArena *arena);

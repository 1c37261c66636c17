// ResourceHeap: the engine's one best-fit allocator, 32-byte granularity over a region its
// caller owns; its users are the resource arena and the OpenGL driver's fast vertex arena.
// Entry points HeapInit, HeapAlloc, HeapFree, HeapFindChunk. Depends on nothing.
#pragma once

#include <cstddef>
#include <cstdint>

struct HeapChunk;

// At the region start, so a region given to HeapInit is its heap; chunks (a 32-byte header and
// its data) tile the rest of the region in address order. Written only by the heap functions.
struct ResourceHeap {
    HeapChunk *first;        // lowest chunk by address
    HeapChunk *lowestFree;   // no free chunk lies below it; null when every chunk is used
};

struct HeapChunk {
    ResourceHeap *heap;
    HeapChunk *next;   // next chunk by address, null for the last
    HeapChunk *prev;   // previous chunk by address, null for the first
    uint32_t size;     // data bytes, a multiple of 32
    uint32_t used;     // 1 used, 0 free
};
static_assert(sizeof(HeapChunk) == 32, "a chunk header keeps its data 32-byte aligned");

constexpr size_t HeapGranularity = 32;

// Lays one free chunk over the region (which must be pointer-aligned). Returns success; fails
// when the region cannot hold a chunk of 32 data bytes. Regions beyond 4 GiB are used only up
// to the largest chunk a header can describe.
int32_t HeapInit(void *region, size_t bytes);

// The data address (32-byte aligned) of a chunk of at least `bytes`, or null when no free chunk
// is large enough. Requests are rounded up to 32 bytes; 0 takes 32 bytes as well.
void *HeapAlloc(ResourceHeap *heap, size_t bytes);

// Gives a chunk back and merges it with free neighbours. Does not validate its argument;
// null is ignored. A caller that may hold stray pointers checks them with HeapFindChunk first.
void HeapFree(void *data);

// The chunk whose data address is exactly `data` (used or free), or null for any other address:
// inside a data area, a header, outside the region. Walks the chunks, so it costs what an
// allocation costs.
HeapChunk *HeapFindChunk(ResourceHeap *heap, const void *data);

inline HeapChunk *HeapChunkOfData(void *data)
{
    return static_cast<HeapChunk *>(data) - 1;
}

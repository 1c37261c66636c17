// FastVertexArena: a best-fit allocator of 32-byte-aligned blocks inside one caller-given block
// of memory (the driver gives it the fast vertex memory). Entry points: FastVertexArenaSetUp,
// FastVertexArenaAllocate, FastVertexArenaRelease, FastVertexArenaClear. No OpenGL here.
#pragma once

#include <cstddef>
#include <cstdint>

// The header in front of every block's data area. The blocks tile the arena in address order:
// a block's data area ends where the next block's header begins. Two pointers and two 32-bit
// words take 24 bytes on 64 bits; the alignment pads the header to 32 so that every data area
// stays 32-byte aligned.
struct alignas(32) ArenaBlock {
    ArenaBlock *next;       // the block after this one in memory, or null for the last
    ArenaBlock *previous;   // the block before, or null for the first
    uint32_t dataSize;      // bytes of the data area, a multiple of 32
    uint32_t inUse;         // bit 0: handed out
};

static_assert(sizeof(ArenaBlock) == 32, "block headers must occupy 32 bytes");

constexpr uint32_t ArenaBlockAlign = 32;

// A block is only split when the rest would be worth keeping: more than this many bytes beyond
// the request.
constexpr uint32_t ArenaSplitSlack = 64;

// The fast vertex memory the driver asks for.
constexpr size_t FastVertexBytes = 4194304;

struct FastVertexArena {
    ArenaBlock *first;   // the first block, or null when the arena has no memory
    ArenaBlock *rover;   // the first free block (where searches start), or null when none is free
    char *base;          // the caller's block, as given
    size_t bytes;
};

// Lays one free block over [base, base + bytes): its header at base rounded up to 32, its data
// up to the end rounded down to 32. Fails (0, arena cleared) for a null base or a block too
// small for one header, or too large for a 32-bit data size.
int32_t FastVertexArenaSetUp(FastVertexArena *arena, void *base, size_t bytes);

// A data area of at least size bytes (rounded up to 32; 0 still gives a block), or null when no
// free block is large enough or the arena has no memory.
void *FastVertexArenaAllocate(FastVertexArena *arena, size_t size);

// Gives a data area back and merges it with free neighbours. Returns 1, or 0 (nothing changed)
// for null, a pointer that is not a block of this arena, or a block that is not in use.
int32_t FastVertexArenaRelease(FastVertexArena *arena, void *data);

// Forgets the memory (the caller frees it); later allocations fail.
void FastVertexArenaClear(FastVertexArena *arena);

// What the collision fuzz target and the collision tests share: an engine on the null driver
// with the world and collision plugins; a 4 x 4 grid of cells on z = 0 (32 triangles facing
// +z, two a cell, row by row) as a Geometry and as a WorldSector; the words of a hand-written
// tree over it and its extension chunk; and the read of one input as a Geometry's or a
// WorldSector's extension chunk followed by line and sphere queries. A read aborts when
// something it leaves breaks what it checks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct Geometry;
struct World;
struct WorldSector;

// Starts the engine; aborts when it cannot. Stop undoes it.
void CollisionFuzzStartEngine();
void CollisionFuzzStopEngine();

constexpr int32_t CollisionGridCells = 4;
constexpr int32_t CollisionGridTriangles = 2 * CollisionGridCells * CollisionGridCells;

// Cell (x, y) spans [x, x + 1] x [y, y + 1]; its triangles are 2 (y * 4 + x) and the next.
// The Geometry holds one reference, the sector is the World's only one; null on failure.
Geometry *CollisionGridGeometry();
WorldSector *CollisionGridSector(World *world);

// The tree over the grid, as the stream's words: the root splits x at 2; its left node y at
// 2 into two leaves of 8; its right node y at 2 into a leaf of 8 and a node splitting x at 3
// into two leaves of 4 (each side's value 1/1024 past the split). Five leaves, four nodes, 32
// map entries.
std::vector<uint32_t> CollisionGridTreeWords();

// Little-endian bytes of words, and a body as the only sub-chunk (0x11D) of an extension chunk.
std::vector<uint8_t> CollisionBytesOf(const std::vector<uint32_t> &words);
std::vector<uint8_t> CollisionExtensionChunk(const std::vector<uint8_t> &body);

// The first byte chooses a Geometry (even) or a WorldSector (odd) of the grid; the rest is read
// as its extension chunk. A read that went well and left data must write the same bytes back;
// then every query of a table runs, each hit naming a triangle of the grid with a finite
// distance. Whether the read went well.
bool CollisionFuzzRead(const uint8_t *data, size_t size);

// The collision fuzz harness (collision_fuzz.h). Depends on the engine, the null driver, the
// world plugin and the collision plugin.
#include "engine/plugins/tests/fuzz/collision_fuzz.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/core/engine.h"
#include "engine/core/errors.h"
#include "engine/core/memory.h"
#include "engine/core/registry.h"
#include "engine/core/stream.h"
#include "engine/image/imagemodules.h"
#include "engine/pipe/pipemodule.h"
#include "engine/plugins/collision.h"
#include "engine/plugins/collision_local.h"
#include "engine/world/geometry.h"
#include "engine/world/world.h"
#include "engine/world/worldplugin.h"

// What matters is its address, passed to EngineOpen as the window; being static, it outlives the
// open engine.
static int32_t FuzzWindow = 0;

// Aborts rather than returning an error, so a broken rule ends the process and the fuzzer keeps
// the input. Unlike assert, it also works in builds that define NDEBUG.
static void FuzzCheck(bool holds, const char *what)
{
    if (!holds) {
        std::fprintf(stderr, "collision fuzz: broken: %s\n", what);
        std::abort();
    }
}

void CollisionFuzzStartEngine()
{
    // The order matters and && keeps it: modules are provided before EngineInit, and plugins are
    // attached between EngineInit and EngineOpen. The first step that fails skips the rest and
    // aborts.
    FuzzCheck(ImageProvideModules() && PipelineProvideModules() && EngineInit(nullptr, 0) &&
                  WorldPluginAttachModules() && CollisionPluginAttach() && EngineOpen(&FuzzWindow) &&
                  EngineStart(),
              "the engine starts");
}

// Undoes EngineStart, EngineOpen and EngineInit in reverse order.
void CollisionFuzzStopEngine()
{
    EngineStop();
    EngineClose();
    EngineTerm();
}

// ---------------------------------------------------------------------------------------------
// The grid.

constexpr int32_t GridSide = CollisionGridCells + 1;

// Vertices run row by row, five to a row: v = 7 is (2, 1, 0).
static Vector GridVertex(int32_t v)
{
    return Vector{float(v % GridSide), float(v / GridSide), 0.0f};
}

// Triangle t's vertices, counter-clockwise seen from +z.
static void GridTriangle(int32_t t, uint16_t *out)
{
    // Triangle 11 is the odd one of cell 5, at x = 1, y = 1. Its corners are a = 6, b = 7, c = 11,
    // d = 12, and the odd row picks 6, 12, 11. Both triangles of a cell share the diagonal from a
    // to d.
    const int32_t cell = t / 2, x = cell % CollisionGridCells, y = cell / CollisionGridCells;
    const int32_t a = y * GridSide + x, b = a + 1, c = a + GridSide, d = c + 1;
    const int32_t corners[2][3] = {{a, b, d}, {a, d, c}};
    for (int32_t k = 0; k < 3; ++k) {
        out[k] = uint16_t(corners[t % 2][k]);
    }
}

// The caller owns the result and releases it with GeometryDestroy. Its triangles are numbered as
// in CollisionGridSector, so one tree fits both objects.
Geometry *CollisionGridGeometry()
{
    Geometry *geometry = GeometryCreate(GridSide * GridSide, CollisionGridTriangles, 0);
    if (!geometry) {
        return nullptr;
    }
    MorphKey *key = GeometryGetMorphKey(geometry, 0);
    for (int32_t v = 0; v < GridSide * GridSide; ++v) {
        key->vertices[v] = GridVertex(v);
    }
    GeometryTriangle *triangles = GeometryGetTriangles(geometry);
    for (int32_t t = 0; t < CollisionGridTriangles; ++t) {
        uint16_t corners[3];
        GridTriangle(t, corners);
        GeometrySetTriangle(geometry, triangles + t, corners[0], corners[1], corners[2]);
    }
    BoundingSphere sphere;
    MorphKeyCalcBoundingSphere(key, &sphere);
    MorphKeySetBoundingSphere(key, &sphere);
    return geometry;
}

// Needs a World whose root is a leaf sector without arrays, and fills that sector in place. A
// second call on the same World returns null instead of overwriting, and leaking, the arrays
// already there.
WorldSector *CollisionGridSector(World *world)
{
    WorldSector *sector = reinterpret_cast<WorldSector *>(world->rootSector);
    if (!sector || sector->type != SectorTypeLeaf || sector->polygons || sector->vertices) {
        return nullptr;
    }
    // Freed with the World, as the arrays a read gives a sector.
    sector->vertices =
        static_cast<Vector *>(EngineAllocZeroed(GridSide * GridSide, sizeof(Vector)));
    sector->polygons = static_cast<WorldPolygon *>(
        EngineAllocZeroed(CollisionGridTriangles, sizeof(WorldPolygon)));
    // If just one allocation worked, its array stays on the sector and goes with the World, so
    // nothing is freed here.
    if (!sector->vertices || !sector->polygons) {
        return nullptr;
    }
    for (int32_t v = 0; v < GridSide * GridSide; ++v) {
        sector->vertices[v] = GridVertex(v);
    }
    for (int32_t t = 0; t < CollisionGridTriangles; ++t) {
        GridTriangle(t, sector->polygons[t].vertices);
    }
    // The counts are set last, so the early returns above never leave a sector that claims entries
    // it has no arrays for.
    sector->vertexCount = uint16_t(GridSide * GridSide);
    sector->polygonCount = uint16_t(CollisionGridTriangles);
    return sector;
}

// ---------------------------------------------------------------------------------------------
// The tree.

static uint32_t FloatWord(float value)
{
    // Copies the bits instead of converting the number: 1.0f becomes 0x3F800000, not 1.
    uint32_t word = 0;
    std::memcpy(&word, &value, sizeof word);
    return word;
}

// The triangles of the cells x0 <= x < x1, y0 <= y < y1, into the map.
static void GridCells(std::vector<uint32_t> *map, int32_t x0, int32_t x1, int32_t y0, int32_t y1)
{
    for (int32_t y = y0; y < y1; ++y) {
        for (int32_t x = x0; x < x1; ++x) {
            // Cell (3, 2) is cell 2 * 4 + 3 = 11, giving triangles 22 and 23. They are the first
            // entries of leaf 4, at map position 28.
            map->push_back(uint32_t(2 * (y * CollisionGridCells + x)));
            map->push_back(uint32_t(2 * (y * CollisionGridCells + x) + 1));
        }
    }
}

// Builds the stream's layout in order: 2 counts, 4 nodes of 4 words, 5 leaf words and 32 map
// entries, 55 words in all. The stream tests edit words by these positions, so a change of order
// or size here moves their offsets too.
std::vector<uint32_t> CollisionGridTreeWords()
{
    const uint32_t leaf = CollisionChildLeaf, node = CollisionChildNode;
    // Despite the names, low is the left child's upper limit and high the right child's lower one.
    // With the values passed below, low is the greater by 2/1024 and the two sides overlap.
    const auto nodeWords = [&](std::vector<uint32_t> *out, uint32_t axis, uint32_t leftKind,
                               uint32_t rightKind, uint32_t left, uint32_t right, float low,
                               float high) {
        out->push_back(axis << 16 | leftKind << 8 | rightKind);
        // The kinds in the word before decide whether an index names a node or a leaf. The root's
        // 1 and 2 are nodes and pack to 0x00010002; in the next node, 0 and 1 are leaves.
        out->push_back(left << 16 | right);
        out->push_back(FloatWord(low));
        out->push_back(FloatWord(high));
    };
    std::vector<uint32_t> map;
    GridCells(&map, 0, 2, 0, 2);   // leaf 0
    GridCells(&map, 0, 2, 2, 4);   // leaf 1
    GridCells(&map, 2, 4, 0, 2);   // leaf 2
    GridCells(&map, 2, 3, 2, 4);   // leaf 3
    GridCells(&map, 3, 4, 2, 4);   // leaf 4
    std::vector<uint32_t> words = {5, uint32_t(map.size())};
    // Each side's value reaches a little past the split, as a builder pads its boxes for the
    // line test's tolerance: what touches a split is reached from both sides.
    const float pad = 1.0f / 1024;
    nodeWords(&words, CollisionAxisX, node, node, 1, 2, 2 + pad, 2 - pad);
    nodeWords(&words, CollisionAxisY, leaf, leaf, 0, 1, 2 + pad, 2 - pad);
    nodeWords(&words, CollisionAxisY, leaf, node, 2, 3, 2 + pad, 2 - pad);
    nodeWords(&words, CollisionAxisX, leaf, leaf, 3, 4, 3 + pad, 3 - pad);
    // These must match what the GridCells calls pushed, in the same order. The running start gives
    // 0, 8, 16, 24 and 28, so the last leaf's word is 4 << 16 | 28.
    const uint32_t counts[5] = {8, 8, 8, 4, 4};
    uint32_t start = 0;
    for (uint32_t count : counts) {
        words.push_back(count << 16 | start);
        start += count;
    }
    words.insert(words.end(), map.begin(), map.end());
    return words;
}

std::vector<uint8_t> CollisionBytesOf(const std::vector<uint32_t> &words)
{
    std::vector<uint8_t> bytes;
    for (uint32_t word : words) {
        for (int32_t b = 0; b < 4; ++b) {
            // Shifting instead of copying memory gives the same bytes on any host: 0x11D becomes
            // 1D 01 00 00.
            bytes.push_back(uint8_t(word >> (8 * b)));
        }
    }
    return bytes;
}

std::vector<uint8_t> CollisionExtensionChunk(const std::vector<uint8_t> &body)
{
    // Two headers of three words each: the extension's, then the collision sub-chunk's. The outer
    // length counts the inner header but not its own: for the grid tree's 220 bytes the inner
    // length is 220 and the outer 220 + ChunkHeaderSize.
    const uint32_t header[6] = {ChunkTypeExtension, uint32_t(ChunkHeaderSize + body.size()),
                                ChunkVersion,       uint32_t(CollisionPluginId),
                                uint32_t(body.size()), ChunkVersion};
    std::vector<uint8_t> bytes = CollisionBytesOf(std::vector<uint32_t>(header, header + 6));
    bytes.insert(bytes.end(), body.begin(), body.end());
    return bytes;
}

// ---------------------------------------------------------------------------------------------
// One input.

static Intersection *FuzzCheckHit(Intersection *intersection, TriangleHit *hit, float distance,
                                  void *)
{
    // The index comes from the map that was read, so this catches an entry past the grid's 32
    // triangles that the reader let through.
    FuzzCheck(hit->index >= 0 && hit->index < CollisionGridTriangles, "a grid triangle is hit");
    FuzzCheck(std::isfinite(distance), "the distance is finite");
    return intersection;
}

static std::vector<uint8_t> FuzzWrite(ExtensionRegistry *registry, const void *object)
{
    Stream *out = StreamOpen(StreamKindMemory, StreamAccessWrite, nullptr);
    FuzzCheck(out && WriteExtensions(registry, out, object), "the object is written");
    MemoryBlock block = {};
    // Closing a written memory stream hands its buffer over in block. It is copied first and then
    // released with EngineFree, since the harness runs for many inputs in one process and would
    // otherwise grow.
    StreamClose(out, &block);
    std::vector<uint8_t> bytes(block.buffer, block.buffer + block.length);
    EngineFree(block.buffer);
    return bytes;
}

static bool FuzzRead(ExtensionRegistry *registry, const uint8_t *data, size_t size, void *object)
{
    // The cast is needed because MemoryBlock holds a plain pointer; the stream is opened for
    // reading only.
    MemoryBlock block = {const_cast<uint8_t *>(data), size};
    Stream *stream = StreamOpen(StreamKindMemory, StreamAccessRead, &block);
    FuzzCheck(stream != nullptr, "the stream opens");
    // A refused chunk is a normal outcome for arbitrary bytes, so it is returned to the caller and
    // not checked here. FuzzRoundTrip does check it, because there the bytes come from the writer.
    const bool read = ReadExtensions(registry, stream, object) != nullptr;
    StreamClose(stream, nullptr);
    return read;
}

// What a written chunk reads back as: the same data, written again the same.
static void FuzzRoundTrip(ExtensionRegistry *registry, const void *object, void *fresh)
{
    // Compares two writings rather than the writing with the input. The second object must be a
    // grid of the same kind, so that the triangle indices stay in range for it.
    const std::vector<uint8_t> written = FuzzWrite(registry, object);
    FuzzCheck(FuzzRead(registry, written.data(), written.size(), fresh), "the written reads");
    FuzzCheck(FuzzWrite(registry, fresh) == written, "it writes back the same");
}

// The third and fourth lines both cross z = 0 at (2, 2), where the root's split meets the y
// splits, and the fourth starts and ends outside the grid.
static const PickLine FuzzLines[] = {
    {{0.5f, 0.5f, 1.0f}, {0.5f, 0.5f, -1.0f}}, {{3.7f, 2.2f, 2.0f}, {0.1f, 3.9f, -2.0f}},
    {{2.0f, 2.0f, 1.0f}, {2.0f, 2.0f, -1.0f}}, {{-1.0f, -1.0f, 1.0f}, {5.0f, 5.0f, -1.0f}},
};
// From a sphere that touches the plane within cell (1, 1), through one across the splits at x = 3
// and y = 2, to one that holds the whole grid.
static const BoundingSphere FuzzSpheres[] = {
    {{1.5f, 1.5f, 0.2f}, 0.5f}, {{3.0f, 2.0f, 0.0f}, 1.5f}, {{2.0f, 2.0f, 0.5f}, 8.0f}};

bool CollisionFuzzRead(const uint8_t *data, size_t size)
{
    // Without a first byte there is nothing to choose by, and size - 1 below would wrap around.
    if (size == 0) {
        return false;
    }
    const bool sector = data[0] & 1;
    const BBox box = {{10, 10, 10}, {-10, -10, -10}};
    // A sector comes with its own World, so the round trip's second sector needs a second World.
    // The pair of the kind not chosen stays null.
    World *world = sector ? WorldCreate(&box) : nullptr;
    World *other = sector ? WorldCreate(&box) : nullptr;
    WorldSector *target = world ? CollisionGridSector(world) : nullptr;
    WorldSector *fresh = other ? CollisionGridSector(other) : nullptr;
    Geometry *geometry = sector ? nullptr : CollisionGridGeometry();
    Geometry *copy = sector ? nullptr : CollisionGridGeometry();
    FuzzCheck(sector ? target && fresh : geometry && copy, "the grid is made");
    ExtensionRegistry *registry = sector ? &SectorRegistry : &GeometryRegistry;
    void *object = sector ? static_cast<void *>(target) : static_cast<void *>(geometry);
    // An input of one byte leaves an empty chunk to read, not an error of the harness.
    const bool read = FuzzRead(registry, data + 1, size - 1, object);
    // Clears what a refused read recorded, so it does not carry over into later calls.
    ErrorTake();
    const CollisionData *collision =
        sector ? SectorGetCollisionData(target) : GeometryGetCollisionData(geometry);
    // A read can succeed and still leave no collision data; then there is nothing to compare.
    if (read && collision) {
        FuzzRoundTrip(registry, object, sector ? static_cast<void *>(fresh)
                                               : static_cast<void *>(copy));
    }
    // The queries run after a failed read as well, since the object has to stay usable then too.
    for (const PickLine &line : FuzzLines) {
        FuzzCheck(sector ? SectorForAllLineIntersections(target, &line, FuzzCheckHit, nullptr)
                               != nullptr
                         : GeometryForAllLineIntersections(geometry, &line, FuzzCheckHit,
                                                           nullptr) != nullptr,
                  "a line query ends");
    }
    for (const BoundingSphere &sphere : FuzzSpheres) {
        FuzzCheck(sector ? SectorForAllSphereIntersections(target, &sphere, FuzzCheckHit,
                                                           nullptr) != nullptr
                         : GeometryForAllSphereIntersections(geometry, &sphere, FuzzCheckHit,
                                                             nullptr) != nullptr,
                  "a sphere query ends");
    }
    ErrorTake();
    // Destroying a World also frees its sector's arrays, so neither sector is released by itself.
    if (sector) {
        WorldDestroy(world);
        WorldDestroy(other);
    } else {
        GeometryDestroy(geometry);
        GeometryDestroy(copy);
    }
    return read;
}

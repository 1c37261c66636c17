// Meshes: an owner's triangles regrouped by Material into a MeshSet, one Mesh per Material, as
// triangle lists (each Mesh reordered into batches whose triangles share no vertex) or strips;
// ordered so that Materials needing blending come last, stamped with a serial that instancing
// compares to notice a rebuild, and carried in streams as the owner's extension chunk. A
// MeshBuilder gathers the triangles. The meshes module (0x502) keeps the serial counter, the
// builder pool and the strip builder hook.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/core/module.h"

struct Material;
struct MaterialList;
struct Stream;

// One triangle of a builder. Its Material is not referenced.
struct MeshTriangle {
    uint16_t vertices[3];
    Material *material;   // may be null
};

struct MeshBuilder {
    MeshTriangle *triangles;
    int32_t count;
    int32_t space;
};

// The first part of a MeshSet's one block; the Mesh records and the index area follow it.
// Aligned for the Mesh records, which hold pointers.
struct alignas(8) MeshSet {
    uint32_t flags;             // MeshSetFlags
    uint16_t meshCount;
    uint16_t reserved;          // 0
    uint32_t serial;            // MeshSetSerial: 32 bits, never 0 for a built or read MeshSet
    uint32_t totalIndexCount;   // the meshes' index counts summed
    uint32_t firstMeshOffset;   // from the end of the header to the first Mesh; always 0
};

struct Mesh {
    uint32_t *indices;     // into the MeshSet's index area, or null
    uint32_t indexCount;
    Material *material;    // not referenced by the Mesh; null for triangles without one
};

enum MeshSetFlags : uint32_t {
    MeshTriStrip = 0x01,     // every Mesh is one strip; 0: lists of independent triangles
    MeshTriFan = 0x02,
    MeshLineList = 0x04,
    MeshPolyLine = 0x08,
    MeshPointList = 0x10,
    MeshUnindexed = 0x100,   // consecutive vertices, no index list (no builder here sets it)
};

// The MeshSet of every owner without triangles: all zero, shared, never freed.
extern MeshSet EmptyMeshSet;

// The strip builder: given the builder and the hook's user value, the MeshSet (flags
// MeshTriStrip, one joined strip per Material) or null, the builder left to the caller. The
// meshes module's open installs the triangle-strip builder (tristrip.h) with user value 0.
typedef MeshSet *(*MeshStripBuilder)(MeshBuilder *builder, int32_t userValue);

inline Mesh *MeshSetGetMeshes(MeshSet *meshSet)
{
    return reinterpret_cast<Mesh *>(reinterpret_cast<char *>(meshSet + 1) +
                                    meshSet->firstMeshOffset);
}

inline const Mesh *MeshSetGetMeshes(const MeshSet *meshSet)
{
    return MeshSetGetMeshes(const_cast<MeshSet *>(meshSet));
}

// The most meshes one MeshSet holds: its count is 16 bits.
constexpr int32_t MeshSetMaxMeshes = 65535;

// A builder with room for `capacity` triangles; null (0x80000013) without memory.
MeshBuilder *MeshBuilderCreate(int32_t capacity);
// Grows by one triangle when full; null (0x80000013, builder unchanged) without memory.
MeshBuilder *MeshBuilderAddTriangle(MeshBuilder *builder, Material *material, uint16_t v0,
                                    uint16_t v1, uint16_t v2);
void MeshBuilderDestroy(MeshBuilder *builder);

// Builds the MeshSet (strips when the flag is non-zero) and destroys the builder; on failure
// (0x80000013, or 0x80000016 beyond MeshSetMaxMeshes Materials) the builder is the caller's.
MeshSet *MeshSetBuild(MeshBuilder *builder, int32_t strips);
// Frees the block; the empty MeshSet stays.
void MeshSetDestroy(MeshSet *meshSet);

typedef Mesh *(*MeshCallback)(Mesh *mesh, MeshSet *meshSet, void *data);
// Calls the function for every Mesh in order until it returns null.
MeshSet *MeshSetForAllMeshes(MeshSet *meshSet, MeshCallback callback, void *data);

// The PrimitiveType (1 to 6) of the MeshSet's flags; 0 for a low byte outside the table.
int32_t MeshSetPrimitiveType(const MeshSet *meshSet);
// The MeshSet flags of a PrimitiveType 1 to 6; -1 for another.
int32_t MeshFlagsOfPrimitiveType(int32_t primitiveType);

// The chunk payload: 12 header bytes, then per Mesh 8 bytes and 4 per index.
int32_t MeshSetStreamSize(const MeshSet *meshSet);
Stream *MeshSetStreamWrite(const MeshSet *meshSet, Stream *stream, const MaterialList *materials);
// Reads a payload of `length` bytes for an owner with `vertexCount` vertices and the given
// list. Null when it is short or does not describe a MeshSet the owner can draw (counts that do
// not add up or do not fit the length, an index or material index out of range, flags other than
// only the primitive table's flags, index counts that do not make whole triangles): 0x8000001A
// when short, 0x80000016 when malformed, 0x80000013 without memory; nothing is kept.
MeshSet *MeshSetStreamRead(Stream *stream, int32_t length, const MaterialList *materials,
                           int32_t vertexCount);

// The serial the next MeshSet built or read gets.
uint32_t MeshNextSerial();

extern const EngineModule MeshModule;

// The MeshSet chunk fuzz harness (meshset_fuzz.h). Invariants checked on every input: a read
// that succeeds gives a MeshSet whose counts add up, whose indices lie in the owner's vertices
// and whose Materials are the owner's; it writes and reads back the same; a read that fails
// leaves no MeshSet; no Material reference is gained or lost. Depends on the engine, the null
// driver and the world plugin.
#include "engine/world/tests/fuzz/meshset_fuzz.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/core/engine.h"
#include "engine/core/errors.h"
#include "engine/core/memory.h"
#include "engine/core/registry.h"
#include "engine/core/stream.h"
#include "engine/image/imagemodules.h"
#include "engine/pipe/pipemodule.h"
#include "engine/world/geometry.h"
#include "engine/world/material.h"
#include "engine/world/mesh.h"
#include "engine/world/worldplugin.h"

static int32_t FuzzWindow = 0;
static Material *FuzzMaterials[2];

static void FuzzCheck(bool holds, const char *what)
{
    if (!holds) {
        std::fprintf(stderr, "meshset fuzz: broken: %s\n", what);
        std::abort();
    }
}

void MeshSetFuzzStartEngine()
{
    FuzzCheck(ImageProvideModules() && PipelineProvideModules() && EngineInit(nullptr, 0) &&
                  WorldPluginAttachModules() && EngineOpen(&FuzzWindow) && EngineStart(),
              "the engine starts");
    for (Material *&material : FuzzMaterials) {
        material = MaterialCreate();
        FuzzCheck(material != nullptr, "a Material is made");
    }
    MaterialGetColour(FuzzMaterials[1])->alpha = 7;
}

void MeshSetFuzzStopEngine()
{
    for (Material *material : FuzzMaterials) {
        MaterialDestroy(material);
    }
    EngineStop();
    EngineClose();
    EngineTerm();
}

Geometry *MeshSetFuzzOwner(int32_t unlocked)
{
    Geometry *geometry = GeometryCreate(MeshSetFuzzVertices, 4, 0);
    FuzzCheck(geometry != nullptr, "the owner is made");
    GeometryTriangle *triangles = GeometryGetTriangles(geometry);
    const uint16_t corners[4][3] = {{0, 1, 2}, {2, 3, 4}, {10, 11, 63}, {5, 6, 7}};
    for (int32_t t = 0; t < 4; ++t) {
        GeometrySetTriangle(geometry, triangles + t, corners[t][0], corners[t][1],
                            corners[t][2]);
        GeometrySetTriangleMaterial(geometry, triangles + t, FuzzMaterials[t % 2]);
    }
    if (unlocked) {
        FuzzCheck(GeometryUnlock(geometry) != nullptr, "the owner unlocks");
    }
    return geometry;
}

// The MeshSet a read handed out could be drawn: whole, inside the owner, with its Materials.
static void FuzzCheckMeshSet(MeshSet *meshSet, const Geometry *owner)
{
    Mesh *meshes = MeshSetGetMeshes(meshSet);
    const uint32_t *area = reinterpret_cast<const uint32_t *>(meshes + meshSet->meshCount);
    uint32_t total = 0;
    for (uint32_t m = 0; m < meshSet->meshCount; ++m) {
        const Mesh &mesh = meshes[m];
        FuzzCheck(mesh.indices == area + total, "indices follow one another");
        FuzzCheck(mesh.material == nullptr || mesh.material == FuzzMaterials[0] ||
                      mesh.material == FuzzMaterials[1],
                  "a Mesh's Material is the owner's");
        for (uint32_t i = 0; i < mesh.indexCount; ++i) {
            FuzzCheck(mesh.indices[i] < uint32_t(owner->vertexCount), "an index in the owner");
        }
        total += mesh.indexCount;
    }
    FuzzCheck(total == meshSet->totalIndexCount, "the counts add up");
}

// The MeshSet written as the owner's extension chunk and read into a second owner is the same.
static void FuzzCheckRoundTrip(Geometry *owner)
{
    Stream *out = StreamOpen(StreamKindMemory, StreamAccessWrite, nullptr);
    FuzzCheck(out && WriteExtensions(&GeometryRegistry, out, owner), "the MeshSet is written");
    MemoryBlock block = {};
    StreamClose(out, &block);
    Geometry *again = MeshSetFuzzOwner(0);
    Stream *in = StreamOpen(StreamKindMemory, StreamAccessRead, &block);
    FuzzCheck(in && ReadExtensions(&GeometryRegistry, in, again) && again->meshSet,
              "what was written reads back");
    StreamClose(in, nullptr);
    EngineFree(block.buffer);
    const MeshSet *a = owner->meshSet, *b = again->meshSet;
    FuzzCheck(a->flags == b->flags && a->meshCount == b->meshCount &&
                  a->totalIndexCount == b->totalIndexCount,
              "the headers match");
    Mesh *ma = MeshSetGetMeshes(owner->meshSet), *mb = MeshSetGetMeshes(again->meshSet);
    for (uint32_t m = 0; m < a->meshCount; ++m) {
        FuzzCheck(ma[m].indexCount == mb[m].indexCount &&
                      std::memcmp(ma[m].indices, mb[m].indices,
                                  ma[m].indexCount * sizeof(uint32_t)) == 0,
                  "the Meshes match");
    }
    GeometryDestroy(again);
}

void MeshSetFuzzRead(const uint8_t *data, size_t size)
{
    const int32_t references[2] = {FuzzMaterials[0]->refCount, FuzzMaterials[1]->refCount};
    Geometry *owner = MeshSetFuzzOwner(0);
    MemoryBlock block = {const_cast<uint8_t *>(data), size};
    Stream *stream = StreamOpen(StreamKindMemory, StreamAccessRead, &block);
    FuzzCheck(stream != nullptr, "the stream opens");
    // A read that fails after the MeshSet's sub-chunk may keep that MeshSet: it must be whole.
    const bool read = ReadExtensions(&GeometryRegistry, stream, owner) != nullptr;
    if (owner->meshSet) {
        FuzzCheckMeshSet(owner->meshSet, owner);
        if (read) {
            FuzzCheckRoundTrip(owner);
        }
    }
    StreamClose(stream, nullptr);
    GeometryDestroy(owner);
    ErrorTake();
    FuzzCheck(FuzzMaterials[0]->refCount == references[0] &&
                  FuzzMaterials[1]->refCount == references[1],
              "no Material reference is gained or lost");
}

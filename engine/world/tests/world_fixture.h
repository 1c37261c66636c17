// What the scene-object tests stand on: the pipeline tests' started engine on the null driver
// (whose counting memory table also checks that nothing is left behind), with the image modules
// and the world plugin attached before its open; and helpers that make and read the objects the
// tests look at.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "engine/core/engine.h"
#include "engine/core/errors.h"
#include "engine/image/imagemodules.h"
#include "engine/pipe/pipemodule.h"
#include "engine/pipe/tests/pipe_fixture.h"
#include "engine/world/atomic.h"
#include "engine/world/geometry.h"
#include "engine/world/material.h"
#include "engine/world/mesh.h"
#include "engine/world/world.h"
#include "engine/world/worldplugin.h"
#include "engine/core/memory.h"
#include "engine/core/registry.h"

class WorldEngineTest : public PipelineEngineTest {
protected:
    bool ProvideModules() override
    {
        return ImageProvideModules();
    }
    bool AttachPlugins() override
    {
        return WorldPluginAttachModules();
    }
};

// The Mesh records of a MeshSet, for comparing.
inline std::vector<Mesh> MeshesOf(MeshSet *meshSet)
{
    return std::vector<Mesh>(MeshSetGetMeshes(meshSet), MeshSetGetMeshes(meshSet) +
                                                            meshSet->meshCount);
}

// A Mesh's indices.
inline std::vector<uint32_t> IndicesOf(const Mesh &mesh)
{
    return std::vector<uint32_t>(mesh.indices, mesh.indices + mesh.indexCount);
}

// A Geometry of `vertices` vertices whose triangles are given as index triples, every one on
// `material` (or none), unlocked. Null when creation or the unlock fails.
inline Geometry *GeometryOfTriangles(int32_t vertices,
                                     const std::vector<std::array<uint16_t, 3>> &triangles,
                                     Material *material, uint8_t flags = 0)
{
    Geometry *geometry = GeometryCreate(vertices, int32_t(triangles.size()), flags);
    if (!geometry) {
        return nullptr;
    }
    GeometryTriangle *records = GeometryGetTriangles(geometry);
    for (size_t t = 0; t < triangles.size(); ++t) {
        GeometrySetTriangle(geometry, records + t, triangles[t][0], triangles[t][1],
                            triangles[t][2]);
        GeometrySetTriangleMaterial(geometry, records + t, material);
    }
    if (!GeometryUnlock(geometry)) {
        GeometryDestroy(geometry);
        return nullptr;
    }
    return geometry;
}

// Splits a fresh World's one WorldSector along an axis (SectorTypePlaneX, Y or Z) at `value`:
// the sector keeps the smaller side, a new one takes the larger, each reaching `overlap`
// beyond the split. The World's destruction frees both and the plane. The new sector, or null.
inline WorldSector *SplitWorld(World *world, int32_t axis, float value, float overlap = 0.0f)
{
    WorldSector *left = reinterpret_cast<WorldSector *>(world->rootSector);
    WorldSector *right =
        static_cast<WorldSector *>(EngineAllocZeroed(1, size_t(SectorRegistry.currentSize)));
    WorldPlaneSector *plane =
        static_cast<WorldPlaneSector *>(EngineAllocZeroed(1, sizeof(WorldPlaneSector)));
    if (!right || !plane || left->type != SectorTypeLeaf) {
        EngineFree(right);
        EngineFree(plane);
        return nullptr;
    }
    right->type = SectorTypeLeaf;
    ListInit(&right->collisionAtomics);
    ListInit(&right->otherAtomics);
    ListInit(&right->lights);
    right->meshSet = &EmptyMeshSet;
    right->boundingBox = left->boundingBox;
    float *leftSup = &left->boundingBox.sup.x + axis / 4;
    float *rightInf = &right->boundingBox.inf.x + axis / 4;
    *leftSup = value + overlap;
    *rightInf = value - overlap;
    ConstructExtensions(&SectorRegistry, right);
    *plane = WorldPlaneSector{axis, value, reinterpret_cast<SectorNode *>(left),
                              reinterpret_cast<SectorNode *>(right), value + overlap,
                              value - overlap};
    world->rootSector = reinterpret_cast<SectorNode *>(plane);
    return right;
}

// The number of ties in a sector's list.
inline int32_t TiesIn(const ListLink *list)
{
    int32_t count = 0;
    for (const ListLink *link = list->next; link != list; link = link->next) {
        ++count;
    }
    return count;
}

// The box from -size to size on every axis.
inline BBox BoxOf(float size)
{
    return BBox{{size, size, size}, {-size, -size, -size}};
}

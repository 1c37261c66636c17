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
#include "engine/world/worldplugin.h"

class WorldEngineTest : public PipelineEngineTest {
protected:
    bool ProvideModules() override
    {
        return ImageProvideModules();
    }
    bool AttachPlugins() override
    {
        return WorldPluginAttach();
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

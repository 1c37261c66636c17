// What the collision tests stand on: the scene-object tests' engine on the null driver (its
// counting memory table checks that nothing is left behind) with the collision plugin attached
// after the world plugin; a function that records every triangle a query reports and can stop
// the query; Geometries of given triangles; and extension chunks read into and written from
// objects.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "engine/core/registry.h"
#include "engine/core/tests/memory_streams.h"
#include "engine/plugins/collision.h"
#include "engine/plugins/tests/fuzz/collision_fuzz.h"
#include "engine/world/tests/world_fixture.h"

class CollisionEngineTest : public WorldEngineTest {
protected:
    bool AttachPlugins() override
    {
        return WorldPluginAttachModules() && CollisionPluginAttach();
    }
};

struct ReportedHit {
    int32_t index;
    float distance;
    Vector normal;
};

// The triangles reported, in order; with `stopAfter` above 0 the query is stopped at that hit.
struct HitLog {
    std::vector<ReportedHit> hits;
    int32_t stopAfter = 0;
    const Intersection *given = nullptr;

    // The indices reported, sorted.
    std::vector<int32_t> Indices() const
    {
        std::vector<int32_t> indices;
        for (const ReportedHit &hit : hits) {
            indices.push_back(hit.index);
        }
        std::sort(indices.begin(), indices.end());
        return indices;
    }
};

inline Intersection *LogHit(Intersection *intersection, TriangleHit *hit, float distance,
                            void *data)
{
    HitLog *log = static_cast<HitLog *>(data);
    log->given = intersection;
    log->hits.push_back(ReportedHit{hit->index, distance, hit->normal});
    return log->stopAfter > 0 && int32_t(log->hits.size()) >= log->stopAfter ? nullptr
                                                                            : intersection;
}

// A Geometry of the positions and triangles, its MorphKey's sphere set; one reference.
inline Geometry *GeometryOf(const std::vector<Vector> &positions,
                            const std::vector<std::array<uint16_t, 3>> &triangles)
{
    Geometry *geometry =
        GeometryCreate(int32_t(positions.size()), int32_t(triangles.size()), 0);
    if (!geometry) {
        return nullptr;
    }
    MorphKey *key = GeometryGetMorphKey(geometry, 0);
    std::copy(positions.begin(), positions.end(), key->vertices);
    GeometryTriangle *records = GeometryGetTriangles(geometry);
    for (size_t t = 0; t < triangles.size(); ++t) {
        GeometrySetTriangle(geometry, records + t, triangles[t][0], triangles[t][1],
                            triangles[t][2]);
    }
    BoundingSphere sphere;
    MorphKeyCalcBoundingSphere(key, &sphere);
    MorphKeySetBoundingSphere(key, &sphere);
    return geometry;
}

inline bool ReadChunk(ExtensionRegistry *registry, const std::vector<uint8_t> &bytes,
                      void *object)
{
    MemoryReader reader(bytes);
    return ReadExtensions(registry, reader.stream, object) != nullptr;
}

inline std::vector<uint8_t> WrittenChunk(ExtensionRegistry *registry, const void *object)
{
    MemoryWriter writer;
    EXPECT_NE(WriteExtensions(registry, writer.stream, object), nullptr);
    return writer.Take();
}

// The body of the sub-chunk `type` of an extension chunk; empty when it has none.
inline std::vector<uint8_t> SubChunkBody(const std::vector<uint8_t> &chunk, uint32_t type)
{
    const auto word = [&](size_t at) {
        return uint32_t(chunk[at]) | uint32_t(chunk[at + 1]) << 8 | uint32_t(chunk[at + 2]) << 16 |
               uint32_t(chunk[at + 3]) << 24;
    };
    for (size_t at = 12; at + 12 <= chunk.size();) {
        const size_t length = word(at + 4);
        if (word(at) == type && at + 12 + length <= chunk.size()) {
            return std::vector<uint8_t>(chunk.begin() + long(at + 12),
                                        chunk.begin() + long(at + 12 + length));
        }
        at += 12 + length;
    }
    return {};
}

// The grid's tree as an extension chunk.
inline std::vector<uint8_t> GridTreeChunk()
{
    return CollisionExtensionChunk(CollisionBytesOf(CollisionGridTreeWords()));
}

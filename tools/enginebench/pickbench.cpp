// enginebench's picking group: the collision plugin's line and sphere queries over the scene's
// 32 two-sided 49 x 49 patches of the bundled wave sample (307,328 triangles, no trees: every
// triangle is tested, as the viewer's picking does), each patch an Atomic on its own Frame,
// every Atomic asked in turn with a function that keeps the nearest distance. Reported in
// microseconds per query of all 32 Atomics, with the time per triangle: a line through a patch,
// a line that misses them all, the centre pixel's CameraPixelRay line, and a sphere of radius
// 0.05 on a patch's surface.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <vector>

#include "engine/core/camera.h"
#include "engine/core/frame.h"
#include "engine/plugins/collision.h"
#include "engine/world/atomic.h"
#include "engine/world/geometry.h"
#include "tools/enginebench/benchengine.h"
#include "tools/enginebench/benchgrid.h"
#include "tools/enginebench/benchscene.h"

namespace {

constexpr int32_t PickPatches = 32;
constexpr int64_t PickTriangles = int64_t(PickPatches) * 2 * PatchSideTriangles;
static_assert(PickTriangles == 307328);

// The scene's patches with their positions alone: both sides share them, the back cells wound
// the other way.
struct PickScene : BenchScene {
    Geometry *Patch(const PatchGrid &grid, const std::vector<std::array<uint16_t, 3>> &triangles)
    {
        Geometry *geometry = GeometryCreate(2 * PatchSideVertices, int32_t(triangles.size()), 0);
        if (!geometry) {
            return nullptr;
        }
        MorphKey *key = GeometryGetMorphKey(geometry, 0);
        for (int32_t v = 0; v < PatchSideVertices; ++v) {
            key->vertices[v] = key->vertices[v + PatchSideVertices] = grid.positions[size_t(v)];
        }
        return FinishPatch(geometry, triangles);
    }

    bool Build()
    {
        const PatchGrid grid = WaveGrid();
        if (grid.positions.empty()) {
            return Fail("models/wave.nrb could not be read and evaluated");
        }
        if (!BuildWorld()) {
            return false;
        }
        const std::vector<std::array<uint16_t, 3>> triangles = PatchTriangles();
        for (int32_t p = 0; p < PickPatches; ++p) {
            Atomic *atomic = Place(Patch(grid, triangles), p);
            if (!atomic) {
                return false;
            }
            atomic->framed.object.flags |= AtomicCollisionTest;
        }
        // A sync, for the frustum CameraPixelRay reads.
        return CameraBeginUpdate(camera) && CameraEndUpdate(camera)
                   ? true
                   : Fail("the Camera did not update");
    }
};

struct PickResult {
    float nearest;
    int32_t hits;
};

Intersection *KeepNearest(Intersection *intersection, TriangleHit *, float distance, void *data)
{
    PickResult *result = static_cast<PickResult *>(data);
    ++result->hits;
    if (distance < result->nearest) {
        result->nearest = distance;
    }
    return intersection;
}

// Every Atomic asked, as the viewer's picking asks its Clump's.
PickResult Pick(PickScene &scene, Intersection *query)
{
    PickResult result = {3.4028235e38f, 0};
    for (Atomic *atomic : scene.atomics) {
        AtomicForAllIntersections(atomic, query, KeepNearest, &result);
    }
    return result;
}

enum class PickKind : int64_t { LineThrough, LineMissing, CentrePixel, Sphere };

// Patch 11's Frame: near the middle of the layout.
Vector PatchCentre(PickScene &scene)
{
    return FrameGetLTM(AtomicGetFrame(scene.atomics[11]))->pos;
}

void PickQueries(benchmark::State &state)
{
    const PickKind kind = PickKind(state.range(0));
    if (!Engine()->UseArena(0)) {
        state.SkipWithError("the engine did not start");
        return;
    }
    PickScene scene;
    if (!scene.Build()) {
        state.SkipWithError(scene.failure);
        return;
    }
    const Vector centre = PatchCentre(scene);
    Intersection query = {};
    query.type = IntersectionTypeLine;
    switch (kind) {
    case PickKind::LineThrough:
        query.line = PickLine{{0, 0, 0}, {2 * centre.x, 2 * centre.y, 2 * centre.z}};
        break;
    case PickKind::LineMissing:   // over the layout's top row
        query.line = PickLine{{0, 0, 0}, {0, 8, 12}};
        break;
    case PickKind::CentrePixel:
        break;
    case PickKind::Sphere: {
        // On the surface: a vertex of patch 11 in world space.
        Vector onSurface = scene.atomics[11]->geometry->morphKeys[0].vertices[1275];
        TransformPoints(&onSurface, &onSurface, 1,
                        FrameGetLTM(AtomicGetFrame(scene.atomics[11])));
        query.type = IntersectionTypeSphere;
        query.sphere = BoundingSphere{onSurface, 0.05f};
        break;
    }
    }
    const Vector2 middle = {BenchEngine::Width / 2.0f, BenchEngine::Height / 2.0f};
    PickResult last = {};
    for (auto _ : state) {
        if (kind == PickKind::CentrePixel) {
            CameraPixelRay(scene.camera, &query.line, &middle);
        }
        last = Pick(scene, &query);
        benchmark::DoNotOptimize(last);
    }
    state.counters["hits"] = double(last.hits);
    state.counters["ns_per_triangle"] =
        benchmark::Counter(double(PickTriangles), benchmark::Counter::kIsIterationInvariantRate |
                                                      benchmark::Counter::kInvert);
}

}   // namespace

BENCHMARK(PickQueries)
    ->Name("Pick/Query")
    ->ArgName("through0_missing1_pixel2_sphere3")
    ->DenseRange(0, 3)
    ->Unit(benchmark::kMicrosecond);

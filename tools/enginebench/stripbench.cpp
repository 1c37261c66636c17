// enginebench's strip group: the triangle-strip build of the viewer's largest patch (two-sided
// 49 x 49, 9,604 triangles, one Material), with the strips grown before joining and the joined
// strip's length against the 28,812 indices of the lists; and frames of 32 such patches (lit,
// modulated by the Material colour, in the bench scene's World and layout) built as strips and
// as lists, drawn with AtomicDefaultRender through the default OpenGL pipelines at 640 x 480,
// unpaced, each frame finished with glFinish.
#include <benchmark/benchmark.h>

#include <GL/gl.h>

#include <array>
#include <cstdint>
#include <vector>

#include "engine/core/arena.h"
#include "engine/core/camera.h"
#include "engine/world/atomic.h"
#include "engine/world/geometry.h"
#include "engine/world/material.h"
#include "engine/world/mesh.h"
#include "engine/world/tristrip.h"
#include "tools/enginebench/benchengine.h"
#include "tools/enginebench/benchgrid.h"
#include "tools/enginebench/benchscene.h"

namespace {

constexpr uint8_t StripSceneFlags = GeomNormals | GeomLight | GeomModulateMaterialColour;

void PatchStripBuild(benchmark::State &state)
{
    if (!Engine()->started) {
        state.SkipWithError("the engine did not start");
        return;
    }
    const std::vector<std::array<uint16_t, 3>> triangles = PatchTriangles();
    Material *material = MaterialCreate();
    const TriStripCounters before = TriStripGetCounters();
    for (auto _ : state) {
        state.PauseTiming();
        MeshBuilder *builder = MeshBuilderCreate(int32_t(triangles.size()));
        for (const auto &t : triangles) {
            MeshBuilderAddTriangle(builder, material, t[0], t[1], t[2]);
        }
        state.ResumeTiming();
        MeshSet *meshSet = MeshSetBuild(builder, 1);
        state.PauseTiming();
        if (!meshSet) {
            MeshBuilderDestroy(builder);
            state.SkipWithError("the strip build failed");
            break;
        }
        MeshSetDestroy(meshSet);
        state.ResumeTiming();
    }
    const TriStripCounters after = TriStripGetCounters();
    const double builds = double(after.builds - before.builds);
    if (builds > 0) {
        state.counters["strips_before_join"] = double(after.strips - before.strips) / builds;
        state.counters["joined_indices"] = double(after.indices - before.indices) / builds;
    }
    state.counters["list_indices"] = double(3 * triangles.size());
    state.SetItemsProcessed(state.iterations() * int64_t(triangles.size()));
    state.SetLabel("items: triangles");
    MaterialDestroy(material);
}
BENCHMARK(PatchStripBuild)
    ->Name("Strips/Build/49x49TwoSided")
    ->Unit(benchmark::kMicrosecond);

// The bench scene with 32 of the patches, all with the given Geometry flags.
struct StripScene : BenchScene {
    Geometry *Patch(const PatchGrid &grid, const std::vector<std::array<uint16_t, 3>> &triangles,
                    uint8_t flags)
    {
        Geometry *geometry =
            GeometryCreate(2 * PatchSideVertices, int32_t(triangles.size()), flags);
        if (!geometry) {
            return nullptr;
        }
        MorphKey *key = GeometryGetMorphKey(geometry, 0);
        for (int32_t v = 0; v < PatchSideVertices; ++v) {
            const Vector &n = grid.normals[size_t(v)];
            key->vertices[v] = key->vertices[v + PatchSideVertices] = grid.positions[size_t(v)];
            key->normals[v] = n;
            key->normals[v + PatchSideVertices] = Vector{-n.x, -n.y, -n.z};
        }
        return FinishPatch(geometry, triangles);
    }

    bool Build(uint8_t flags)
    {
        const PatchGrid grid = WaveGrid();
        if (grid.positions.empty()) {
            return Fail("models/wave.nrb could not be read and evaluated");
        }
        if (!BuildWorld()) {
            return false;
        }
        const std::vector<std::array<uint16_t, 3>> triangles = PatchTriangles();
        for (int32_t p = 0; p < 32; ++p) {
            if (!Place(Patch(grid, triangles, flags), p)) {
                return false;
            }
        }
        return true;
    }
};

const RGBA StripBackground = {0, 0, 64, 255};

bool StripFrame(StripScene &scene)
{
    bool rendered = true;
    CameraBeginUpdate(scene.camera);
    CameraClear(scene.camera, &StripBackground, CameraClearImage | CameraClearZ);
    for (Atomic *atomic : scene.atomics) {
        rendered = AtomicDefaultRender(atomic) && rendered;
    }
    CameraEndUpdate(scene.camera);
    glFinish();
    return rendered;
}

// Frames with the caches built (one frame first, at a 32 MiB arena that holds them all);
// range(0) 1: strips, 0: lists.
void StripSceneFrames(benchmark::State &state)
{
    const bool strips = state.range(0) != 0;
    if (!Engine()->UseArena(32 * (size_t(1) << 20))) {
        state.SkipWithError("the engine did not start");
        return;
    }
    StripScene scene;
    if (!scene.Build(uint8_t(StripSceneFlags | (strips ? GeomTriStrip : 0)))) {
        state.SkipWithError(scene.failure);
        return;
    }
    if (!StripFrame(scene)) {
        state.SkipWithError("an Atomic did not render");
        return;
    }
    ResourceFrameMark();
    for (auto _ : state) {
        if (!StripFrame(scene)) {
            state.SkipWithError("a frame did not draw");
            break;
        }
        ResourceFrameMark();
    }
    const MeshSet *meshSet = scene.atomics[0]->geometry->meshSet;
    state.counters["fps"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["indices_per_patch"] = double(meshSet->totalIndexCount);
    state.SetLabel(strips ? "32 two-sided 49 x 49 patches as strips"
                          : "32 two-sided 49 x 49 patches as lists");
}
BENCHMARK(StripSceneFrames)
    ->Name("Strips/Frame/strips")
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(StripSceneFrames)
    ->Name("Strips/Frame/lists")
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}   // namespace

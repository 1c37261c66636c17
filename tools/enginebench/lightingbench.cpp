// enginebench's lighting group: 32 lit two-sided 49 x 49 meshes drawn through the OpenGL driver
// (the default pipelines: instancing, the atomic light enumeration, the material scatter and
// the OpenGL submit node) in frames per second, and what enumeration and scatter add per Mesh
// (instancing into a Material pipeline that only takes the packet, with and without them).
#include <benchmark/benchmark.h>

#include <GL/gl.h>

#include <array>
#include <cmath>
#include <vector>

#include "engine/core/camera.h"
#include "engine/world/atomic.h"
#include "engine/world/geometry.h"
#include "engine/world/material.h"
#include "engine/world/nodes/instance.h"
#include "tools/enginebench/benchengine.h"
#include "tools/enginebench/benchscene.h"

namespace {

constexpr int32_t Patches = 32;

// The bench scene with 32 patches on its layout, each its own Atomic on its own Frame.
struct LitScene : BenchScene {
    // Atomic pipeline: the default one (instancing, enumeration and scatter) when `lighting`,
    // else instancing into a sink; Material pipeline: the default one (the OpenGL submit
    // node), or a sink that only takes the packet.
    bool Build(bool lighting, bool draw)
    {
        if (!BuildWorld()) {
            return false;
        }
        material->pipeline = draw ? nullptr : Unlocked({&BenchSinkDescriptor});
        Pipeline *atomicPipeline =
            lighting ? nullptr : Unlocked({AtomicInstanceGetDescriptor(), &BenchSinkDescriptor});
        if ((!draw && !material->pipeline) || (!lighting && !atomicPipeline)) {
            return false;
        }
        const std::vector<std::array<uint16_t, 3>> triangles = PatchTriangles();
        for (int32_t p = 0; p < Patches; ++p) {
            Geometry *geometry = LitWavePatch();
            if (!geometry) {
                return false;
            }
            Atomic *atomic = Place(FinishPatch(geometry, triangles), p);
            if (!atomic) {
                return false;
            }
            atomic->pipeline = atomicPipeline;
        }
        return true;
    }

    ~LitScene()
    {
        if (material) {
            material->pipeline = nullptr;   // the sink, when not drawing
        }
    }
};

void LitFrames(benchmark::State &state)
{
    if (!Engine()->started) {
        state.SkipWithError("the engine did not start");
        return;
    }
    LitScene scene;
    if (!scene.Build(true, true)) {
        state.SkipWithError("the scene could not be built");
        return;
    }
    const RGBA background = {0, 0, 64, 255};
    for (auto _ : state) {
        scene.DrawFrame(background);
    }
    state.SetItemsProcessed(state.iterations());
    state.SetLabel("items: frames of 32 lit two-sided 49 x 49 meshes");
}
// Wall-clock time: Mesa's rasteriser works on threads of its own.
BENCHMARK(LitFrames)
    ->Name("Lighting/Frame/32x49x49TwoSided")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Per Mesh: instancing alone into a sink, or with enumeration and scatter into a sink Material
// pipeline; the difference is what lighting's bookkeeping costs (the instance caches are
// built in the first round and reused after).
void FeedMeshes(benchmark::State &state)
{
    if (!Engine()->started) {
        state.SkipWithError("the engine did not start");
        return;
    }
    LitScene scene;
    if (!scene.Build(state.range(0) != 0, false)) {
        state.SkipWithError("the scene could not be built");
        return;
    }
    CameraBeginUpdate(scene.camera);   // the World current, as while rendering
    for (auto _ : state) {
        for (Atomic *atomic : scene.atomics) {
            benchmark::DoNotOptimize(atomic->render(atomic));
        }
    }
    CameraEndUpdate(scene.camera);
    state.SetItemsProcessed(state.iterations() * Patches);
    state.SetLabel(state.range(0) ? "items: Meshes instanced, enumerated and scattered"
                                  : "items: Meshes instanced into a sink");
}
BENCHMARK(FeedMeshes)->Name("Lighting/PerMesh/enumerateAndScatter")->Arg(0)->Arg(1);

}   // namespace

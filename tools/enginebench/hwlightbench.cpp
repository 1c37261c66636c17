// enginebench's hardware-light group: 32 lit two-sided 49 x 49 meshes drawn through the OpenGL
// driver under one local Light: the engine's own point Light (128), which the submit node adds
// to the vertex colours in software after copying the vertices, or the hardware-lights
// plugin's (131), which OpenGL attenuates itself; frames per second and vertex bytes copied.
#include <benchmark/benchmark.h>

#include <GL/gl.h>

#include <array>
#include <cmath>
#include <vector>

#include "engine/core/camera.h"
#include "engine/core/frame.h"
#include "engine/plugins/hwlight.h"
#include "engine/world/atomic.h"
#include "engine/world/geometry.h"
#include "engine/world/light.h"
#include "engine/world/world.h"
#include "tools/enginebench/benchengine.h"
#include "tools/enginebench/benchscene.h"

namespace {

constexpr int32_t Patches = 32;
constexpr int32_t VertexBytes = 36;   // one InstanceVertex

struct PointLitScene : BenchScene {
    // The patches of the lighting group, lit only by a point Light of `type` three units
    // before them, reaching them all.
    bool Build(uint8_t type)
    {
        if (!BuildWorld()) {
            return false;
        }
        for (Light *light : lights) {
            WorldRemoveLight(world, light);
        }
        Light *point = LightCreate(type);
        Frame *frame = NewFrame(0, 0, 3);
        if (!point || !frame) {
            return Fail("the point Light could not be made");
        }
        lights.push_back(point);
        const LightColour colour = {0.9f, 0.9f, 0.9f, 1.0f};
        LightSetColour(point, &colour);
        LightSetRadius(point, 20.0f);
        LightSetFrame(point, frame);
        if (HwLightAttenuation *attenuation = HwLightGetAttenuation(point)) {
            *attenuation = HwLightAttenuation{0.5f, 0.05f, 0.0f, 0};
        }
        WorldAddLight(world, point);
        const std::vector<std::array<uint16_t, 3>> triangles = PatchTriangles();
        for (int32_t p = 0; p < Patches; ++p) {
            Geometry *geometry = LitWavePatch();
            if (!geometry) {
                return false;
            }
            if (!Place(FinishPatch(geometry, triangles), p)) {
                return false;
            }
        }
        return true;
    }
};

void PointLitFrames(benchmark::State &state)
{
    if (!Engine()->started) {
        state.SkipWithError("the engine did not start");
        return;
    }
    const uint8_t type = uint8_t(state.range(0));
    PointLitScene scene;
    if (!scene.Build(type)) {
        state.SkipWithError("the scene could not be built");
        return;
    }
    const RGBA background = {0, 0, 64, 255};
    for (auto _ : state) {
        scene.DrawFrame(background);
    }
    state.SetItemsProcessed(state.iterations());
    // The software Light locks every Mesh's vertices for writing, which copies them out of the
    // instance cache; OpenGL's Light reads them where they are.
    const double copied = type == LightPoint ? double(Patches) * 2 * PatchSideVertices * VertexBytes
                                             : 0.0;
    state.counters["vertexBytesCopiedPerFrame"] = copied;
    state.SetLabel(type == LightPoint ? "items: frames, software point Light (128)"
                                      : "items: frames, OpenGL point Light (131)");
}
// Wall-clock time: Mesa's rasteriser works on threads of its own.
BENCHMARK(PointLitFrames)
    ->Name("HardwareLights/Frame/32x49x49TwoSided")
    ->Arg(LightPoint)
    ->Arg(LightHardwarePoint)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}   // namespace

// enginebench's lighting group: 32 lit two-sided 49 x 49 meshes drawn through the OpenGL driver
// (the default pipelines: instancing, the atomic light enumeration, the material scatter and
// the OpenGL submit node) in frames per second, and what enumeration and scatter add per Mesh
// (instancing into a Material pipeline that only takes the packet, with and without them).
#include <benchmark/benchmark.h>

#include <GL/gl.h>

#include <cmath>
#include <vector>

#include "engine/core/camera.h"
#include "engine/core/frame.h"
#include "engine/core/globals.h"
#include "engine/image/raster.h"
#include "engine/world/atomic.h"
#include "engine/world/geometry.h"
#include "engine/world/light.h"
#include "engine/world/material.h"
#include "engine/world/nodes/lightnodes.h"
#include "engine/world/nodes/instance.h"
#include "engine/world/world.h"
#include "tools/enginebench/benchengine.h"

namespace {

constexpr int32_t Patches = 32;

// A sink: takes the packet and ends there (no outputs).
int32_t SinkBody(NodeInstance *, const ExecutionParams *)
{
    PacketDestroy(PacketReceive());
    return 1;
}
const ClusterRef SinkRefs[1] = {{&ClusterMeshState, 0, 0}};
const int32_t SinkRequirements[1] = {ClusterOptional};
NodeDescriptor SinkDescriptor = {"BenchSink", SinkBody, nullptr, nullptr, nullptr, nullptr,
                                 nullptr, nullptr, 1, SinkRefs, SinkRequirements, 0, nullptr,
                                 0, 0, 0};

// A World with an ambient and a directional Light, a Camera on the window, and 32 patches on a
// grid in front of it, each its own Atomic on its own Frame.
struct LitScene {
    World *world = nullptr;
    Camera *camera = nullptr;
    Raster *frameBuffer = nullptr;
    Raster *depth = nullptr;
    std::vector<Frame *> frames;
    std::vector<Light *> lights;
    Material *material = nullptr;
    std::vector<Atomic *> atomics;
    std::vector<Pipeline *> pipelines;

    Pipeline *Unlocked(std::vector<NodeDescriptor *> nodes)
    {
        nodes.push_back(nullptr);
        Pipeline *pipeline = PipelineCreate();
        pipelines.push_back(pipeline);
        return PipelineUnlock(PipelineAddNodes(PipelineLock(pipeline), nullptr, nodes.data()));
    }

    Frame *NewFrame(float x, float y, float z)
    {
        Frame *frame = FrameCreate();
        const Vector at = {x, y, z};
        FrameTranslate(frame, &at, CombineReplace);
        frames.push_back(frame);
        return frame;
    }

    // Atomic pipeline: the default one (instancing, enumeration and scatter) when `lighting`,
    // else instancing into a sink; Material pipeline: the default one (the OpenGL submit
    // node), or a sink that only takes the packet.
    bool Build(bool lighting, bool draw)
    {
        const BBox box = {{100, 100, 100}, {-100, -100, -100}};
        world = WorldCreate(&box);
        camera = CameraCreate();
        frameBuffer = RasterCreate(BenchEngine::Width, BenchEngine::Height, 0, RasterTypeCamera);
        depth = RasterCreate(BenchEngine::Width, BenchEngine::Height, 0, RasterTypeZBuffer);
        if (!world || !camera || !frameBuffer || !depth) {
            return false;
        }
        CameraSetRaster(camera, frameBuffer);
        CameraSetZRaster(camera, depth);
        CameraSetFrame(camera, NewFrame(0, 0, 0));
        WorldAddCamera(world, camera);
        Light *ambient = LightCreate(LightAmbient);
        const LightColour dim = {0.3f, 0.3f, 0.3f, 1.0f};
        LightSetColour(ambient, &dim);
        Light *directional = LightCreate(LightDirectional);
        const LightColour bright = {0.7f, 0.7f, 0.7f, 1.0f};
        LightSetColour(directional, &bright);
        Frame *lightFrame = NewFrame(0, 0, 0);
        const Vector x = {1, 0, 0}, y = {0, 1, 0};
        FrameRotate(lightFrame, &x, 30, CombinePostConcat);
        FrameRotate(lightFrame, &y, 30, CombinePostConcat);
        LightSetFrame(directional, lightFrame);
        lights = {ambient, directional};
        WorldAddLight(world, ambient);
        WorldAddLight(world, directional);

        material = MaterialCreate();
        material->pipeline = draw ? nullptr : Unlocked({&SinkDescriptor});
        Pipeline *atomicPipeline =
            lighting ? nullptr : Unlocked({AtomicInstanceGetDescriptor(), &SinkDescriptor});
        if ((!draw && !material->pipeline) || (!lighting && !atomicPipeline)) {
            return false;
        }
        const std::vector<std::array<uint16_t, 3>> triangles = PatchTriangles();
        for (int32_t p = 0; p < Patches; ++p) {
            Geometry *geometry = GeometryCreate(2 * PatchSideVertices, 2 * PatchSideTriangles,
                                                GeomNormals | GeomLight |
                                                    GeomModulateMaterialColour);
            if (!geometry) {
                return false;
            }
            MorphKey *key = GeometryGetMorphKey(geometry, 0);
            for (int32_t i = 0; i <= PatchResolution; ++i) {
                for (int32_t j = 0; j <= PatchResolution; ++j) {
                    const int32_t v = i * (PatchResolution + 1) + j;
                    const float u = float(j) / PatchResolution, w = float(i) / PatchResolution;
                    key->vertices[v] = {u - 0.5f, w - 0.5f, 0.1f * std::sin(6 * u + 4 * w)};
                    key->normals[v] = {0, 0, -1};
                    key->vertices[v + PatchSideVertices] = key->vertices[v];
                    key->normals[v + PatchSideVertices] = {0, 0, 1};
                }
            }
            GeometryTriangle *records = GeometryGetTriangles(geometry);
            for (size_t t = 0; t < triangles.size(); ++t) {
                GeometrySetTriangle(geometry, records + t, triangles[t][0], triangles[t][1],
                                    triangles[t][2]);
                GeometrySetTriangleMaterial(geometry, records + t, material);
            }
            BoundingSphere sphere;
            MorphKeyCalcBoundingSphere(key, &sphere);
            MorphKeySetBoundingSphere(key, &sphere);
            GeometryUnlock(geometry);
            Atomic *atomic = AtomicCreate();
            AtomicSetGeometry(atomic, geometry, 0);
            GeometryDestroy(geometry);
            AtomicSetFrame(atomic, NewFrame(float(p % 8) - 3.5f, float(p / 8) - 1.5f, 6.0f));
            atomic->pipeline = atomicPipeline;
            WorldAddAtomic(world, atomic);
            atomics.push_back(atomic);
        }
        return true;
    }

    ~LitScene()
    {
        for (Atomic *atomic : atomics) {
            AtomicDestroy(atomic);
        }
        for (Light *light : lights) {
            LightDestroy(light);
        }
        if (material) {
            material->pipeline = nullptr;
            MaterialDestroy(material);
        }
        for (Pipeline *pipeline : pipelines) {
            PipelineDestroy(pipeline);
        }
        if (camera) {
            CameraDestroy(camera);
        }
        if (world) {
            WorldDestroy(world);
        }
        for (Frame *frame : frames) {
            FrameDestroy(frame);
        }
        for (Raster *raster : {frameBuffer, depth}) {
            if (raster) {
                RasterDestroy(raster);
            }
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
        CameraBeginUpdate(scene.camera);
        CameraClear(scene.camera, &background, CameraClearImage | CameraClearZ);
        for (Atomic *atomic : scene.atomics) {
            atomic->render(atomic);
        }
        CameraEndUpdate(scene.camera);
        glFinish();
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

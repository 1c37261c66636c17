// The scene the lighting and scene-rendering groups stand on: a World with a Camera over the
// window (and a depth raster), the viewer's lighting, one Material, and Atomics of patches on an
// 8 x 4 layout in front of the Camera, each on a Frame of its own; what a case fills the
// patches with is its own. Also a node that takes the packet and ends there, for measuring the
// work before the drawing without it.
#pragma once

#include <GL/gl.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "engine/core/camera.h"
#include "engine/core/frame.h"
#include "engine/image/raster.h"
#include "engine/pipe/pipeline.h"
#include "engine/pipe/stdclusters.h"
#include "engine/world/atomic.h"
#include "engine/world/geometry.h"
#include "engine/world/light.h"
#include "engine/world/material.h"
#include "engine/world/world.h"
#include "tools/enginebench/benchengine.h"

inline int32_t BenchSinkBody(NodeInstance *, const ExecutionParams *)
{
    PacketDestroy(PacketReceive());
    return 1;
}
inline const ClusterRef BenchSinkRefs[1] = {{&ClusterMeshState, 0, 0}};
inline const int32_t BenchSinkRequirements[1] = {ClusterOptional};
inline NodeDescriptor BenchSinkDescriptor = {"BenchSink", BenchSinkBody, nullptr, nullptr,
                                             nullptr, nullptr, nullptr, nullptr, 1,
                                             BenchSinkRefs, BenchSinkRequirements, 0, nullptr,
                                             0, 0, 0};

struct BenchScene {
    World *world = nullptr;
    Camera *camera = nullptr;
    Raster *frameBuffer = nullptr;
    Raster *depth = nullptr;
    std::vector<Frame *> frames;
    std::vector<Light *> lights;
    Frame *lightFrame = nullptr;
    Material *material = nullptr;
    std::vector<Atomic *> atomics;
    std::vector<Pipeline *> pipelines;   // made by Unlocked, destroyed after the Material
    const char *failure = nullptr;       // why a build did not finish

    BenchScene() = default;
    BenchScene(const BenchScene &) = delete;
    BenchScene &operator=(const BenchScene &) = delete;

    bool Fail(const char *why)
    {
        failure = why;
        return false;
    }

    Frame *NewFrame(float x, float y, float z)
    {
        Frame *frame = FrameCreate();
        if (frame) {
            const Vector at = {x, y, z};
            FrameTranslate(frame, &at, CombineReplace);
            frames.push_back(frame);
        }
        return frame;
    }

    // A pipeline of the nodes, unlocked, kept by the scene; null when it could not be built.
    Pipeline *Unlocked(std::vector<NodeDescriptor *> nodes)
    {
        nodes.push_back(nullptr);
        Pipeline *pipeline = PipelineCreate();
        if (!pipeline) {
            return nullptr;
        }
        pipelines.push_back(pipeline);
        return PipelineUnlock(PipelineAddNodes(PipelineLock(pipeline), nullptr, nodes.data()));
    }

    // The World with the Camera on its rasters, the Material, and the viewer's lighting: a dim
    // ambient Light and a directional one from above left, both in the World.
    bool BuildWorld()
    {
        const BBox box = {{100, 100, 100}, {-100, -100, -100}};
        world = WorldCreate(&box);
        camera = CameraCreate();
        frameBuffer = RasterCreate(BenchEngine::Width, BenchEngine::Height, 0, RasterTypeCamera);
        depth = RasterCreate(BenchEngine::Width, BenchEngine::Height, 0, RasterTypeZBuffer);
        material = MaterialCreate();
        Frame *cameraFrame = NewFrame(0, 0, 0);
        if (!world || !camera || !frameBuffer || !depth || !material || !cameraFrame) {
            return Fail("the World, Camera, rasters or Material could not be made");
        }
        CameraSetRaster(camera, frameBuffer);
        CameraSetZRaster(camera, depth);
        CameraSetFrame(camera, cameraFrame);
        WorldAddCamera(world, camera);

        Light *ambient = LightCreate(LightAmbient);
        Light *directional = LightCreate(LightDirectional);
        for (Light *light : {ambient, directional}) {
            if (light) {
                lights.push_back(light);
            }
        }
        lightFrame = NewFrame(0, 0, 0);
        if (!ambient || !directional || !lightFrame) {
            return Fail("the Lights could not be made");
        }
        const LightColour dim = {0.3f, 0.3f, 0.3f, 1.0f};
        LightSetColour(ambient, &dim);
        const LightColour bright = {0.7f, 0.7f, 0.7f, 1.0f};
        LightSetColour(directional, &bright);
        const Vector x = {1, 0, 0}, y = {0, 1, 0};
        FrameRotate(lightFrame, &x, 30, CombinePostConcat);
        FrameRotate(lightFrame, &y, 30, CombinePostConcat);
        LightSetFrame(directional, lightFrame);
        WorldAddLight(world, ambient);
        WorldAddLight(world, directional);
        return true;
    }

    // A lit two-sided patch of the grid: a low sine wave, its front facing the camera (normals
    // towards it, the back copy away), ready for FinishPatch; null when it cannot be made.
    static Geometry *LitWavePatch()
    {
        Geometry *geometry = GeometryCreate(2 * PatchSideVertices, 2 * PatchSideTriangles,
                                            GeomNormals | GeomLight | GeomModulateMaterialColour);
        if (!geometry) {
            return nullptr;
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
        return geometry;
    }

    // The filled Geometry of a patch finished: the triangles, each of the Material, the bounding
    // sphere, the unlock. Null (the Geometry destroyed) when the unlock fails.
    Geometry *FinishPatch(Geometry *geometry,
                          const std::vector<std::array<uint16_t, 3>> &triangles)
    {
        GeometryTriangle *records = GeometryGetTriangles(geometry);
        for (size_t t = 0; t < triangles.size(); ++t) {
            GeometrySetTriangle(geometry, records + t, triangles[t][0], triangles[t][1],
                                triangles[t][2]);
            GeometrySetTriangleMaterial(geometry, records + t, material);
        }
        BoundingSphere sphere;
        MorphKey *key = GeometryGetMorphKey(geometry, 0);
        MorphKeyCalcBoundingSphere(key, &sphere);
        MorphKeySetBoundingSphere(key, &sphere);
        if (!GeometryUnlock(geometry)) {
            GeometryDestroy(geometry);
            return nullptr;
        }
        return geometry;
    }

    // The Geometry (null: none was made) on a new Atomic in the World, on a Frame at cell `p` of
    // the layout, 1 apart and 6 ahead; the Atomic holds the Geometry's reference. Null (the
    // Geometry released) when the Atomic or its Frame could not be made.
    Atomic *Place(Geometry *geometry, int32_t p)
    {
        Atomic *atomic = geometry ? AtomicCreate() : nullptr;
        Frame *frame =
            atomic ? NewFrame(float(p % 8) - 3.5f, float(p / 8) - 1.5f, 6.0f) : nullptr;
        if (!frame) {
            if (atomic) {
                AtomicDestroy(atomic);
            }
            if (geometry) {
                GeometryDestroy(geometry);
            }
            Fail("a patch could not be made");
            return nullptr;
        }
        AtomicSetGeometry(atomic, geometry, 0);
        GeometryDestroy(geometry);   // the Atomic holds it
        AtomicSetFrame(atomic, frame);
        WorldAddAtomic(world, atomic);
        atomics.push_back(atomic);
        return atomic;
    }

    // One frame of every Atomic through its render callback over the cleared camera, finished
    // with glFinish so that the rasteriser's work is inside the frame's time.
    void DrawFrame(const RGBA &background)
    {
        CameraBeginUpdate(camera);
        CameraClear(camera, &background, CameraClearImage | CameraClearZ);
        for (Atomic *atomic : atomics) {
            atomic->render(atomic);
        }
        CameraEndUpdate(camera);
        glFinish();
    }

    ~BenchScene()
    {
        for (Atomic *atomic : atomics) {
            AtomicDestroy(atomic);
        }
        for (Light *light : lights) {
            LightDestroy(light);
        }
        if (material) {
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

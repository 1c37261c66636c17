// enginebench's scene-rendering group: the viewer's scene as it will be, 32 two-sided 49 x 49
// patches of the bundled wave sample (flags 0x74: textured, normals, lit, modulated by the
// Material colour) on Atomics in a World with an ambient and a directional Light, drawn with
// AtomicDefaultRender through the default OpenGL pipelines at 640 x 480, unpaced, each frame
// finished with glFinish. Reported per frame: instance caches built, refreshed, and resource-
// arena bytes evicted, at a 32 MiB and at the default 2 MiB arena (each its own engine start);
// the time of one patch's full instancing and of a positions-and-normals refresh; the same
// frame drawn from the same cached arrays with plain client arrays and glDrawElements, as the
// floor the pipelines are measured against; and the frame with the material effects'
// environment map on every patch.
#include <benchmark/benchmark.h>

#include <GL/gl.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "App/nurbs/surface/nrbreader.h"
#include "App/nurbs/surface/nurbseval.h"
#include "App/nurbs/surface/nurbssurface.h"
#include "engine/core/arena.h"
#include "engine/core/camera.h"
#include "engine/core/engine.h"
#include "engine/core/frame.h"
#include "engine/core/globals.h"
#include "engine/core/renderstate.h"
#include "engine/core/vector.h"
#include "engine/image/raster.h"
#include "engine/image/texture.h"
#include "engine/world/atomic.h"
#include "engine/world/geometry.h"
#include "engine/world/light.h"
#include "engine/world/material.h"
#include "engine/pipe/pipemodule.h"
#include "engine/pipe/stdclusters.h"
#include "engine/plugins/matfx.h"
#include "engine/world/nodes/defaultpipes.h"
#include "engine/world/nodes/instance.h"
#include "engine/world/world.h"
#include "tools/enginebench/benchengine.h"

namespace {

constexpr int32_t ScenePatches = 32;
constexpr size_t MiB = size_t(1) << 20;
constexpr uint8_t SceneGeometryFlags =
    GeomTextured | GeomNormals | GeomLight | GeomModulateMaterialColour;
static_assert(SceneGeometryFlags == 0x74);

// The front side's positions and unit normals of the wave sample's 49 x 49 grid, scaled to fit
// a cell of the scene's layout, and its texture coordinates; empty when the sample cannot be
// read.
struct PatchGrid {
    std::vector<Vector> positions, normals;
    std::vector<TexCoord> texCoords;
};

PatchGrid WaveGrid()
{
    PatchGrid grid;
    const std::string path = std::string(CORVEL_SOURCE_DIR) + "/models/wave.nrb";
    char reason[256];
    NrbReadStatus status;
    NurbsSurface *surface = NrbReadSurface(path.c_str(), &status, reason, int32_t(sizeof reason));
    if (!surface || !NormaliseModel(surface) || !BuildDerivativeSurfaces(surface)) {
        DestroySurface(surface);
        return grid;
    }
    grid.positions.resize(PatchSideVertices);
    grid.normals.resize(PatchSideVertices);
    const NurbsGridWindow window = NurbsWholeGrid(PatchResolution, PatchResolution);
    if (!EvaluateSurfaceGrid(surface, &window, grid.positions.data(), grid.normals.data())) {
        grid.positions.clear();
    }
    DestroySurface(surface);
    // Normalised into the unit sphere; the layout's cells are 1 apart.
    for (Vector &p : grid.positions) {
        p = Vector{0.45f * p.x, 0.45f * p.y, 0.45f * p.z};
    }
    for (int32_t i = 0; i <= PatchResolution; ++i) {
        for (int32_t j = 0; j <= PatchResolution; ++j) {
            grid.texCoords.push_back(
                TexCoord{float(j) / PatchResolution, float(i) / PatchResolution});
        }
    }
    return grid;
}

// A 64 x 64 checker texture in two greys, as a stand-in for the viewer's base texture.
Texture *CheckerTexture()
{
    Raster *raster = RasterCreate(64, 64, 0, RasterTypeTexture | RasterFormat8888);
    if (!raster) {
        return nullptr;
    }
    uint8_t *pixels = RasterLock(raster, 0, RasterLockWrite | RasterLockNoFetch);
    if (!pixels) {
        RasterDestroy(raster);
        return nullptr;
    }
    for (int32_t y = 0; y < raster->height; ++y) {
        for (int32_t x = 0; x < raster->width; ++x) {
            const uint8_t grey = ((x / 8 + y / 8) % 2) ? 230 : 160;
            uint8_t *texel = pixels + y * raster->stride + x * 4;
            texel[0] = texel[1] = texel[2] = grey;
            texel[3] = 255;
        }
    }
    RasterUnlock(raster);
    Texture *texture = TextureCreate(raster);
    if (!texture) {
        RasterDestroy(raster);
    }
    return texture;
}

// The scene: a Camera on the window with a depth raster, the two Lights, one textured
// Material, and the 32 patches on an 8 x 4 layout in front of the Camera.
struct Scene {
    World *world = nullptr;
    Camera *camera = nullptr;
    Raster *frameBuffer = nullptr;
    Raster *depth = nullptr;
    std::vector<Frame *> frames;
    std::vector<Light *> lights;
    Frame *lightFrame = nullptr;
    Material *material = nullptr;
    std::vector<Atomic *> atomics;
    const char *failure = nullptr;   // why Build did not finish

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

    bool Fail(const char *why)
    {
        failure = why;
        return false;
    }

    // One Geometry as the tessellator makes it: front cells each followed by the back copy,
    // the back side's normals reversed.
    Geometry *Patch(const PatchGrid &grid, const std::vector<std::array<uint16_t, 3>> &triangles)
    {
        Geometry *geometry =
            GeometryCreate(2 * PatchSideVertices, int32_t(triangles.size()), SceneGeometryFlags);
        if (!geometry) {
            return nullptr;
        }
        MorphKey *key = GeometryGetMorphKey(geometry, 0);
        TexCoord *texCoords = GeometryGetTexCoords(geometry, 1);
        for (int32_t v = 0; v < PatchSideVertices; ++v) {
            const Vector &n = grid.normals[size_t(v)];
            key->vertices[v] = key->vertices[v + PatchSideVertices] = grid.positions[size_t(v)];
            key->normals[v] = n;
            key->normals[v + PatchSideVertices] = Vector{-n.x, -n.y, -n.z};
            texCoords[v] = texCoords[v + PatchSideVertices] = grid.texCoords[size_t(v)];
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
        if (!GeometryUnlock(geometry)) {
            GeometryDestroy(geometry);
            return nullptr;
        }
        return geometry;
    }

    bool Build()
    {
        const PatchGrid grid = WaveGrid();
        if (grid.positions.empty()) {
            return Fail("models/wave.nrb could not be read and evaluated");
        }
        const BBox box = {{100, 100, 100}, {-100, -100, -100}};
        world = WorldCreate(&box);
        camera = CameraCreate();
        frameBuffer = RasterCreate(BenchEngine::Width, BenchEngine::Height, 0, RasterTypeCamera);
        depth = RasterCreate(BenchEngine::Width, BenchEngine::Height, 0, RasterTypeZBuffer);
        material = MaterialCreate();
        Texture *texture = CheckerTexture();
        if (!world || !camera || !frameBuffer || !depth || !material || !texture) {
            if (texture) {
                TextureDestroy(texture);
            }
            return Fail("the World, Camera, rasters or Material could not be made");
        }
        MaterialSetTexture(material, texture);
        TextureDestroy(texture);   // the Material holds it
        CameraSetRaster(camera, frameBuffer);
        CameraSetZRaster(camera, depth);
        CameraSetFrame(camera, NewFrame(0, 0, 0));
        WorldAddCamera(world, camera);

        // The viewer's lighting: a dim ambient Light and a directional one from above left.
        Light *ambient = LightCreate(LightAmbient);
        Light *directional = LightCreate(LightDirectional);
        lightFrame = NewFrame(0, 0, 0);
        if (!ambient || !directional || !lightFrame) {
            return Fail("the Lights could not be made");
        }
        lights = {ambient, directional};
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

        const std::vector<std::array<uint16_t, 3>> triangles = PatchTriangles();
        for (int32_t p = 0; p < ScenePatches; ++p) {
            Geometry *geometry = Patch(grid, triangles);
            Atomic *atomic = geometry ? AtomicCreate() : nullptr;
            Frame *frame = NewFrame(float(p % 8) - 3.5f, float(p / 8) - 1.5f, 6.0f);
            if (!atomic || !frame) {
                if (geometry) {
                    GeometryDestroy(geometry);
                }
                return Fail("a patch could not be made");
            }
            AtomicSetGeometry(atomic, geometry, 0);
            GeometryDestroy(geometry);   // the Atomic holds it
            AtomicSetFrame(atomic, frame);
            WorldAddAtomic(world, atomic);
            atomics.push_back(atomic);
        }
        return true;
    }

    ~Scene()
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

const RGBA SceneBackground = {0, 0, 64, 255};

// One frame through the pipelines; false when an Atomic did not render.
bool PipelineFrame(Scene &scene)
{
    bool rendered = true;
    CameraBeginUpdate(scene.camera);
    CameraClear(scene.camera, &SceneBackground, CameraClearImage | CameraClearZ);
    for (Atomic *atomic : scene.atomics) {
        rendered = AtomicDefaultRender(atomic) && rendered;
    }
    CameraEndUpdate(scene.camera);
    glFinish();
    return rendered;
}

// The same frame from the same instance caches, with the state the submit node sets up for
// these Meshes set once: the light model's ambient, OpenGL light 0 for the directional Light,
// the white Material and its texture, client arrays and one glDrawElements a patch.
bool RawFrame(Scene &scene)
{
    CameraBeginUpdate(scene.camera);
    CameraClear(scene.camera, &SceneBackground, CameraClearImage | CameraClearZ);
    // Through the driver, so that its render-state cache stays true.
    RenderStateSet(RsTextureRaster, scene.material->texture->raster);
    RenderStateSet(RsTextureFilter, RenderStateValue(scene.material->texture->filterMode));
    const GLfloat ambient[4] = {0.3f, 0.3f, 0.3f, 1.0f};
    const GLfloat white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    const GLfloat black[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    const GLfloat diffuse[4] = {0.7f, 0.7f, 0.7f, 1.0f};
    const Matrix *ltm = FrameGetLTM(scene.lightFrame);
    // Through the camera's model-view matrix, as the submit node places it.
    const GLfloat direction[4] = {-ltm->at.x, -ltm->at.y, -ltm->at.z, 0.0f};
    // The submit node keeps count of the OpenGL lights it left on: light 0 is left as found.
    const GLboolean lightOn = glIsEnabled(GL_LIGHT0);
    glEnable(GL_LIGHTING);
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, ambient);
    glLightfv(GL_LIGHT0, GL_AMBIENT, black);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, diffuse);
    glLightfv(GL_LIGHT0, GL_POSITION, direction);
    glLightf(GL_LIGHT0, GL_SPOT_CUTOFF, 180.0f);
    glEnable(GL_LIGHT0);
    glMaterialfv(GL_FRONT, GL_AMBIENT, white);
    glMaterialfv(GL_FRONT, GL_DIFFUSE, white);
    glMaterialfv(GL_FRONT, GL_EMISSION, black);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_NORMAL_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glMatrixMode(GL_MODELVIEW);
    bool drawn = true;
    for (Atomic *atomic : scene.atomics) {
        ResourceEntry *entry = atomic->geometry->instanceCache;
        if (!entry) {
            drawn = false;
            continue;
        }
        const InstanceCache *cache = InstanceCacheOf(entry);
        const InstanceMeshRecord &mesh = cache->meshes[0];
        const InstanceVertex *first = cache->vertices + mesh.firstVertex;
        constexpr GLsizei stride = sizeof(InstanceVertex);
        glVertexPointer(3, GL_FLOAT, stride, &first->position);
        glNormalPointer(GL_FLOAT, stride, &first->normal);
        glTexCoordPointer(2, GL_FLOAT, stride, &first->u);
        const Matrix *m = FrameGetLTM(AtomicGetFrame(atomic));
        const GLfloat world[16] = {m->right.x, m->right.y, m->right.z, 0.0f,
                                   m->up.x,    m->up.y,    m->up.z,    0.0f,
                                   m->at.x,    m->at.y,    m->at.z,    0.0f,
                                   m->pos.x,   m->pos.y,   m->pos.z,   1.0f};
        glPushMatrix();
        glMultMatrixf(world);
        glDrawElements(GL_TRIANGLES, GLsizei(mesh.indexCount), GL_UNSIGNED_INT, mesh.indices);
        glPopMatrix();
    }
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisableClientState(GL_NORMAL_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
    if (!lightOn) {
        glDisable(GL_LIGHT0);
    }
    glDisable(GL_LIGHTING);
    CameraEndUpdate(scene.camera);
    glFinish();
    return drawn;
}

// Caches of the scene held outside the arena's region (what the arena could not hold without
// evicting what the frame drew).
int32_t CachesOutsideRegion(const Scene &scene)
{
    int32_t outside = 0;
    for (const Atomic *atomic : scene.atomics) {
        const ResourceEntry *entry = atomic->geometry->instanceCache;
        outside += entry && !entry->link.next;
    }
    return outside;
}

enum class FrameKind { Pipelines, RawGL, EnvMap };

Texture *HighlightTexture();

// The environment-map effect on the scene's Material; false when it cannot be set.
bool SetEnvMap(Scene &scene)
{
    Texture *highlight = HighlightTexture();
    const bool set = highlight && MatFxSetEffect(scene.material, EffectEnvMap) &&
                     MatFxSetEnvMap(scene.material, highlight, nullptr, 0, 0.5f);
    if (highlight) {
        TextureDestroy(highlight);   // the effect holds it
    }
    for (Atomic *atomic : scene.atomics) {
        MatFxAtomicSetEffectsEnabled(atomic, 1);
    }
    return set;
}

// Frames of the scene at an arena of `range(0)` MiB: one frame to build the caches, then the
// timed frames, each ended as presenting would end it (the arena's frame mark; no present here:
// the window is hidden and the frames unpaced).
void SceneFrames(benchmark::State &state, FrameKind kind)
{
    if (!Engine()->UseArena(size_t(state.range(0)) * MiB)) {
        state.SkipWithError("the engine did not start");
        return;
    }
    Scene scene;
    if (!scene.Build()) {
        state.SkipWithError(scene.failure);
        return;
    }
    if (kind == FrameKind::EnvMap && !SetEnvMap(scene)) {
        state.SkipWithError("the environment map could not be set");
        return;
    }
    if (!PipelineFrame(scene)) {
        state.SkipWithError("an Atomic did not render");
        return;
    }
    ResourceFrameMark();
    InstanceClearCounters();
    uint64_t evicted = 0;
    for (auto _ : state) {
        const bool drawn = kind == FrameKind::RawGL ? RawFrame(scene) : PipelineFrame(scene);
        if (!drawn) {
            state.SkipWithError("a frame did not draw");
            break;
        }
        evicted += ResourceArenaGetGlobals()->bytesEvictedThisFrame;
        ResourceFrameMark();
    }
    const InstanceCounters counters = InstanceGetCounters();
    const auto perFrame = benchmark::Counter::kAvgIterations;
    state.counters["fps"] = benchmark::Counter(double(state.iterations()),
                                               benchmark::Counter::kIsRate);
    state.counters["full_builds"] = benchmark::Counter(double(counters.fullBuilds), perFrame);
    state.counters["refreshes"] = benchmark::Counter(double(counters.refreshes), perFrame);
    state.counters["evicted_bytes"] = benchmark::Counter(double(evicted), perFrame);
    state.counters["caches_outside"] = CachesOutsideRegion(scene);
    const char *labels[] = {"frames of 32 two-sided 49 x 49 patches, AtomicDefaultRender",
                            "the same frames from the cached arrays, plain glDrawElements",
                            "the same frames with the environment-map effect"};
    state.SetLabel(labels[int32_t(kind)]);
}

void PipelineFrames(benchmark::State &state)
{
    SceneFrames(state, FrameKind::Pipelines);
}

void RawFrames(benchmark::State &state)
{
    SceneFrames(state, FrameKind::RawGL);
}

// Wall-clock time: Mesa's rasteriser works on threads of its own. The 32 MiB cases run first
// so that the engine restarts once for the 2 MiB one.
BENCHMARK(PipelineFrames)
    ->Name("Scene/Frame/pipelines/arenaMiB")
    ->Arg(32)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(RawFrames)
    ->Name("Scene/Frame/rawGL/arenaMiB")
    ->Arg(32)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

enum class InstanceKind : int64_t { Reuse = 0, Refresh = 1, FullBuild = 2 };

// A Material pipeline that takes the packet and ends there (no outputs): what instancing costs
// without the drawing.
int32_t SinkBody(NodeInstance *, const ExecutionParams *)
{
    PacketDestroy(PacketReceive());
    return 1;
}
const ClusterRef SinkRefs[1] = {{&ClusterMeshState, 0, 0}};
const int32_t SinkRequirements[1] = {ClusterOptional};
NodeDescriptor SinkDescriptor = {"SceneSink", SinkBody, nullptr, nullptr, nullptr, nullptr,
                                 nullptr, nullptr, 1, SinkRefs, SinkRequirements, 0, nullptr,
                                 0, 0, 0};

// The sink as the current default Material pipeline while it lives.
struct SinkMaterialPipeline {
    Pipeline *pipeline = nullptr;

    SinkMaterialPipeline()
    {
        NodeDescriptor *list[] = {&SinkDescriptor, nullptr};
        Pipeline *created = PipelineCreate();
        pipeline = PipelineUnlock(PipelineAddNodes(PipelineLock(created), nullptr, list));
        if (!pipeline) {
            PipelineDestroy(created);
            return;
        }
        SetDefaultMaterialPipeline(pipeline);
    }
    ~SinkMaterialPipeline()
    {
        SetDefaultMaterialPipeline(nullptr);
        if (pipeline) {
            PipelineDestroy(pipeline);
        }
    }
    SinkMaterialPipeline(const SinkMaterialPipeline &) = delete;
    SinkMaterialPipeline &operator=(const SinkMaterialPipeline &) = delete;
};

// One patch rendered again and again inside one camera update: with its cache as it is, after a
// positions-and-normals lock (a refresh), or after freeing its cache (a full build); drawn
// (range 1 = 1) or into a sink Material pipeline, which leaves instancing, the light
// enumeration and the scatter. Every 32 renders the queued drawing is finished outside the
// timing.
void PatchInstancing(benchmark::State &state)
{
    if (!Engine()->UseArena(32 * MiB)) {
        state.SkipWithError("the engine did not start");
        return;
    }
    Scene scene;
    if (!scene.Build()) {
        state.SkipWithError(scene.failure);
        return;
    }
    const InstanceKind kind = InstanceKind(state.range(0));
    const bool draw = state.range(1) != 0;
    SinkMaterialPipeline sink;
    if (!sink.pipeline) {
        state.SkipWithError("the sink pipeline could not be made");
        return;
    }
    if (draw) {
        SetDefaultMaterialPipeline(nullptr);
    }
    Atomic *atomic = scene.atomics[0];
    Geometry *geometry = atomic->geometry;
    CameraBeginUpdate(scene.camera);
    AtomicDefaultRender(atomic);
    InstanceClearCounters();
    int64_t renders = 0;
    bool rendered = true;
    for (auto _ : state) {
        if (kind == InstanceKind::FullBuild) {
            ResourceFree(geometry->instanceCache);
        } else if (kind == InstanceKind::Refresh) {
            GeometryLock(geometry, LockVertices | LockNormals);
            GeometryUnlock(geometry);
        }
        rendered = AtomicDefaultRender(atomic) && rendered;
        if (++renders % 32 == 0) {
            state.PauseTiming();
            CameraEndUpdate(scene.camera);
            glFinish();
            CameraBeginUpdate(scene.camera);
            state.ResumeTiming();
        }
    }
    CameraEndUpdate(scene.camera);
    glFinish();
    if (!rendered) {
        state.SkipWithError("the patch did not render");
        return;
    }
    const InstanceCounters counters = InstanceGetCounters();
    const auto perRender = benchmark::Counter::kAvgIterations;
    state.counters["full_builds"] = benchmark::Counter(double(counters.fullBuilds), perRender);
    state.counters["refreshes"] = benchmark::Counter(double(counters.refreshes), perRender);
    state.counters["bytes_copied"] = benchmark::Counter(double(counters.bytesCopied), perRender);
    const char *labels[] = {"one patch rendered from its cache",
                            "one patch: LockVertices|LockNormals, then rendered",
                            "one patch: cache freed, then rendered"};
    state.SetLabel(std::string(labels[state.range(0)]) + (draw ? ", drawn" : ", into a sink"));
}
BENCHMARK(PatchInstancing)
    ->Name("Scene/Instance")
    ->ArgNames({"reuse0_refresh1_full2", "draw"})
    ->ArgsProduct({{int64_t(InstanceKind::Reuse), int64_t(InstanceKind::Refresh),
                    int64_t(InstanceKind::FullBuild)},
                   {0, 1}})
    ->Unit(benchmark::kMicrosecond);

// A 64 x 64 highlight for the environment map: white at the centre fading to black, as the
// viewer's specular map.
Texture *HighlightTexture()
{
    Raster *raster = RasterCreate(64, 64, 0, RasterTypeTexture | RasterFormat8888);
    uint8_t *pixels = raster ? RasterLock(raster, 0, RasterLockWrite | RasterLockNoFetch) : nullptr;
    if (!pixels) {
        if (raster) {
            RasterDestroy(raster);
        }
        return nullptr;
    }
    for (int32_t y = 0; y < raster->height; ++y) {
        for (int32_t x = 0; x < raster->width; ++x) {
            const float dx = (x - 31.5f) / 32.0f, dy = (y - 31.5f) / 32.0f;
            const float fall = 1.0f - (dx * dx + dy * dy);
            const uint8_t grey = fall > 0.0f ? uint8_t(255.0f * fall * fall) : 0;
            uint8_t *texel = pixels + y * raster->stride + x * 4;
            texel[0] = texel[1] = texel[2] = grey;
            texel[3] = 255;
        }
    }
    RasterUnlock(raster);
    Texture *texture = TextureCreate(raster);
    if (!texture) {
        RasterDestroy(raster);
    }
    return texture;
}

// The same frames with the material effects' environment map on every patch (its frame the
// Camera's, half strength): the viewer's highlight pass.
void EnvMapFrames(benchmark::State &state)
{
    SceneFrames(state, FrameKind::EnvMap);
}
BENCHMARK(EnvMapFrames)
    ->Name("Scene/Frame/matfxEnvMap/arenaMiB")
    ->Arg(32)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The default arena last: the engine stays at it for whatever runs after.
BENCHMARK(PipelineFrames)
    ->Name("Scene/Frame/pipelines/arenaMiB")
    ->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(RawFrames)
    ->Name("Scene/Frame/rawGL/arenaMiB")
    ->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}   // namespace

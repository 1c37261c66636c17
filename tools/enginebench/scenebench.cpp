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
#include <initializer_list>
#include <string>
#include <vector>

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
#include "tools/enginebench/benchgrid.h"
#include "tools/enginebench/benchscene.h"

namespace {

constexpr int32_t ScenePatches = 32;
constexpr size_t MiB = size_t(1) << 20;
constexpr uint8_t SceneGeometryFlags =
    GeomTextured | GeomNormals | GeomLight | GeomModulateMaterialColour;
static_assert(SceneGeometryFlags == 0x74);

// A 64 x 64 texture of grey texels, given by column and row, opaque.
template <typename Grey>
Texture *GreyTexture(Grey grey)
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
            uint8_t *texel = pixels + y * raster->stride + x * 4;
            texel[0] = texel[1] = texel[2] = grey(x, y);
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

// A checker in two greys, as a stand-in for the viewer's base texture.
Texture *CheckerTexture()
{
    return GreyTexture([](int32_t x, int32_t y) -> uint8_t {
        return ((x / 8 + y / 8) % 2) ? 230 : 160;
    });
}

// A highlight for the environment map: white at the centre fading to black, as the viewer's
// specular map.
Texture *HighlightTexture()
{
    return GreyTexture([](int32_t x, int32_t y) -> uint8_t {
        const float dx = (x - 31.5f) / 32.0f, dy = (y - 31.5f) / 32.0f;
        const float fall = 1.0f - (dx * dx + dy * dy);
        return fall > 0.0f ? uint8_t(255.0f * fall * fall) : 0;
    });
}

// The bench scene with the textured Material and the 32 patches of the wave sample.
struct Scene : BenchScene {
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
        Texture *texture = CheckerTexture();
        if (!texture) {
            return Fail("the checker texture could not be made");
        }
        MaterialSetTexture(material, texture);
        TextureDestroy(texture);   // the Material holds it
        const std::vector<std::array<uint16_t, 3>> triangles = PatchTriangles();
        for (int32_t p = 0; p < ScenePatches; ++p) {
            if (!Place(Patch(grid, triangles), p)) {
                return false;
            }
        }
        return true;
    }
};

// The engine running at an arena of `arenaMiB`, then the scene built in it (empty until then:
// nothing of the engine lives across a restart); false, the case skipped with the reason, when
// either fails.
bool StartScene(benchmark::State &state, size_t arenaMiB, Scene &scene)
{
    if (!Engine()->UseArena(arenaMiB * MiB)) {
        state.SkipWithError("the engine did not start");
        return false;
    }
    if (!scene.Build()) {
        state.SkipWithError(scene.failure);
        return false;
    }
    return true;
}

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
    Scene scene;
    if (!StartScene(state, size_t(state.range(0)), scene)) {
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

// Registers the frame cases of the kinds, in that order, at an arena of `arenaMiB`; in
// wall-clock time: Mesa's rasteriser works on threads of its own.
bool RegisterSceneFrames(std::initializer_list<FrameKind> kinds, int64_t arenaMiB)
{
    static const char *const names[] = {"Scene/Frame/pipelines/arenaMiB",
                                        "Scene/Frame/rawGL/arenaMiB",
                                        "Scene/Frame/matfxEnvMap/arenaMiB"};
    for (FrameKind kind : kinds) {
        benchmark::RegisterBenchmark(names[int32_t(kind)], SceneFrames, kind)
            ->Arg(arenaMiB)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
    return true;
}

// The 32 MiB cases run first so that the engine restarts once for the 2 MiB ones.
const bool FramesAt32MiB = RegisterSceneFrames({FrameKind::Pipelines, FrameKind::RawGL}, 32);

enum class InstanceKind : int64_t { Reuse = 0, Refresh = 1, FullBuild = 2 };

// The sink (a Material pipeline that takes the packet and ends there: what instancing costs
// without the drawing) as the current default Material pipeline while it lives.
struct SinkMaterialPipeline {
    Pipeline *pipeline = nullptr;

    SinkMaterialPipeline()
    {
        NodeDescriptor *list[] = {&BenchSinkDescriptor, nullptr};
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
    Scene scene;
    if (!StartScene(state, 32, scene)) {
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

// The same frames with the material effects' environment map on every patch (its frame the
// Camera's, half strength): the viewer's highlight pass.
const bool EnvMapAt32MiB = RegisterSceneFrames({FrameKind::EnvMap}, 32);

// The default arena last: the engine stays at it for whatever runs after.
const bool FramesAt2MiB = RegisterSceneFrames({FrameKind::Pipelines, FrameKind::RawGL}, 2);

}   // namespace

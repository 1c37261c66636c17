// enginebench's immediate-mode group: the viewer's overlays over its scene of 32 two-sided
// 49 x 49 patches of the wave sample at 640 x 480, unpaced, each frame finished with glFinish.
// Per patch, as the viewer draws them: the wire-frame (2,500 vertices, 9,800 indices, a line
// list) and the normals (5,000 vertices, an unindexed line list), each transformed with the
// patch's Frame matrix as an opaque batch, rendered once and ended. Reported per frame: draw
// calls and GL calls of the driver's no-light submit node and the vertices it drew; the frame
// with the engine's render pipelines ending in a sink instead of the driver (the engine's time
// outside GL); and the same lines sent by this file's own loop with one GL call per vertex.
#include <benchmark/benchmark.h>

#include <GL/gl.h>

#include <cstdint>
#include <vector>

#include "engine/core/camera.h"
#include "engine/core/frame.h"
#include "engine/opengl/glsubmitnolight.h"
#include "engine/pipe/im3d.h"
#include "engine/pipe/im3dnodes.h"
#include "tools/enginebench/benchengine.h"
#include "tools/enginebench/benchgrid.h"
#include "tools/enginebench/benchscene.h"

namespace {

constexpr int32_t OverlayPatches = 32;
constexpr float NormalLength = 0.05f;

// The overlay arrays of one patch (the same for all: each patch has its own matrix).
struct Overlays {
    std::vector<Im3DVertex> wire;      // the grid's vertices
    std::vector<uint32_t> wireLines;   // rows then columns, a line list
    std::vector<Im3DVertex> normals;   // a foot and a tip per vertex
};

Overlays MakeOverlays(const PatchGrid &grid)
{
    Overlays overlays;
    const RGBA wireColour = {40, 40, 40, 255}, normalColour = {255, 220, 0, 255};
    for (size_t v = 0; v < grid.positions.size(); ++v) {
        Im3DVertex vertex = {};
        vertex.position = grid.positions[v];
        vertex.colour = wireColour;
        overlays.wire.push_back(vertex);
        vertex.colour = normalColour;
        overlays.normals.push_back(vertex);
        const Vector &n = grid.normals[v];
        vertex.position = Vector{vertex.position.x + NormalLength * n.x,
                                 vertex.position.y + NormalLength * n.y,
                                 vertex.position.z + NormalLength * n.z};
        overlays.normals.push_back(vertex);
    }
    const uint32_t side = PatchResolution + 1;
    for (uint32_t i = 0; i < side; ++i) {
        for (uint32_t j = 0; j + 1 < side; ++j) {
            overlays.wireLines.insert(overlays.wireLines.end(),
                                      {i * side + j, i * side + j + 1, j * side + i,
                                       (j + 1) * side + i});
        }
    }
    return overlays;
}

struct OverlayScene {
    BenchScene scene;
    Overlays overlays;
    std::vector<Frame *> patchFrames;
    Pipeline *sink = nullptr;   // render setup into a sink: the engine without the driver
    const char *failure = nullptr;

    OverlayScene()
    {
        const PatchGrid grid = WaveGrid();
        if (grid.positions.empty()) {
            failure = "the wave sample could not be read";
            return;
        }
        if (!scene.BuildWorld()) {
            failure = scene.failure;
            return;
        }
        overlays = MakeOverlays(grid);
        for (int32_t p = 0; p < OverlayPatches; ++p) {
            Frame *frame = scene.NewFrame(float(p % 8) - 3.5f, float(p / 8) - 1.5f, 6.0f);
            if (!frame) {
                failure = "a patch Frame could not be made";
                return;
            }
            patchFrames.push_back(frame);
        }
        // Both outputs of the setup end in the sink, as both end in the driver's node.
        NodeDescriptor *nodes[] = {ImmRenderSetupGetDescriptor(), &BenchSinkDescriptor, nullptr};
        Pipeline *created = PipelineCreate();
        if (created) {
            scene.pipelines.push_back(created);
        }
        Pipeline *pipeline = PipelineAddNodes(PipelineLock(created), nullptr, nodes);
        NodeInstance *setup = PipelineFindNodeByName(pipeline, "ImmRenderSetup.csl", nullptr);
        NodeInstance *end = PipelineFindNodeByName(pipeline, "BenchSink", nullptr);
        sink = setup && end
                   ? PipelineUnlock(PipelineConnect(
                         pipeline, NodeFindOutputByName(setup, "ImmRenderSetupOutUnindexed"), end))
                   : nullptr;
        if (!sink) {
            failure = "the sink pipeline could not be built";
        }
    }
};

// One frame of overlays through immediate mode: false when a call failed.
bool OverlayFrame(OverlayScene &s)
{
    Overlays &o = s.overlays;
    for (Frame *frame : s.patchFrames) {
        const Matrix *ltm = FrameGetLTM(frame);
        if (!Im3DTransform(o.wire.data(), int32_t(o.wire.size()), ltm, Im3DOpaque) ||
            !Im3DRenderIndexedPrimitive(Im3DLineList, o.wireLines.data(),
                                        int32_t(o.wireLines.size())) ||
            !Im3DEnd() ||
            !Im3DTransform(o.normals.data(), int32_t(o.normals.size()), ltm, Im3DOpaque) ||
            !Im3DRenderPrimitive(Im3DLineList) || !Im3DEnd()) {
            return false;
        }
    }
    return true;
}

// The same lines by hand: one GL call per vertex between begin and end.
void PerVertexFrame(OverlayScene &s)
{
    const Overlays &o = s.overlays;
    for (Frame *frame : s.patchFrames) {
        const Matrix *m = FrameGetLTM(frame);
        const GLfloat world[16] = {m->right.x, m->right.y, m->right.z, 0, m->up.x, m->up.y,
                                   m->up.z,    0,         m->at.x,    m->at.y, m->at.z, 0,
                                   m->pos.x,   m->pos.y,  m->pos.z,   1};
        glMatrixMode(GL_MODELVIEW);
        glPushMatrix();
        glMultMatrixf(world);
        glBegin(GL_LINES);
        for (uint32_t k : o.wireLines) {
            glColor4ubv(&o.wire[k].colour.red);
            glVertex3fv(&o.wire[k].position.x);
        }
        for (const Im3DVertex &v : o.normals) {
            glColor4ubv(&v.colour.red);
            glVertex3fv(&v.position.x);
        }
        glEnd();
        glPopMatrix();
    }
}

enum class OverlayKind { Engine, EngineWithoutGl, PerVertex };

void OverlayFrames(benchmark::State &state, OverlayKind kind)
{
    if (!Engine()->UseArena(0)) {
        state.SkipWithError("the engine did not start");
        return;
    }
    OverlayScene s;
    if (s.failure) {
        state.SkipWithError(s.failure);
        return;
    }
    if (!CameraBeginUpdate(s.scene.camera)) {
        state.SkipWithError("the camera update did not begin");
        return;
    }
    if (kind == OverlayKind::EngineWithoutGl) {
        Im3DSetRenderPipeline(s.sink, Im3DLineList);
    }
    bool failed = false;
    const GlSubmitNoLightCounts before = GlSubmitNoLightGetCounts();
    for (auto _ : state) {
        if (kind == OverlayKind::PerVertex) {
            PerVertexFrame(s);
        } else if (!OverlayFrame(s)) {
            failed = true;
            break;
        }
        if (kind != OverlayKind::EngineWithoutGl) {
            glFinish();
        }
    }
    const GlSubmitNoLightCounts after = GlSubmitNoLightGetCounts();
    Im3DSetRenderPipeline(nullptr, Im3DLineList);
    CameraEndUpdate(s.scene.camera);
    if (failed) {
        state.SkipWithError("an immediate-mode call failed");
        return;
    }
    const auto perFrame = benchmark::Counter::kAvgIterations;
    const uint64_t vertices = uint64_t(OverlayPatches) *
                              (s.overlays.wireLines.size() + s.overlays.normals.size());
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["vertices"] = double(vertices);
    if (kind == OverlayKind::PerVertex) {
        // colour and vertex per vertex, begin, end, push, multiply, pop per patch (and the
        // matrix mode)
        state.counters["gl_calls"] = double(2 * vertices + 6 * OverlayPatches);
        return;
    }
    state.counters["draw_calls"] =
        benchmark::Counter(double(after.drawCalls - before.drawCalls), perFrame);
    state.counters["gl_calls"] = benchmark::Counter(double(after.glCalls - before.glCalls),
                                                    perFrame);
}

void Im3DOverlayFrames(benchmark::State &state)
{
    OverlayFrames(state, OverlayKind::Engine);
}
void Im3DOverlayEngineOutsideGl(benchmark::State &state)
{
    OverlayFrames(state, OverlayKind::EngineWithoutGl);
}
void Im3DOverlayPerVertexGl(benchmark::State &state)
{
    OverlayFrames(state, OverlayKind::PerVertex);
}

}   // namespace

BENCHMARK(Im3DOverlayFrames)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Im3DOverlayEngineOutsideGl)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Im3DOverlayPerVertexGl)->Unit(benchmark::kMillisecond)->UseRealTime();

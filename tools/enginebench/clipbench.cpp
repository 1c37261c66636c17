// enginebench's clipping group: triangles per second through "ClipTriangle.csl" for a 49 x 49
// patch (50 x 50 vertices, 4,802 triangles) that lies wholly inside the view (the cost of the
// clip-code test alone), half across one plane (the left side, or the near plane, which also
// interpolates x and y and recomputes their bits) and across the top-left corner. The patch goes
// through Transform, as in a real pipeline, so that the codes and the exactly sized vertex
// clusters the clip node has to grow are Transform's; only the clip node's body is timed (a
// copy of its descriptor with a timing body around the real one), so Transform's cost stays out
// of the figures. A hand-made camera, no driver call; heap growth after warm-up as elsewhere.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "engine/core/camera.h"
#include "engine/core/globals.h"
#include "engine/core/rasterrecord.h"
#include "engine/pipe/pipeheap.h"
#include "engine/pipe/pipeline.h"
#include "engine/pipe/pipemodule.h"
#include "engine/pipe/pipenodes.h"
#include "engine/pipe/stdclusters.h"
#include "tools/enginebench/benchengine.h"

namespace {

// The patch in camera space over the screen fractions [x0, x1] x [y0, y1], at depth z0 + dz u
// (u across the patch), so that the object-to-camera matrix stays the identity. A stray vertex
// behind the camera that no triangle uses makes the mesh's clip-code OR non-zero, so that the
// node tests every triangle's codes instead of passing the mesh on untested.
struct ClipPatch {
    float x0, x1, y0, y1;
    float z0, dz;
    bool stray;
};

struct ClipFeed {
    std::vector<InstanceVertex> vertices;
    std::vector<uint32_t> indices;
    MeshState mesh = {};
};

ClipFeed MakePatch(const ClipPatch &patch)
{
    ClipFeed feed;
    const int32_t side = PatchResolution + 1;
    for (int32_t j = 0; j < side; ++j) {
        for (int32_t i = 0; i < side; ++i) {
            const float u = float(i) / float(side - 1), v = float(j) / float(side - 1);
            const float z = patch.z0 + patch.dz * u;
            InstanceVertex vertex = {};
            vertex.position = {z * (patch.x0 + (patch.x1 - patch.x0) * u),
                               z * (patch.y0 + (patch.y1 - patch.y0) * v), z};
            vertex.colour = {200, 100, 50, 255};
            vertex.u = u;
            vertex.v = v;
            feed.vertices.push_back(vertex);
        }
    }
    if (patch.stray) {
        InstanceVertex behind = {};
        behind.position = {0.0f, 0.0f, -1.0f};
        feed.vertices.push_back(behind);
    }
    for (int32_t j = 0; j + 1 < side; ++j) {
        for (int32_t i = 0; i + 1 < side; ++i) {
            const uint32_t a = uint32_t(j * side + i), b = a + 1, c = a + uint32_t(side),
                           d = c + 1;
            feed.indices.insert(feed.indices.end(), {a, c, b, b, c, d});
        }
    }
    feed.mesh.flags = MeshPreLit | MeshTextured;
    MatrixSetIdentity(&feed.mesh.objectToCamera);
    feed.mesh.colour = {255, 255, 255, 255};
    feed.mesh.primitiveType = 3;
    feed.mesh.primitiveCount = int32_t(feed.indices.size() / 3);
    feed.mesh.vertexCount = int32_t(feed.vertices.size());
    return feed;
}

const ClusterRef FeedRefs[3] = {
    {&ClusterObjSpace3DVertices, 0, 0}, {&ClusterMeshState, 0, 0}, {&ClusterIndices, 0, 0}};
const int32_t FeedNotWanted[3] = {};
const int32_t FeedProduce[3] = {OutputValid, OutputValid, OutputValid};
const NodeOutputSpec FeedOutputs[1] = {{"ClipFeedOut", FeedProduce, OutputUnchanged}};

int32_t FeedBody(NodeInstance *node, const ExecutionParams *params)
{
    ClipFeed *feed = static_cast<ClipFeed *>(params->data);
    Packet *packet = PacketCreate(node);
    ClusterSetExternalData(ClusterLockWrite(packet, 0), feed->vertices.data(),
                           sizeof(InstanceVertex), uint32_t(feed->vertices.size()));
    ClusterSetExternalData(ClusterLockWrite(packet, 1), &feed->mesh, sizeof(MeshState), 1);
    // The indices in the heap already, as the clip node may write them: a read-only list would
    // be copied by its write lock, a cost of the caller's choosing, not of clipping.
    const uint32_t count = uint32_t(feed->indices.size());
    Cluster *indices = ClusterInitialize(ClusterLockWrite(packet, 2), count, sizeof(uint32_t));
    if (!indices) {
        return 0;
    }
    std::memcpy(indices->data, feed->indices.data(), size_t(count) * sizeof(uint32_t));
    indices->used = count;
    return NodeDispatch(node, 0, params);
}

NodeDescriptor ClipFeeder =
    NodeDescriptorOf("BenchClipFeed.csl", FeedBody, FeedRefs, FeedNotWanted, FeedOutputs);

// What the clip node left, read by a sink after it (a lock and two loads, inside the timing).
struct ClipResult {
    int32_t triangles;
    int32_t vertices;
};
ClipResult LastResult;

int32_t ResultBody(NodeInstance *, const ExecutionParams *)
{
    Packet *packet = PacketReceive();
    const Cluster *mesh = ClusterLockRead(packet, 0);
    if (ClusterHasData(mesh)) {
        LastResult = {ClusterElements<MeshState>(mesh)->primitiveCount,
                      ClusterElements<MeshState>(mesh)->vertexCount};
    }
    PacketDestroy(packet);
    return 1;
}
const ClusterRef ResultRefs[1] = {{&ClusterMeshState, 0, 0}};
const int32_t ResultRequirements[1] = {ClusterRequired};
NodeDescriptor ResultSink = {"BenchClipResult", ResultBody, nullptr, nullptr, nullptr, nullptr,
                             nullptr, nullptr, 1, ResultRefs, ResultRequirements, 0, nullptr,
                             0, 0, 0};

// The real body, timed.
NodeBodyFunction ClipBody = nullptr;
std::chrono::steady_clock::duration ClipTime;

int32_t TimedClipBody(NodeInstance *node, const ExecutionParams *params)
{
    const auto start = std::chrono::steady_clock::now();
    const int32_t result = ClipBody(node, params);
    ClipTime += std::chrono::steady_clock::now() - start;
    return result;
}

void ClipTrianglePatch(benchmark::State &state, ClipPatch patch)
{
    if (!Engine()->started) {
        state.SkipWithError("the engine did not start");
        return;
    }
    BenchCamera current;   // the software nodes project with it

    NodeDescriptor timedClip = *ClipTriangleGetDescriptor();
    ClipBody = timedClip.body;
    timedClip.body = TimedClipBody;
    timedClip.useCount = 0;
    NodeDescriptor *list[] = {&ClipFeeder, TransformGetDescriptor(), &timedClip, &ResultSink,
                              nullptr};
    Pipeline *pipeline = PipelineCreate();
    if (!PipelineUnlock(PipelineAddNodes(PipelineLock(pipeline), nullptr, list))) {
        state.SkipWithError("the pipeline did not unlock");
        PipelineDestroy(pipeline);
            return;
    }
    ClipFeed feed = MakePatch(patch);
    LastResult = {-1, -1};
    PipelineExecute(pipeline, &feed, 1);
    const size_t heapBefore = PipelineHeapTotalSize(PipelineGetHeap());
    for (auto _ : state) {
        ClipTime = {};
        benchmark::DoNotOptimize(PipelineExecute(pipeline, &feed, 1));
        state.SetIterationTime(std::chrono::duration<double>(ClipTime).count());
    }
    const int64_t triangles = int64_t(feed.indices.size() / 3);
    state.SetItemsProcessed(state.iterations() * triangles);
    state.SetLabel("items: triangles into ClipTriangle");
    state.counters["triangles_out"] = double(LastResult.triangles);
    state.counters["vertices_added"] =
        double(LastResult.vertices - int32_t(feed.vertices.size()));
    state.counters["heap_growth"] =
        double(PipelineHeapTotalSize(PipelineGetHeap()) - heapBefore);
    PipelineDestroy(pipeline);
}

// Screen fractions 0.2 to 0.8 at depth 2, wholly inside: with the stray vertex every
// triangle's codes are tested, without it the mesh passes on the OR alone. Then the left side
// through the middle of the patch, the top-left corner at its centre, and depth from 0.01 to
// 0.09 across a near plane at 0.05.
BENCHMARK_CAPTURE(ClipTrianglePatch, inside,
                  ClipPatch{0.2f, 0.8f, 0.2f, 0.8f, 2.0f, 0.0f, true})
    ->Name("Pipeline/ClipTriangle/49x49/inside")
    ->UseManualTime();
BENCHMARK_CAPTURE(ClipTrianglePatch, insideNothingOutside,
                  ClipPatch{0.2f, 0.8f, 0.2f, 0.8f, 2.0f, 0.0f, false})
    ->Name("Pipeline/ClipTriangle/49x49/insideNoVertexOutside")
    ->UseManualTime();
BENCHMARK_CAPTURE(ClipTrianglePatch, halfLeft,
                  ClipPatch{-0.3f, 0.3f, 0.2f, 0.8f, 2.0f, 0.0f, false})
    ->Name("Pipeline/ClipTriangle/49x49/halfAcrossLeft")
    ->UseManualTime();
BENCHMARK_CAPTURE(ClipTrianglePatch, halfNear,
                  ClipPatch{0.2f, 0.8f, 0.2f, 0.8f, 0.01f, 0.08f, false})
    ->Name("Pipeline/ClipTriangle/49x49/halfAcrossNear")
    ->UseManualTime();
BENCHMARK_CAPTURE(ClipTrianglePatch, corner,
                  ClipPatch{-0.3f, 0.3f, -0.3f, 0.3f, 2.0f, 0.0f, false})
    ->Name("Pipeline/ClipTriangle/49x49/acrossTopLeftCorner")
    ->UseManualTime();

}   // namespace

// enginebench: the engine's speed, one Google Benchmark program with a group of cases per
// subsystem. Pipeline: executions and dispatches through chains of pass-through nodes, the
// pipeline heap's allocate, free and reset, and Transform + CullTriangle over a 49 x 49 grid,
// each with the heap growth seen after warm-up (expected 0). Scene: MeshSetBuild of the
// viewer's largest patch (two-sided 49 x 49, one Material) and creating and unlocking 32 such
// Geometries. Those cases time only the engine's own work (a hand-made camera, no driver call);
// the lighting cases (lightingbench.cpp) draw through the OpenGL driver. The engine runs on a
// hidden window (benchengine.h).
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "engine/core/camera.h"
#include "engine/core/engine.h"
#include "engine/core/globals.h"
#include "engine/core/rasterrecord.h"
#include "engine/pipe/pipeheap.h"
#include "engine/pipe/pipeline.h"
#include "engine/pipe/pipemodule.h"
#include "engine/pipe/pipenodes.h"
#include "engine/pipe/stdclusters.h"
#include "engine/world/geometry.h"
#include "engine/world/material.h"
#include "engine/world/mesh.h"
#include "engine/world/worldplugin.h"
#include "tools/enginebench/benchengine.h"

namespace {


// ---------------------------------------------------------------------------------------------
// Pass-through chains with four clusters.

const ClusterDefinition BenchClusters[4] = {
    {"BenchA.csl", 0, 0, 0}, {"BenchB.csl", 0, 0, 0}, {"BenchC.csl", 0, 0, 0},
    {"BenchD.csl", 0, 0, 0}};
// A cluster's place in this table is the index that the node bodies lock it by. Feeder and Pass
// share the table, so index 0 is the same cluster in both.
const ClusterRef BenchRefs[4] = {
    {&BenchClusters[0], 0, 0}, {&BenchClusters[1], 0, 0}, {&BenchClusters[2], 0, 0},
    {&BenchClusters[3], 0, 0}};
const int32_t ProduceAll[4] = {OutputValid, OutputValid, OutputValid, OutputValid};
const int32_t KeepAll[4] = {OutputUnchanged, OutputUnchanged, OutputUnchanged, OutputUnchanged};
// Zeros throughout, as the feeder heads the chain and makes its own packet instead of receiving
// one.
const int32_t NotWanted[4] = {};
const int32_t Required[4] = {ClusterRequired, ClusterRequired, ClusterRequired, ClusterRequired};
const NodeOutputSpec FeederOutputs[1] = {{"FeedOut", ProduceAll, OutputUnchanged}};
const NodeOutputSpec PassOutputs[1] = {{"PassOut", KeepAll, OutputUnchanged}};

// Makes a fresh packet at each execution, with four clusters of 16 elements of 16 bytes, 256 bytes
// each. The elements are left unwritten because PassBody only locks a cluster and never reads its
// data.
int32_t FeederBody(NodeInstance *node, const ExecutionParams *params)
{
    Packet *packet = PacketCreate(node);
    for (uint32_t k = 0; k < 4; ++k) {
        Cluster *cluster = ClusterInitialize(ClusterLockWrite(packet, k), 16, 16);
        if (!cluster) {
            return 0;
        }
        // The 16 given to ClusterInitialize is room; the number of elements in use is set
        // separately.
        cluster->used = 16;
    }
    return NodeDispatch(node, 0, params);
}

// Does as little as a node can: receive, one read lock, send on. The last Pass of a chain
// dispatches too, though no node follows it, so a chain makes one dispatch per node, the feeder's
// included.
int32_t PassBody(NodeInstance *node, const ExecutionParams *params)
{
    Packet *packet = PacketReceive();
    benchmark::DoNotOptimize(ClusterLockRead(packet, 0));
    return NodeDispatch(node, 0, params);
}

NodeDescriptor Feeder =
    NodeDescriptorOf("BenchFeeder.csl", FeederBody, BenchRefs, NotWanted, FeederOutputs);
NodeDescriptor Pass = NodeDescriptorOf("BenchPass.csl", PassBody, BenchRefs, Required, PassOutputs);

// Times whole executions of a chain of one Feeder and `range(0)` Pass nodes. The same Pass
// descriptor is listed repeatedly, so the chains differ in length alone.
void PipelineExecution(benchmark::State &state)
{
    // The first call of Engine() starts the engine, so this check also keeps the start-up cost out
    // of the timed loop.
    if (!Engine()->started) {
        state.SkipWithError("the engine did not start");
        return;
    }
    const int nodes = int(state.range(0));
    std::vector<NodeDescriptor *> list = {&Feeder};
    for (int i = 0; i < nodes; ++i) {
        list.push_back(&Pass);
    }
    // PipelineAddNodes is given no count; the null entry ends the list.
    list.push_back(nullptr);
    Pipeline *pipeline = PipelineCreate();
    if (!PipelineUnlock(PipelineAddNodes(PipelineLock(pipeline), nullptr, list.data()))) {
        state.SkipWithError("the pipeline did not unlock");
        PipelineDestroy(pipeline);
        return;
    }
    // One untimed execution, so that memory the heap takes on first use is already in the size
    // read next and does not count as growth.
    PipelineExecute(pipeline, nullptr, 1);
    const size_t heapBefore = PipelineHeapTotalSize(PipelineGetHeap());
    for (auto _ : state) {
        benchmark::DoNotOptimize(PipelineExecute(pipeline, nullptr, 1));
    }
    // A rate inverted, which gives seconds per dispatch. With 8 Pass nodes there are 9 dispatches
    // an execution: 1,000 executions in 9 ms are 9,000 dispatches, or 1 microsecond each.
    state.counters["per_dispatch"] = benchmark::Counter(
        double(state.iterations()) * (nodes + 1),
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["heap_growth"] =
        double(PipelineHeapTotalSize(PipelineGetHeap()) - heapBefore);
    PipelineDestroy(pipeline);
}
BENCHMARK(PipelineExecution)->Name("Pipeline/Execute/nodes")->Arg(1)->Arg(4)->Arg(8);

// ---------------------------------------------------------------------------------------------
// The heap.

void HeapAllocateFree(benchmark::State &state)
{
    // A heap of the case's own, so that the blocks here never mix with those of the pipelines'
    // heap.
    PipelineHeap *heap = PipelineHeapCreate(2 * 1024 * 1024);
    void *blocks[64];
    for (auto _ : state) {
        for (int i = 0; i < 64; ++i) {
            // Sizes vary but repeat exactly in every iteration: 32 bytes for i = 0, 129 for 1,
            // 1,972 for 20, then 69 for 21 as the remainder wraps. All stay under 2,032 bytes, so
            // the 64 blocks together ask for less than 130,000 bytes of the 2 MiB.
            blocks[i] = PipelineHeapAlloc(heap, size_t(32 + (i * 97) % 2000));
        }
        // Every other block first, so that frees both merge and make new free entries.
        for (int i = 0; i < 64; i += 2) {
            PipelineHeapFree(heap, blocks[i]);
        }
        // The odd blocks go second, so all 64 are given back before the next iteration allocates
        // again.
        for (int i = 1; i < 64; i += 2) {
            PipelineHeapFree(heap, blocks[i]);
        }
    }
    state.SetItemsProcessed(state.iterations() * 64);
    state.SetLabel("items: one allocate and one free");
    PipelineHeapDestroy(heap);
}
BENCHMARK(HeapAllocateFree)->Name("PipeHeap/AllocateFree");

// The same 64 sizes as HeapAllocateFree, but given back by a single reset. The pointers are not
// kept, since no block is freed by itself.
void HeapAllocateReset(benchmark::State &state)
{
    PipelineHeap *heap = PipelineHeapCreate(2 * 1024 * 1024);
    for (auto _ : state) {
        for (int i = 0; i < 64; ++i) {
            benchmark::DoNotOptimize(PipelineHeapAlloc(heap, size_t(32 + (i * 97) % 2000)));
        }
        PipelineHeapReset(heap);
    }
    // An item is one allocation with a 64th part of a reset; the counter below gives the rate of
    // whole rounds.
    state.SetItemsProcessed(state.iterations() * 64);
    state.counters["resets_per_s"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    PipelineHeapDestroy(heap);
}
BENCHMARK(HeapAllocateReset)->Name("PipeHeap/AllocateReset");

// ---------------------------------------------------------------------------------------------
// Transform + CullTriangle over a 49 x 49 grid (a patch at the viewer's finest resolution).

struct GridFeed {
    // GridBody hands these arrays to the clusters as external data, so the feed must outlive each
    // execution and its vectors must not be resized during one.
    std::vector<InstanceVertex> vertices;
    std::vector<uint32_t> indices;
    MeshState mesh = {};
};

const int32_t GridNotWanted[3] = {};
// The order fixes the lock indices in GridBody: 0 the vertices, 1 the mesh state, 2 the indices.
const ClusterRef GridRefs[3] = {
    {&ClusterObjSpace3DVertices, 0, 0}, {&ClusterMeshState, 0, 0}, {&ClusterIndices, 0, 0}};
const int32_t GridProduce[3] = {OutputValid, OutputValid, OutputValid};
const NodeOutputSpec GridOutputs[1] = {{"GridOut", GridProduce, OutputUnchanged}};

// The feed arrives through the data pointer given to PipelineExecute, which must therefore be a
// GridFeed.
int32_t GridBody(NodeInstance *node, const ExecutionParams *params)
{
    GridFeed *feed = static_cast<GridFeed *>(params->data);
    Packet *packet = PacketCreate(node);
    ClusterSetExternalData(ClusterLockWrite(packet, 0), feed->vertices.data(),
                           sizeof(InstanceVertex), uint32_t(feed->vertices.size()));
    ClusterSetExternalData(ClusterLockWrite(packet, 1), &feed->mesh, sizeof(MeshState), 1);
    ClusterSetExternalData(ClusterLockWrite(packet, 2), feed->indices.data(), sizeof(uint32_t),
                           uint32_t(feed->indices.size()));
    return NodeDispatch(node, 0, params);
}

NodeDescriptor GridFeeder =
    NodeDescriptorOf("BenchGrid.csl", GridBody, GridRefs, GridNotWanted, GridOutputs);

// A bumpy grid in front of the camera, about half of its triangles facing away.
GridFeed MakeGrid(int side)
{
    // `side` counts vertices, not cells, and must be at least 2, as u and v divide by side - 1.
    // For 49 that makes 2,401 vertices and 48 x 48 x 2 = 4,608 triangles, fewer than a patch of
    // PatchResolution 49, which has 50 vertices to a side.
    GridFeed feed;
    for (int j = 0; j < side; ++j) {
        for (int i = 0; i < side; ++i) {
            const float u = float(i) / float(side - 1), v = float(j) / float(side - 1);
            InstanceVertex vertex = {};
            vertex.position = {u - 0.5f, v - 0.5f, 0.3f * std::sin(9.0f * u) * std::cos(7.0f * v)};
            vertex.colour = {200, 100, 50, 255};
            vertex.u = u;
            vertex.v = v;
            feed.vertices.push_back(vertex);
        }
    }
    for (int j = 0; j + 1 < side; ++j) {
        for (int i = 0; i + 1 < side; ++i) {
            // The cell's corners: a and b on row j, c and d below them on row j + 1. With side 49,
            // i = 1 and j = 2 they are 99, 100, 148 and 149.
            const uint32_t a = uint32_t(j * side + i), b = a + 1, c = a + uint32_t(side),
                           d = c + 1;
            // Alternate windings: half the triangles face each way.
            if ((i + j) % 2) {
                // Both branches split the cell along the diagonal b to c; only the winding
                // differs, in a chequerboard over the cells.
                feed.indices.insert(feed.indices.end(), {a, b, c, b, d, c});
            } else {
                feed.indices.insert(feed.indices.end(), {a, c, b, b, c, d});
            }
        }
    }
    feed.mesh.flags = MeshTextured;
    feed.mesh.colour = {255, 255, 255, 255};
    feed.mesh.primitiveType = 3;
    feed.mesh.primitiveCount = int32_t(feed.indices.size() / 3);
    feed.mesh.vertexCount = int32_t(feed.vertices.size());
    // Object to camera: the grid 2 units ahead, spread over the view (camera x / z and y / z
    // run over [0, 1]).
    Matrix &m = feed.mesh.objectToCamera;
    m.right = {1, 0, 0};
    m.up = {0, 1, 0};
    m.at = {0, 0, 1};
    // With the axes unrotated this only shifts: x and y run over 0.5 to 1.5, and z, with bumps of
    // at most 0.3, over 1.7 to 2.3. The corner at u = v = 0 lands on (0.5, 0.5, 2), so x / z is
    // 0.25. The whole grid stays inside the view and between BenchCamera's near and far planes.
    m.pos = {1.0f, 1.0f, 2.0f};
    return feed;
}

void TransformCullGrid(benchmark::State &state)
{
    if (!Engine()->started) {
        state.SkipWithError("the engine did not start");
        return;
    }
    BenchCamera current;   // the software nodes project with it

    // The chain ends at CullTriangle, so nothing is drawn.
    NodeDescriptor *list[] = {&GridFeeder, TransformGetDescriptor(), CullTriangleGetDescriptor(),
                              nullptr};
    Pipeline *pipeline = PipelineCreate();
    if (!PipelineUnlock(PipelineAddNodes(PipelineLock(pipeline), nullptr, list))) {
        state.SkipWithError("the pipeline did not unlock");
        PipelineDestroy(pipeline);
            return;
    }
    GridFeed feed = MakeGrid(49);
    // The warm-up execution, ahead of the heap reading as in PipelineExecution.
    PipelineExecute(pipeline, &feed, 1);
    const size_t heapBefore = PipelineHeapTotalSize(PipelineGetHeap());
    for (auto _ : state) {
        benchmark::DoNotOptimize(PipelineExecute(pipeline, &feed, 1));
    }
    // Counted by vertices, 2,401 an execution, although the culling works on the 4,608 triangles.
    state.SetItemsProcessed(state.iterations() * int64_t(feed.vertices.size()));
    state.SetLabel("items: vertices through Transform and CullTriangle");
    state.counters["heap_growth"] =
        double(PipelineHeapTotalSize(PipelineGetHeap()) - heapBefore);
    PipelineDestroy(pipeline);
}
BENCHMARK(TransformCullGrid)->Name("Pipeline/TransformCull/49x49");

// ---------------------------------------------------------------------------------------------
// Scene: the Geometry of a two-sided 49 x 49 patch, as the tessellator lays it out (front
// cells, each followed by its back copy; 5,000 vertices, 9,604 triangles, one Material).
void PatchMeshSetBuild(benchmark::State &state)
{
    if (!Engine()->started) {
        state.SkipWithError("the engine did not start");
        return;
    }
    const std::vector<std::array<uint16_t, 3>> triangles = PatchTriangles();
    Material *material = MaterialCreate();
    for (auto _ : state) {
        state.PauseTiming();
        // Each iteration fills a new builder with the clock stopped, so that only MeshSetBuild is
        // timed.
        MeshBuilder *builder = MeshBuilderCreate(int32_t(triangles.size()));
        for (const auto &t : triangles) {
            MeshBuilderAddTriangle(builder, material, t[0], t[1], t[2]);
        }
        state.ResumeTiming();
        MeshSet *meshSet = MeshSetBuild(builder, 0);
        state.PauseTiming();
        MeshSetDestroy(meshSet);
        // The clock has to run again before the loop comes round, because Google Benchmark stops
        // it itself when the loop ends.
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * int64_t(triangles.size()));
    state.SetLabel("items: triangles");
    MaterialDestroy(material);
}
BENCHMARK(PatchMeshSetBuild)
    ->Name("Scene/MeshSetBuild/49x49TwoSided")
    ->Unit(benchmark::kMicrosecond);

// Times creating, filling and unlocking 32 Geometries that are all alive together. Only triangles
// and their Material are filled in; positions, normals and texture coordinates stay as
// GeometryCreate left them.
void PatchesCreateUnlock(benchmark::State &state)
{
    if (!Engine()->started) {
        state.SkipWithError("the engine did not start");
        return;
    }
    const std::vector<std::array<uint16_t, 3>> triangles = PatchTriangles();
    constexpr int32_t Patches = 32;
    Material *material = MaterialCreate();
    Geometry *geometries[Patches];
    for (auto _ : state) {
        // A reference to the array's slot, so that each new Geometry is stored for the destroying
        // loop below.
        for (Geometry *&geometry : geometries) {
            geometry = GeometryCreate(2 * PatchSideVertices, 2 * PatchSideTriangles,
                                      GeomTextured | GeomNormals | GeomLight |
                                          GeomModulateMaterialColour);
            GeometryTriangle *records = GeometryGetTriangles(geometry);
            for (size_t t = 0; t < triangles.size(); ++t) {
                GeometrySetTriangle(geometry, records + t, triangles[t][0], triangles[t][1],
                                    triangles[t][2]);
                GeometrySetTriangleMaterial(geometry, records + t, material);
            }
            benchmark::DoNotOptimize(GeometryUnlock(geometry));
        }
        state.PauseTiming();
        // Destroyed with the clock stopped, and before the next iteration overwrites the pointers.
        for (Geometry *geometry : geometries) {
            GeometryDestroy(geometry);
        }
        state.ResumeTiming();
    }
    // An item is a whole patch of 9,604 triangles, 32 to an iteration.
    state.SetItemsProcessed(state.iterations() * Patches);
    state.SetLabel("items: patches created, filled and unlocked");
    MaterialDestroy(material);
}
BENCHMARK(PatchesCreateUnlock)
    ->Name("Scene/CreateUnlock/32x49x49TwoSided")
    ->Unit(benchmark::kMillisecond);

}   // namespace

BENCHMARK_MAIN();

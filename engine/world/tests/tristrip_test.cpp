// The triangle-strip builder through MeshSetBuild: exact strips of small cases (one table),
// every allocation refused in turn, and on larger inputs (the viewer's two-sided 49 x 49 patch,
// a seeded random soup with mixed windings and repeated indices, several Materials) the strips
// decoded back into exactly the input's triangles; a strip MeshSet's chunk round trip, and a
// World's strip sector instanced by the generic sector node into lists without the joins.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <map>
#include <random>
#include <vector>

#include "engine/core/globals.h"
#include "engine/core/tests/memory_streams.h"
#include "engine/pipe/stdclusters.h"
#include "engine/world/nodes/instance.h"
#include "engine/world/tests/world_fixture.h"
#include "engine/world/tristrip.h"

using TriStripTest = WorldEngineTest;
using Triangle = std::array<uint16_t, 3>;

namespace {

struct Placed {
    Material *material;
    Triangle triangle;
};

// The strips MeshSet of the triangles, added in order; null (the builder destroyed) on failure.
MeshSet *StripsOf(const std::vector<Placed> &triangles)
{
    MeshBuilder *builder = MeshBuilderCreate(int32_t(triangles.size()));
    for (const Placed &p : triangles) {
        MeshBuilderAddTriangle(builder, p.material, p.triangle[0], p.triangle[1],
                               p.triangle[2]);
    }
    MeshSet *meshSet = MeshSetBuild(builder, 1);
    if (!meshSet) {
        MeshBuilderDestroy(builder);
    }
    return meshSet;
}

bool Repeats(const Triangle &t)
{
    return t[0] == t[1] || t[1] == t[2] || t[0] == t[2];
}

// The triangle turned so that its smallest index comes first, its winding kept.
Triangle Canonical(Triangle t)
{
    while (t[0] > t[1] || t[0] > t[2]) {
        t = Triangle{t[1], t[2], t[0]};
    }
    return t;
}

// What OpenGL draws of a strip: triangle k of entries k, k+1, k+2, the first two swapped for
// odd k, leaving out those with two equal indices; canonical and sorted.
std::vector<Triangle> DecodeStrip(const std::vector<uint32_t> &strip)
{
    std::vector<Triangle> triangles;
    for (size_t k = 0; k + 2 < strip.size(); ++k) {
        const uint32_t a = strip[k % 2 ? k + 1 : k], b = strip[k % 2 ? k : k + 1];
        const Triangle t = {uint16_t(a), uint16_t(b), uint16_t(strip[k + 2])};
        if (!Repeats(t)) {
            triangles.push_back(Canonical(t));
        }
    }
    std::sort(triangles.begin(), triangles.end());
    return triangles;
}

// The input's triangles without a repeated index, by Material, canonical and sorted.
std::map<Material *, std::vector<Triangle>> Expected(const std::vector<Placed> &input)
{
    std::map<Material *, std::vector<Triangle>> expected;
    for (const Placed &p : input) {
        std::vector<Triangle> &list = expected[p.material];
        if (!Repeats(p.triangle)) {
            list.push_back(Canonical(p.triangle));
        }
    }
    for (auto &[material, list] : expected) {
        std::sort(list.begin(), list.end());
    }
    return expected;
}

// The viewer's two-sided 49 x 49 patch in the tessellator's order: each front cell followed by
// its back copy, offset by the side's vertex count.
std::vector<Placed> TwoSidedPatch(Material *material)
{
    constexpr int32_t n = 49, side = (n + 1) * (n + 1);
    std::vector<Placed> triangles;
    for (int32_t i = 0; i < n; ++i) {
        for (int32_t j = 0; j < n; ++j) {
            const int32_t a = i * (n + 1) + j, b = a + n + 1;
            const auto at = [](int32_t x) { return uint16_t(x); };
            triangles.push_back({material, {at(a), at(b + 1), at(b)}});
            triangles.push_back({material, {at(a), at(a + 1), at(b + 1)}});
            triangles.push_back({material, {at(a + side), at(b + side), at(b + 1 + side)}});
            triangles.push_back({material, {at(a + side), at(b + 1 + side), at(a + 1 + side)}});
        }
    }
    return triangles;
}

}   // namespace

TEST_F(TriStripTest, SmallCasesGiveTheirExactStrips)
{
    Material *m = MaterialCreate();
    struct Case {
        const char *name;
        std::vector<Placed> triangles;
        std::vector<std::vector<uint32_t>> meshes;   // in Mesh order
    };
    // 100 triangles sharing no vertex, each a strip of its own: the first added comes first
    // (the strip list is walked newest first, the lone ones built newest added first), each
    // further one joined by six indices after an odd length.
    std::vector<Placed> hundred;
    std::vector<uint32_t> hundredStrip = {0, 1, 2};
    for (uint16_t t = 0; t < 100; ++t) {
        const uint16_t v = uint16_t(3 * t);
        hundred.push_back({m, {v, uint16_t(v + 1), uint16_t(v + 2)}});
        if (t > 0) {
            hundredStrip.insert(hundredStrip.end(), {uint32_t(v - 1), v, v, v, v + 1u, v + 2u});
        }
    }
    const Case cases[] = {
        {"one triangle, in its own order", {{m, {4, 2, 7}}}, {{4, 2, 7}}},
        {"two sharing an edge", {{m, {0, 1, 2}}, {m, {2, 1, 3}}}, {{3, 2, 1, 0}}},
        {"two sharing nothing", {{m, {0, 1, 2}}, {m, {3, 4, 5}}}, {{0, 1, 2, 2, 3, 3, 3, 4, 5}}},
        {"an edge walked the same way by both", {{m, {0, 1, 2}}, {m, {1, 2, 3}}},
         {{0, 1, 2, 2, 1, 1, 1, 2, 3}}},
        {"a repeated index beside a triangle on its edge", {{m, {0, 0, 1}}, {m, {1, 0, 2}}},
         {{0, 0, 1, 1, 1, 1, 1, 0, 2}}},
        {"two Materials, no Material first", {{m, {0, 1, 2}}, {nullptr, {2, 1, 3}}},
         {{2, 1, 3}, {0, 1, 2}}},
        {"a Material's triangles keep their order across another's",
         {{m, {0, 1, 2}}, {nullptr, {5, 6, 7}}, {m, {2, 1, 3}}},
         {{5, 6, 7}, {3, 2, 1, 0}}},
        {"100 sharing nothing", hundred, {hundredStrip}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MeshSet *meshSet = StripsOf(c.triangles);
        ASSERT_NE(meshSet, nullptr);
        EXPECT_EQ(meshSet->flags, uint32_t(MeshTriStrip));
        EXPECT_EQ(MeshSetPrimitiveType(meshSet), 4);
        ASSERT_EQ(meshSet->meshCount, c.meshes.size());
        uint32_t total = 0;
        for (size_t k = 0; k < c.meshes.size(); ++k) {
            EXPECT_EQ(IndicesOf(MeshesOf(meshSet)[k]), c.meshes[k]) << "mesh " << k;
            total += uint32_t(c.meshes[k].size());
        }
        EXPECT_EQ(meshSet->totalIndexCount, total);
        MeshSetDestroy(meshSet);
    }
    EXPECT_EQ(hundredStrip.size(), 597u);
    EXPECT_EQ(ErrorTake().code, ErrorNone);
    MaterialDestroy(m);
}

// Every allocation of a build refused in turn, on triangles that reach every pool beyond its
// first block (two Materials, shared edges, lone and repeated-index triangles): each failure
// is null with the memory error, keeps the builder as it was and leaves nothing behind.
TEST_F(TriStripTest, EveryFailedAllocationFailsTheBuildAndLeavesTheBuilder)
{
    Material *m = MaterialCreate();
    std::vector<Placed> input;
    for (const Placed &p : TwoSidedPatch(m)) {
        if (input.size() < 200) {
            input.push_back(p);
        }
    }
    input.push_back({nullptr, {0, 1, 2}});
    input.push_back({nullptr, {3, 3, 4}});
    input.push_back({nullptr, {7, 8, 9}});
    MeshBuilder *builder = MeshBuilderCreate(int32_t(input.size()));
    for (const Placed &p : input) {
        MeshBuilderAddTriangle(builder, p.material, p.triangle[0], p.triangle[1],
                               p.triangle[2]);
    }
    const int64_t live = CountingMemory.live;
    int32_t failures = 0;
    MeshSet *meshSet = nullptr;
    for (int64_t n = 1; !meshSet; ++n) {
        ASSERT_LT(n, 200);
        RefuseAllocation(n);
        meshSet = TriStripBuild(builder, 0);
        CountingMemory.refuseAt = 0;
        if (!meshSet) {
            ++failures;
            EXPECT_EQ(ErrorTake().code, ErrorOutOfMemory) << "refused allocation " << n;
            EXPECT_EQ(CountingMemory.live, live) << "refused allocation " << n;
            ASSERT_EQ(builder->count, int32_t(input.size()));
            EXPECT_EQ(builder->triangles[5].vertices[1], input[5].triangle[1]);
        }
    }
    EXPECT_GE(failures, 10);
    EXPECT_EQ(meshSet->meshCount, 2);
    EXPECT_EQ(CountingMemory.live, live + 1);
    // Through MeshSetBuild a failure leaves the builder to the caller too.
    RefuseAllocation(1);
    EXPECT_EQ(MeshSetBuild(builder, 1), nullptr);
    EXPECT_EQ(ErrorTake().code, ErrorOutOfMemory);
    MeshSetDestroy(meshSet);
    ASSERT_NE(meshSet = MeshSetBuild(builder, 1), nullptr);
    MeshSetDestroy(meshSet);
    MaterialDestroy(m);
}

// Decoded, each Material's strip is exactly its triangles without a repeated index, each in
// its own winding, and names no vertex the input does not.
TEST_F(TriStripTest, StripsDecodeToExactlyTheInputsTriangles)
{
    Material *m = MaterialCreate();
    Material *other = MaterialCreate();
    std::mt19937 random(20240611);
    const auto below = [&random](uint32_t n) { return uint16_t(random() % n); };

    // A soup over few vertices: many shared edges, both windings, edges of more than two
    // triangles, and a fifth of them with a repeated index.
    std::vector<Placed> soup;
    for (int32_t t = 0; t < 3000; ++t) {
        Triangle tri = {below(40), below(40), below(40)};
        if (below(5) == 0) {
            tri[2] = tri[below(2)];
        }
        soup.push_back({below(3) == 0 ? other : m, tri});
    }
    // A grid of quads, each split either way and wound either way at random.
    std::vector<Placed> mixed;
    for (uint16_t i = 0; i < 30; ++i) {
        for (uint16_t j = 0; j < 30; ++j) {
            const uint16_t a = uint16_t(i * 31 + j), b = uint16_t(a + 31);
            Triangle first = {a, b, uint16_t(b + 1)}, second = {a, uint16_t(b + 1), uint16_t(a + 1)};
            if (below(2)) {
                first = {a, b, uint16_t(a + 1)};
                second = {uint16_t(a + 1), b, uint16_t(b + 1)};
            }
            for (Triangle *t : {&first, &second}) {
                if (below(4) == 0) {
                    std::swap((*t)[0], (*t)[1]);
                }
                mixed.push_back({m, *t});
            }
        }
    }
    const struct {
        const char *name;
        std::vector<Placed> triangles;
        uint32_t vertices;
    } cases[] = {
        {"two-sided 49 x 49 patch", TwoSidedPatch(m), 5000},
        {"random soup", soup, 40},
        {"grid of mixed splits and windings", mixed, 31 * 31},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        MeshSet *meshSet = StripsOf(c.triangles);
        ASSERT_NE(meshSet, nullptr);
        const auto expected = Expected(c.triangles);
        ASSERT_EQ(meshSet->meshCount, expected.size());
        uint32_t total = 0;
        for (const Mesh &mesh : MeshesOf(meshSet)) {
            const std::vector<uint32_t> strip = IndicesOf(mesh);
            EXPECT_TRUE(std::all_of(strip.begin(), strip.end(),
                                    [&](uint32_t i) { return i < c.vertices; }));
            EXPECT_EQ(DecodeStrip(strip), expected.at(mesh.material));
            total += mesh.indexCount;
        }
        EXPECT_EQ(meshSet->totalIndexCount, total);
        MeshSetDestroy(meshSet);
    }
    EXPECT_EQ(ErrorTake().code, ErrorNone);
    MaterialDestroy(m);
    MaterialDestroy(other);
}

// Written and read back, a strip MeshSet keeps its flags, its Meshes and their Materials.
TEST_F(TriStripTest, AStripMeshSetSurvivesItsChunk)
{
    Material *a = MaterialCreate();
    Material *b = MaterialCreate();
    MaterialList list;
    MaterialListInit(&list);
    MaterialListAppend(&list, a);
    MaterialListAppend(&list, b);
    std::vector<Placed> input = TwoSidedPatch(a);
    input.resize(400);
    input.push_back({b, {0, 1, 2}});
    input.push_back({b, {9, 9, 10}});
    MeshSet *meshSet = StripsOf(input);
    ASSERT_NE(meshSet, nullptr);
    MemoryWriter writer;
    ASSERT_EQ(MeshSetStreamWrite(meshSet, writer.stream, &list), writer.stream);
    const std::vector<uint8_t> bytes = writer.Take();
    ASSERT_EQ(bytes.size(), size_t(MeshSetStreamSize(meshSet)));
    MeshSet *read = nullptr;
    {
        MemoryReader reader(bytes);
        read = MeshSetStreamRead(reader.stream, int32_t(bytes.size()), &list, 5000);
    }
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->flags, uint32_t(MeshTriStrip));
    EXPECT_EQ(read->totalIndexCount, meshSet->totalIndexCount);
    ASSERT_EQ(read->meshCount, meshSet->meshCount);
    for (uint32_t k = 0; k < read->meshCount; ++k) {
        EXPECT_EQ(MeshesOf(read)[k].material, MeshesOf(meshSet)[k].material);
        EXPECT_EQ(IndicesOf(MeshesOf(read)[k]), IndicesOf(MeshesOf(meshSet)[k]));
    }
    MeshSetDestroy(read);
    MeshSetDestroy(meshSet);
    MaterialListDestroy(&list);
    MaterialDestroy(a);
    MaterialDestroy(b);
}

namespace {

// The end of the instancing pipeline, asking for what the generic sector node writes: takes
// the packet and ends there.
int32_t SinkBody(NodeInstance *, const ExecutionParams *)
{
    PacketDestroy(PacketReceive());
    return 1;
}
const ClusterRef SinkRefs[5] = {{&ClusterObjSpace3DVertices, 0, 0}, {&ClusterIndices, 0, 0},
                                {&ClusterMeshState, 0, 0}, {&ClusterRenderState, 0, 0},
                                {&ClusterTriPlanes, 0, 0}};
const int32_t SinkRequirements[5] = {ClusterOptional, ClusterOptional, ClusterOptional,
                                     ClusterOptional, ClusterOptional};
NodeDescriptor SinkDescriptor = {"TriStripSink", SinkBody, nullptr, nullptr, nullptr, nullptr,
                                 nullptr, nullptr, 5, SinkRefs, SinkRequirements, 0, nullptr,
                                 0, 0, 0};

}   // namespace

// A World flagged for strips builds its sector's MeshSet as the World does, from its polygons
// with the World's Materials: a strip per Material, and the generic sector node instances them
// as lists of exactly the polygons, none of the joins' degenerate triangles among them.
TEST_F(TriStripTest, AStripWorldSectorInstancesWithoutTheJoins)
{
    const BBox box = BoxOf(100.0f);
    World *world = WorldCreate(&box);
    ASSERT_NE(world, nullptr);
    world->object.flags = 0x01 | GeomNormals;
    Material *a = MaterialCreate();
    Material *b = MaterialCreate();
    MaterialListAppend(&world->materials, a);
    MaterialListAppend(&world->materials, b);

    // A 10 x 10 grid of quads, the two Materials in checks, and two lone triangles.
    constexpr uint16_t n = 10, row = n + 1;
    WorldSector *sector = reinterpret_cast<WorldSector *>(world->rootSector);
    std::vector<WorldPolygon> polygons;
    for (uint16_t i = 0; i < n; ++i) {
        for (uint16_t j = 0; j < n; ++j) {
            const uint16_t v = uint16_t(i * row + j), material = uint16_t((i / 3 + j / 3) % 2);
            polygons.push_back({material, {v, uint16_t(v + row), uint16_t(v + row + 1)}});
            polygons.push_back({material, {v, uint16_t(v + row + 1), uint16_t(v + 1)}});
        }
    }
    polygons.push_back({0, {0, 12, 5}});
    polygons.push_back({1, {3, 3, 7}});
    sector->vertexCount = row * row;
    sector->polygonCount = uint16_t(polygons.size());
    sector->vertices = static_cast<Vector *>(EngineAlloc(row * row * sizeof(Vector)));
    sector->normals = static_cast<uint32_t *>(EngineAllocZeroed(row * row, sizeof(uint32_t)));
    sector->polygons =
        static_cast<WorldPolygon *>(EngineAlloc(polygons.size() * sizeof(WorldPolygon)));
    ASSERT_TRUE(sector->vertices && sector->normals && sector->polygons);
    std::memcpy(sector->polygons, polygons.data(), polygons.size() * sizeof(WorldPolygon));
    for (uint16_t v = 0; v < row * row; ++v) {
        sector->vertices[v] = Vector{float(v % row), float(v / row), 5.0f};
    }

    MeshBuilder *builder = MeshBuilderCreate(sector->polygonCount);
    for (const WorldPolygon &p : polygons) {
        MeshBuilderAddTriangle(builder, MaterialListGet(&world->materials, p.material),
                               p.vertices[0], p.vertices[1], p.vertices[2]);
    }
    MeshSetDestroy(sector->meshSet);
    sector->meshSet = MeshSetBuild(builder, world->object.flags & 0x01);
    ASSERT_NE(sector->meshSet, nullptr);
    ASSERT_EQ(sector->meshSet->flags, uint32_t(MeshTriStrip));
    ASSERT_EQ(sector->meshSet->meshCount, 2);

    NodeDescriptor *list[] = {GenericWorldSectorInstanceGetDescriptor(), &SinkDescriptor,
                              nullptr};
    Pipeline *pipeline = PipelineCreate();
    ASSERT_NE(pipeline, nullptr);
    ASSERT_NE(PipelineUnlock(PipelineAddNodes(PipelineLock(pipeline), nullptr, list)), nullptr);
    CurrentGlobals->currentWorld = world;
    ASSERT_NE(PipelineExecute(pipeline, sector, 1), nullptr) << std::hex << ErrorTake().code;
    CurrentGlobals->currentWorld = nullptr;
    ASSERT_NE(sector->instanceCache, nullptr);
    const InstanceCache *cache = InstanceCacheOf(sector->instanceCache);
    std::vector<Placed> input;
    for (const WorldPolygon &p : polygons) {
        input.push_back({MaterialListGet(&world->materials, p.material),
                         {p.vertices[0], p.vertices[1], p.vertices[2]}});
    }
    const auto expected = Expected(input);
    for (uint32_t k = 0; k < 2; ++k) {
        const InstanceMeshRecord &record = cache->meshes[k];
        ASSERT_EQ(record.indexCount % 3, 0u);
        std::vector<Triangle> listed;
        for (uint32_t t = 0; t < record.indexCount; t += 3) {
            const uint32_t *at = record.indices + t;
            const uint32_t base = record.firstVertex;
            const Triangle tri = {uint16_t(at[0] + base), uint16_t(at[1] + base),
                                  uint16_t(at[2] + base)};
            EXPECT_FALSE(Repeats(tri)) << "a join reached the list";
            listed.push_back(Canonical(tri));
        }
        std::sort(listed.begin(), listed.end());
        EXPECT_EQ(listed, expected.at(record.material)) << "mesh " << k;
    }
    PipelineDestroy(pipeline);
    WorldDestroy(world);
    MaterialDestroy(a);
    MaterialDestroy(b);
}

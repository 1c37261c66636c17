// The instancing nodes on a started engine (null driver, world plugin attached), each in a
// pipeline whose second node copies what reaches it: the Mesh records (rebased indices, first
// vertex and count, primitive type and count), the vertex array (morph state, colours, texture
// coordinates), cache reuse and refresh, the faults (empty Meshes, MeshSets past the vertices,
// several MorphKeys, 32-bit serials, an Atomic without a Frame), the generic family's strip
// conversion and planes, the default pipelines with and without a platform, and the fast-memory
// copy of a platform that has fast vertex memory.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/core/arena.h"
#include "engine/core/camera.h"
#include "engine/core/frame.h"
#include "engine/core/globals.h"
#include "engine/core/matrix.h"
#include "engine/image/texture.h"
#include "engine/pipe/pipeplatform.h"
#include "engine/pipe/stdclusters.h"
#include "engine/world/nodes/defaultpipes.h"
#include "engine/world/nodes/instance.h"
#include "engine/world/tests/world_fixture.h"
#include "engine/world/world_local.h"

namespace {

// ---------------------------------------------------------------------------------------------
// The sink and what it saw.

enum SinkCluster : uint32_t {
    // Each value is the slot number SinkWork gives to ClusterLockRead, and the slot is the
    // position of that cluster in the list from SinkUses, so a cluster added or moved in one place
    // must be added or moved in the other.
    SinkVertices = 0,
    SinkIndices = 1,
    SinkMeshState = 2,
    SinkRenderState = 3,
    SinkExtension = 4,
    SinkUVs = 5,
    SinkPlanes = 6,
};

// One packet as SinkWork found it. The vectors and records are copies, so the tests can examine
// them once the pipeline has finished. vertexData and uvData stay plain addresses, which the tests
// compare with places inside the instance cache to show where a packet points.
struct SeenPacket {
    const InstanceVertex *vertexData = nullptr;
    std::vector<InstanceVertex> vertices;
    bool indexed = false;
    std::vector<uint32_t> indices;
    MeshState mesh = {};
    RenderState render = {};
    bool extension = false;
    OpenGLExtensionElement element = {};
    const TexCoord *uvData = nullptr;
    uint32_t uvCount = 0;
    // Two words for each plane, the packed normal and then the bits of a float distance, so two
    // triangles give four entries.
    std::vector<uint32_t> planes;
};

// Shared by every test here because a node's work function has no other way back to the fixture.
// Packets are appended in the order they arrive. A test clears the list before a run whose packets
// it counts from zero.
std::vector<SeenPacket> Seen;

// The sink's clusters, in SinkCluster order.
std::vector<TestClusterUse> SinkUses()
{
    // SinkWork reads the vertices, the mesh state and the render state without a check. The
    // indices, extension data, texture coordinates and planes do not come with every packet, so
    // they pass ClusterHasData first. Changing how a cluster is declared here means changing how
    // SinkWork reads it.
    return {{&ClusterObjSpace3DVertices, R, 0}, {&ClusterIndices, O, 0},
            {&ClusterMeshState, R, 0},          {&ClusterRenderState, R, 0},
            {&ClusterOpenGLExtensionData, O, 0}, {&ClusterUVs, O, 0},
            {&ClusterTriPlanes, O, 0}};
}

// The work function of both the plain sink and the platform's probe, which is why one set of
// checks serves both fixtures. It only reads its clusters and sends nothing on.
void SinkWork(NodeInstance *, Packet *packet, const ExecutionParams *)
{
    SeenPacket seen;
    const Cluster *vertices = ClusterLockRead(packet, SinkVertices);
    seen.vertexData = ClusterElements<const InstanceVertex>(vertices);
    // The count comes from the cluster and not from the mesh state, so a test can hold the two
    // against each other.
    seen.vertices.assign(seen.vertexData, seen.vertexData + vertices->used);
    const Cluster *indices = ClusterLockRead(packet, SinkIndices);
    if (ClusterHasData(indices)) {
        seen.indexed = true;
        const uint32_t *data = ClusterElements<const uint32_t>(indices);
        seen.indices.assign(data, data + indices->used);
    }
    seen.mesh = *ClusterElements<MeshState>(ClusterLockRead(packet, SinkMeshState));
    seen.render = *ClusterElements<RenderState>(ClusterLockRead(packet, SinkRenderState));
    const Cluster *extension = ClusterLockRead(packet, SinkExtension);
    if (ClusterHasData(extension)) {
        seen.extension = true;
        seen.element = *ClusterElements<OpenGLExtensionElement>(extension);
    }
    const Cluster *uvs = ClusterLockRead(packet, SinkUVs);
    if (ClusterHasData(uvs)) {
        seen.uvData = ClusterElements<const TexCoord>(uvs);
        seen.uvCount = uvs->used;
    }
    const Cluster *planes = ClusterLockRead(packet, SinkPlanes);
    if (ClusterHasData(planes)) {
        const uint32_t *data = ClusterElements<const uint32_t>(planes);
        // `used` counts planes while the vector holds words, hence the factor of two.
        seen.planes.assign(data, data + 2 * planes->used);
    }
    Seen.push_back(seen);
}

// ---------------------------------------------------------------------------------------------
// A platform record of the test's own: a probe for the submit node and fast vertex memory from
// plain blocks, counted.

TestDescriptor *ProbeSubmit = nullptr;
// Blocks handed out and not yet released. An empty list at the end of a test means that every fast
// copy went back through FastRelease.
std::vector<void *> FastBlocks;
// Decides what FastAllocate answers, so one platform record can act as a machine with fast vertex
// memory or as one that has run out of it.
bool FastMemoryOn = false;

// The platform record holds a plain function that takes no argument, so the probe is reached
// through the global. ProbeSubmit must be set before anything asks for the descriptor, as a null
// pointer would be dereferenced here.
NodeDescriptor *ProbeSubmitDescriptor()
{
    return &ProbeSubmit->descriptor;
}

// A null return stands for no fast memory to give. Only blocks really handed out are recorded, so
// a refusal does not upset the check for leftovers.
void *FastAllocate(size_t size)
{
    if (!FastMemoryOn) {
        return nullptr;
    }
    FastBlocks.push_back(std::malloc(size));
    return FastBlocks.back();
}

// Pays no heed to FastMemoryOn: a block handed out while the switch was on can still be returned
// after it is turned off.
void FastRelease(void *data)
{
    std::erase(FastBlocks, data);
    std::free(data);
}

// Filled in by position, so the order must follow the fields of PipelinePlatform. Only the submit
// descriptor and the pair for fast memory are supplied.
const PipelinePlatform TestPlatform = {ProbeSubmitDescriptor, nullptr, nullptr, nullptr,
                                       FastAllocate, FastRelease, nullptr};

// Gives each test a started engine, a sink descriptor to end its pipelines with and one material
// shared by its Geometries and MeshSets.
class InstanceTest : public WorldEngineTest {
protected:
    TestNodes nodes;
    TestDescriptor *sink = nullptr;
    Material *material = nullptr;

    void SetUp() override
    {
        // Seen outlives the fixture object, so packets of an earlier test would still be in it.
        Seen.clear();
        WorldEngineTest::SetUp();
        sink = nodes.Add("Sink", SinkUses(), {});
        sink->behaviour.work = SinkWork;
        material = MaterialCreate();
        // Done last, so that a test's counts of builds and refreshes start from zero whatever the
        // start of the engine did.
        InstanceClearCounters();
    }

    void TearDown() override
    {
        // The material goes while the engine is still up; the base class takes down what its own
        // SetUp provided only after that.
        MaterialDestroy(material);
        WorldEngineTest::TearDown();
    }

    // The instancing node, then the sink on every output.
    Pipeline *PipelineOf(NodeDescriptor *instance)
    {
        // The array ends with a null pointer, which marks the end of the list for
        // PipelineAddNodes. The sink is therefore nodes[1] below.
        NodeDescriptor *list[] = {instance, &sink->descriptor, nullptr};
        Pipeline *pipeline = PipelineAddNodes(PipelineLock(PipelineCreate()), nullptr, list);
        NodeInstance *first = &pipeline->nodes[0];
        // A node with a second output has it joined by hand to the same sink, so a packet reaches
        // Seen whichever of the two outputs it takes. A node with one output has no outputLinks[1]
        // to join.
        if (instance->outputCount > 1) {
            PipelineConnect(pipeline, &first->outputLinks[1], &pipeline->nodes[1]);
        }
        return PipelineUnlock(pipeline);
    }

    // A Geometry of `vertices` vertices whose positions are (v, 2v, 3v), normals (0, 0, 1),
    // prelit colours (v, 1, 2, 3) and texture coordinates (v, -v) as the flags have them, with
    // `meshSet` as its MeshSet (or its own from one triangle when null).
    Geometry *GeometryWith(int32_t vertices, uint8_t flags, MeshSet *meshSet = nullptr)
    {
        // The single triangle (0, 1, 2) gives the Geometry a valid MeshSet of its own, so at least
        // three vertices are needed. A given MeshSet replaces it further down.
        Geometry *geometry = GeometryOfTriangles(vertices, {{0, 1, 2}}, material, flags);
        if (!geometry) {
            return nullptr;
        }
        MorphKey *key = GeometryGetMorphKey(geometry, 0);
        for (int32_t v = 0; v < vertices; ++v) {
            key->vertices[v] = Vector{float(v), 2.0f * v, 3.0f * v};
            // The optional arrays are tested by their pointers and not by the flags, so one loop
            // serves every combination of flags the tests pass in.
            if (key->normals) {
                key->normals[v] = Vector{0.0f, 0.0f, 1.0f};
            }
            if (geometry->prelitColours) {
                geometry->prelitColours[v] = RGBA{uint8_t(v), 1, 2, 3};
            }
            if (geometry->texCoords1) {
                geometry->texCoords1[v] = TexCoord{float(v), -float(v)};
            }
            if (geometry->texCoords2) {
                // Scaled differently from the first set, so that the two cannot be confused:
                // vertex 6 has (6, -6) in the first set and (3, 1.5) in the second.
                geometry->texCoords2[v] = TexCoord{0.5f * v, 0.25f * v};
            }
        }
        if (meshSet) {
            // The MeshSet made from the triangle is destroyed before its pointer is overwritten.
            // From here on the Geometry holds the one passed in, and the caller must not destroy
            // it.
            MeshSetDestroy(geometry->meshSet);
            geometry->meshSet = meshSet;
        }
        return geometry;
    }

    // Uses up the caller's reference to the Geometry. The pointer remains usable while the Atomic
    // lives, and a test that wants two Atomics on one Geometry passes GeometryAddRef(geometry) for
    // one of them.
    Atomic *AtomicWith(Geometry *geometry)
    {
        Atomic *atomic = AtomicCreate();
        AtomicSetGeometry(atomic, geometry, 0);
        GeometryDestroy(geometry);   // the Atomic holds it
        return atomic;
    }
};

// A MeshSet of the given Meshes (indices, or counts when unindexed), each on `material`.
MeshSet *MeshSetOf(uint32_t flags, const std::vector<std::vector<uint32_t>> &meshes,
                   Material *material)
{
    // The total over all Meshes goes into the MeshSet record even when no index is stored, so an
    // unindexed set of 3 and 6 still records 9.
    size_t indices = 0;
    for (const auto &mesh : meshes) {
        indices += mesh.size();
    }
    const bool unindexed = (flags & MeshUnindexed) != 0;
    const size_t stored = unindexed ? 0 : indices;
    // One block holds the MeshSet, then its Mesh records, then the indices of all Meshes end to
    // end. Two indexed Meshes of 3 and 6 thus need nine words after the two records. Zeroed memory
    // matters, because the loop below leaves `indices` untouched for unindexed and empty Meshes,
    // and it must then be null.
    MeshSet *meshSet = static_cast<MeshSet *>(EngineAllocZeroed(
        1, sizeof(MeshSet) + meshes.size() * sizeof(Mesh) + stored * sizeof(uint32_t)));
    *meshSet = MeshSet{flags, uint16_t(meshes.size()), 0, MeshTakeSerial(),
                       uint32_t(indices), 0};
    Mesh *records = MeshSetGetMeshes(meshSet);
    // The index area begins right behind the last record, which is where the size computed above
    // left room for it.
    uint32_t *area = reinterpret_cast<uint32_t *>(records + meshes.size());
    for (size_t m = 0; m < meshes.size(); ++m) {
        records[m].material = material;
        // For an unindexed set only the length of each list counts; its values are dropped.
        // Range(0, 6) then just means six vertices.
        records[m].indexCount = uint32_t(meshes[m].size());
        if (!unindexed && !meshes[m].empty()) {
            records[m].indices = area;
            std::memcpy(area, meshes[m].data(), meshes[m].size() * sizeof(uint32_t));
            // Moves on by what was copied, so the next Mesh starts where this one ends. An empty
            // Mesh leaves the position where it is.
            area += meshes[m].size();
        }
    }
    return meshSet;
}

// The values from `from` upwards: Range(7, 3) is {7, 8, 9}, and a count of zero gives an empty
// list.
std::vector<uint32_t> Range(uint32_t from, uint32_t count)
{
    std::vector<uint32_t> values;
    for (uint32_t i = 0; i < count; ++i) {
        values.push_back(from + i);
    }
    return values;
}

// ---------------------------------------------------------------------------------------------
// The platform atomic node.

struct RecordCase {
    // Printed by SCOPED_TRACE, so a failure inside the shared loop names the case it belongs to.
    const char *what;
    uint32_t flags;
    std::vector<std::vector<uint32_t>> meshes;
    // Inside RecordCase this name hides the engine's Packet. It is what one packet at the sink
    // should hold, listed in the order the packets are sent.
    struct Packet {
        uint32_t firstVertex, vertexCount;
        std::vector<uint32_t> indices;   // empty: unindexed
        // In the cases below the type is 3 for triangle lists, 4 for strips, 5 for fans and 1 for
        // line lists.
        int32_t type, primitives;
    };
    std::vector<Packet> packets;
};

TEST_F(InstanceTest, PlatformPacketsCarryRebasedMeshesWithTheirPrimitiveCounts)
{
    // An indexed Mesh is sent with its lowest index as first vertex and its span as vertex count:
    // {5, 6, 7, 7, 6, 8} starts at 5, spans 8 - 5 + 1 = 4 and is rebased to {0, 1, 2, 2, 1, 3}.
    // The primitives of n indices are n / 3 for a list, n - 2 for a strip or fan and n / 2 for a
    // line list, never below zero. An unindexed Mesh starts at the sum of the counts before it, so
    // the second one, after three vertices, starts at 3.
    const RecordCase cases[] = {
        {"one Mesh on vertices 10-19",
         0,
         {{10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 10, 11}},
         {{10, 10, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 1}, 3, 4}}},
        {"strip of 6", MeshTriStrip, {{3, 4, 5, 6, 7, 8}}, {{3, 6, Range(0, 6), 4, 4}}},
        {"list of 6", 0, {{5, 6, 7, 7, 6, 8}}, {{5, 4, {0, 1, 2, 2, 1, 3}, 3, 2}}},
        {"fan of 5", MeshTriFan, {{0, 1, 2, 3, 4}}, {{0, 5, Range(0, 5), 5, 3}}},
        {"line list of 4, polyline of 1", MeshLineList, {{2, 3, 3, 4}}, {{2, 3, {0, 1, 1, 2}, 1, 2}}},
        {"a strip of one index makes no negative count",
         MeshTriStrip,
         {{7}},
         {{7, 1, {0}, 4, 0}}},
        {"an empty Mesh sends nothing", 0, {{}, {1, 2, 3}}, {{1, 3, {0, 1, 2}, 3, 1}}},
        {"unindexed: running totals on the unindexed output",
         MeshUnindexed,
         {Range(0, 3), Range(0, 6)},
         {{0, 3, {}, 3, 1}, {3, 6, {}, 3, 2}}},
        {"unindexed strip", MeshUnindexed | MeshTriStrip, {Range(0, 5)}, {{0, 5, {}, 4, 3}}},
    };
    // One pipeline serves all the cases, so nothing of one Geometry may linger in the nodes and
    // show in the next.
    Pipeline *pipeline = PipelineOf(AtomicInstanceGetDescriptor());
    ASSERT_NE(pipeline, nullptr);
    for (const RecordCase &test : cases) {
        SCOPED_TRACE(test.what);
        Seen.clear();
        // Twenty vertices are enough for the highest index any case uses, which is 19.
        Atomic *atomic = AtomicWith(GeometryWith(20, 0, MeshSetOf(test.flags, test.meshes,
                                                                  material)));
        ASSERT_NE(PipelineExecute(pipeline, atomic, 1), nullptr);
        // Stops here when the counts differ, because the loop below uses the same position in both
        // lists.
        ASSERT_EQ(Seen.size(), test.packets.size());
        const InstanceCache *cache = InstanceCacheOf(atomic->geometry->instanceCache);
        for (size_t p = 0; p < Seen.size(); ++p) {
            const SeenPacket &seen = Seen[p];
            const auto &expected = test.packets[p];
            // The vertices reach the sink in place: the cluster points into the cache, moved on by
            // the first vertex, which is what makes the rebased indices right.
            EXPECT_EQ(seen.vertexData, cache->vertices + expected.firstVertex);
            EXPECT_EQ(seen.vertices.size(), expected.vertexCount);
            EXPECT_EQ(seen.indexed, !expected.indices.empty());
            EXPECT_EQ(seen.indices, expected.indices);
            EXPECT_EQ(seen.mesh.primitiveType, expected.type);
            EXPECT_EQ(seen.mesh.primitiveCount, expected.primitives);
            EXPECT_EQ(seen.mesh.vertexCount, int32_t(expected.vertexCount));
            EXPECT_EQ(seen.mesh.material, material);
            EXPECT_EQ(seen.mesh.sourceObject, atomic);
            ASSERT_TRUE(seen.extension);
            // This fixture sets no platform, so there is no fast memory and the element has only
            // the range to offer.
            EXPECT_EQ(seen.element.fastVertices, nullptr);
            EXPECT_EQ(seen.element.firstVertex, expected.firstVertex);
            EXPECT_EQ(seen.element.vertexCount, expected.vertexCount);
            // No Frame: the identity; the platform's camera matrix is the identity too.
            EXPECT_TRUE(seen.mesh.objectToWorld.flags & MatrixIdentity);
            EXPECT_EQ(seen.mesh.objectToCamera.flags, uint32_t(0x20003));
        }
        AtomicDestroy(atomic);
    }
    PipelineDestroy(pipeline);
}

TEST_F(InstanceTest, AMeshSetReachingPastTheVerticesFailsTheRender)
{
    const std::pair<uint32_t, std::vector<std::vector<uint32_t>>> cases[] = {
        {0, {{0, 1, 8}}},                           // index 8 of 8 vertices
        {MeshUnindexed, {Range(0, 6), Range(0, 3)}},   // running total 9 of 8
    };
    // A pipeline that has failed must still be usable: the second case runs on the one that
    // refused the first.
    Pipeline *pipeline = PipelineOf(AtomicInstanceGetDescriptor());
    for (const auto &[flags, meshes] : cases) {
        Seen.clear();
        Atomic *atomic = AtomicWith(GeometryWith(8, GeomPrelit, MeshSetOf(flags, meshes,
                                                                          material)));
        // The check has to come before anything is sent. In the unindexed case the first Mesh,
        // with six vertices, would fit in eight by itself, yet no packet arrives and no cache is
        // left on the Geometry.
        EXPECT_EQ(PipelineExecute(pipeline, atomic, 1), nullptr);
        EXPECT_EQ(ErrorTake().code, ErrorInvalidArgument);
        EXPECT_TRUE(Seen.empty());
        EXPECT_EQ(atomic->geometry->instanceCache, nullptr);
        AtomicDestroy(atomic);
    }
    PipelineDestroy(pipeline);
}

TEST_F(InstanceTest, TheVertexArrayTakesColoursCoordinatesAndTheMorphState)
{
    Pipeline *pipeline = PipelineOf(AtomicInstanceGetDescriptor());
    // Unindexed and prelit: every vertex's colour, not only those an index names.
    Atomic *prelit = AtomicWith(GeometryWith(
        6, GeomPrelit | GeomTextured | GeomNormals, MeshSetOf(MeshUnindexed, {Range(0, 6)}, material)));
    ASSERT_NE(PipelineExecute(pipeline, prelit, 1), nullptr);
    ASSERT_EQ(Seen.size(), 1u);
    // GeometryWith gave vertex v the red value v, alpha 3 and texture coordinates (v, -v), so a
    // vertex copied to the wrong place shows up in its own numbers.
    for (uint32_t v = 0; v < 6; ++v) {
        const InstanceVertex &vertex = Seen[0].vertices[v];
        EXPECT_EQ(vertex.colour.red, v);
        EXPECT_EQ(vertex.colour.alpha, 3);
        EXPECT_EQ(vertex.u, float(v));
        EXPECT_EQ(vertex.v, -float(v));
        EXPECT_EQ(vertex.normal.z, 1.0f);
    }

    // Not prelit, no normals: opaque black, zero normals; morph 0 -> 1 at 0.5: midpoints.
    Seen.clear();
    // With no flags the Geometry has neither colours nor normals to copy, so the cache has to fill
    // in values of its own.
    Geometry *geometry = GeometryWith(3, 0);
    ASSERT_EQ(GeometryAddMorphKey(geometry), 1);
    MorphKey *second = GeometryGetMorphKey(geometry, 1);
    for (int32_t v = 0; v < 3; ++v) {
        second->vertices[v] = Vector{10.0f + v, 20.0f, -4.0f};
    }
    Atomic *morphing = AtomicWith(geometry);
    morphing->interpolator.startKey = 0;
    morphing->interpolator.endKey = 1;
    // The blend is the position times the reciprocal of the time, here 0.5 * 1 = 0.5, which lies
    // half-way between the two keys.
    morphing->interpolator.position = 0.5f;
    morphing->interpolator.reciprocalTime = 1.0f;
    ASSERT_NE(PipelineExecute(pipeline, morphing, 1), nullptr);
    ASSERT_EQ(Seen.size(), 1u);
    for (int32_t v = 0; v < 3; ++v) {
        const InstanceVertex &vertex = Seen[0].vertices[v];
        EXPECT_EQ(vertex.colour.red, 0);
        EXPECT_EQ(vertex.colour.alpha, 255);
        EXPECT_EQ(vertex.normal.z, 0.0f);
        // Vertex 1, for example, goes from (1, 2, 3) to (11, 20, -4), so its midpoint is (6, 11,
        // -0.5).
        EXPECT_FLOAT_EQ(vertex.position.x, (v + 10.0f + v) / 2);
        EXPECT_FLOAT_EQ(vertex.position.y, (2.0f * v + 20.0f) / 2);
        EXPECT_FLOAT_EQ(vertex.position.z, (3.0f * v - 4.0f) / 2);
    }
    // A key the Geometry does not have: MorphKey 0.
    Seen.clear();
    morphing->interpolator.endKey = 7;
    // endKey is written straight into the interpolator, so the flag that calls for new vertices is
    // raised by hand. Without it the cached midpoints could be drawn again.
    morphing->interpolator.flags |= MorphReinstanceVertices;
    ASSERT_NE(PipelineExecute(pipeline, morphing, 1), nullptr);
    // With key 0 at both ends the blend gives back key 0 itself, where vertex 2 has x = 2; the
    // earlier midpoint was 7.
    EXPECT_EQ(Seen[0].vertices[2].position.x, 2.0f);
    AtomicDestroy(prelit);
    AtomicDestroy(morphing);
    PipelineDestroy(pipeline);
}

TEST_F(InstanceTest, RenderStateTakesTheMaterialsTextureAndTranslucency)
{
    Texture *texture = TextureCreate(nullptr);
    texture->addressingU = 2;
    texture->addressingV = 3;
    texture->filterMode = 4;
    MaterialSetTexture(material, texture);
    Pipeline *platform = PipelineOf(AtomicInstanceGetDescriptor());
    Pipeline *generic = PipelineOf(GenericAtomicInstanceGetDescriptor());
    PipelineGlobals *globals = PipelineGetGlobals();
    // A copy, so the comparisons below rest on the defaults as they were before any case ran.
    const RenderState defaults = globals->defaultRenderState;
    // The platform node takes the texture when the Geometry has either set of coordinates, the
    // generic node only with the first set. An alpha below 255 in the material asks for vertex
    // alpha in both.
    struct {
        uint8_t flags;
        uint8_t alpha;
        bool platformTextured, genericTextured, vertexAlpha;
    } cases[] = {
        {GeomTextured, 255, true, true, false},
        {GeomTextured2, 128, true, false, true},
        {0, 255, false, false, false},
    };
    for (const auto &test : cases) {
        // The material is shared by all cases, so its alpha is set before each Atomic is drawn.
        material->colour.alpha = test.alpha;
        Atomic *atomic = AtomicWith(GeometryWith(3, test.flags));
        for (Pipeline *pipeline : {platform, generic}) {
            Seen.clear();
            ASSERT_NE(PipelineExecute(pipeline, atomic, 1), nullptr);
            ASSERT_EQ(Seen.size(), 1u);
            const RenderState &render = Seen[0].render;
            const bool textured = pipeline == platform ? test.platformTextured
                                                       : test.genericTextured;
            EXPECT_EQ(render.textureRaster, textured ? texture->raster : nullptr);
            if (textured) {
                EXPECT_EQ(render.addressU, 2);
                EXPECT_EQ(render.addressV, 3);
                EXPECT_EQ(render.filter, 4);
            }
            // The generic node also keeps the flag when the default render state already has it,
            // so the expected value depends on the defaults and not only on the material.
            EXPECT_EQ((render.flags & RenderFlagVertexAlpha) != 0,
                      test.vertexAlpha || (pipeline == generic &&
                                           (defaults.flags & RenderFlagVertexAlpha)));
            EXPECT_EQ(render.shadeMode, defaults.shadeMode);
        }
        AtomicDestroy(atomic);
    }
    PipelineDestroy(platform);
    PipelineDestroy(generic);
    TextureDestroy(texture);
}

// ---------------------------------------------------------------------------------------------
// Caches.

TEST_F(InstanceTest, PositionEditsRefreshInPlaceAndTriangleEditsRebuild)
{
    Pipeline *pipeline = PipelineOf(AtomicInstanceGetDescriptor());
    // The four triangles use only vertices 0 to 9 of the forty. Work done for all forty can thus
    // be told from work done only for the vertices in use.
    Geometry *geometry = GeometryOfTriangles(
        40, {{0, 1, 2}, {2, 1, 3}, {4, 5, 6}, {7, 8, 9}}, material,
        GeomPrelit | GeomTextured | GeomNormals);
    for (int32_t v = 0; v < 40; ++v) {
        geometry->prelitColours[v] = RGBA{uint8_t(v), uint8_t(2 * v), 7, 255};
        geometry->texCoords1[v] = TexCoord{0.1f * v, 0.2f * v};
    }
    Atomic *atomic = AtomicWith(geometry);
    ASSERT_NE(PipelineExecute(pipeline, atomic, 1), nullptr);
    // Nothing changes between the two runs, so the second must find the cache current and draw
    // from it without building or copying.
    ASSERT_NE(PipelineExecute(pipeline, atomic, 1), nullptr);
    EXPECT_EQ(InstanceGetCounters().fullBuilds, 1u);
    EXPECT_EQ(InstanceGetCounters().refreshes, 0u);   // the build consumed the lock flags
    ResourceEntry *entry = geometry->instanceCache;
    const InstanceCache *cache = InstanceCacheOf(entry);
    // Copied because a refresh writes into the same vertices; a pointer would show the new values
    // on both sides of the comparison.
    std::vector<InstanceVertex> before(cache->vertices, cache->vertices + 40);
    std::vector<uint32_t> indices(cache->meshes[0].indices,
                                  cache->meshes[0].indices + cache->meshes[0].indexCount);

    InstanceClearCounters();
    // The flags given here stay in the Geometry after the unlock and tell the next render what to
    // refresh. That render clears them, as the check of lockFlags further down shows.
    GeometryLock(geometry, LockVertices | LockNormals);
    MorphKey *key = GeometryGetMorphKey(geometry, 0);
    for (int32_t v = 0; v < 40; ++v) {
        key->vertices[v] = Vector{-1.0f * v, 5.0f, 6.0f};
        key->normals[v] = Vector{1.0f, 0.0f, 0.0f};
    }
    GeometryUnlock(geometry);
    Seen.clear();
    ASSERT_NE(PipelineExecute(pipeline, atomic, 1), nullptr);
    // The same entry means that the refresh kept its memory, so `cache` taken before the edit
    // still points at live vertices in the checks below.
    EXPECT_EQ(geometry->instanceCache, entry);
    EXPECT_EQ(InstanceGetCounters().fullBuilds, 0u);
    EXPECT_EQ(InstanceGetCounters().refreshes, 1u);
    // Every one of the forty vertices is rewritten, 24 bytes each: a position and a normal of
    // three floats apiece. Colours and texture coordinates are not copied again.
    EXPECT_EQ(InstanceGetCounters().bytesCopied, 40u * 24);
    for (int32_t v = 0; v < 40; ++v) {
        EXPECT_EQ(cache->vertices[v].position.x, -1.0f * v);
        EXPECT_EQ(cache->vertices[v].normal.x, 1.0f);
        // Compares each vertex from its colour to its end. This relies on position and normal
        // coming before the colour in InstanceVertex; a member moved across that line would change
        // what is compared.
        EXPECT_EQ(std::memcmp(&cache->vertices[v].colour, &before[v].colour,
                              sizeof(InstanceVertex) - offsetof(InstanceVertex, colour)),
                  0);
    }
    EXPECT_EQ(std::memcmp(cache->meshes[0].indices, indices.data(),
                          indices.size() * sizeof(uint32_t)),
              0);
    EXPECT_EQ(geometry->lockFlags, 0);

    // Triangles relocked: a new MeshSet serial and a full build.
    const uint32_t serial = cache->serial;
    InstanceClearCounters();
    // Locking the triangles is enough, even with none of them changed: the unlock gives the
    // Geometry a MeshSet with another serial.
    GeometryLock(geometry, LockTriangles);
    GeometryUnlock(geometry);
    ASSERT_NE(PipelineExecute(pipeline, atomic, 1), nullptr);
    EXPECT_EQ(InstanceGetCounters().fullBuilds, 1u);
    // The cache is fetched anew from the Geometry, since a full build may have put another entry
    // in place of the one `cache` points into.
    EXPECT_NE(InstanceCacheOf(geometry->instanceCache)->serial, serial);
    EXPECT_EQ(InstanceCacheOf(geometry->instanceCache)->serial, geometry->meshSet->serial);
    AtomicDestroy(atomic);
    PipelineDestroy(pipeline);
}

TEST_F(InstanceTest, EveryAtomicOfAMorphingGeometrySeesAnEdit)
{
    Pipeline *pipeline = PipelineOf(AtomicInstanceGetDescriptor());
    // A Geometry with more than one MorphKey cannot share one set of vertices, as each Atomic may
    // stand at another point of the morph. The cache then hangs on the Atomic and the Geometry's
    // own stays null.
    Geometry *geometry = GeometryWith(3, 0);
    ASSERT_EQ(GeometryAddMorphKey(geometry), 1);
    // Key 1 starts out equal to key 0, so the 42 written later can only come from the edit.
    std::memcpy(GeometryGetMorphKey(geometry, 1)->vertices,
                GeometryGetMorphKey(geometry, 0)->vertices, 3 * sizeof(Vector));
    // Each AtomicWith gives up one reference, hence the extra one for the first Atomic.
    Atomic *first = AtomicWith(GeometryAddRef(geometry));
    Atomic *second = AtomicWith(geometry);
    for (Atomic *atomic : {first, second}) {
        atomic->interpolator.startKey = atomic->interpolator.endKey = 1;
        ASSERT_NE(PipelineExecute(pipeline, atomic, 1), nullptr);
        EXPECT_NE(atomic->instanceCache, nullptr);   // each keeps its own
    }
    EXPECT_EQ(geometry->instanceCache, nullptr);
    // The edit is noted once, on the shared Geometry, while two caches have to follow it.
    // Refreshing the first Atomic must not use the edit up before the second has been drawn.
    GeometryLock(geometry, LockVertices);
    GeometryGetMorphKey(geometry, 1)->vertices[0] = Vector{42.0f, 0.0f, 0.0f};
    GeometryUnlock(geometry);
    for (Atomic *atomic : {first, second}) {
        Seen.clear();
        ASSERT_NE(PipelineExecute(pipeline, atomic, 1), nullptr);
        ASSERT_EQ(Seen.size(), 1u);
        EXPECT_EQ(Seen[0].vertices[0].position.x, 42.0f);
    }
    AtomicDestroy(first);
    AtomicDestroy(second);
    PipelineDestroy(pipeline);
}

TEST_F(InstanceTest, SerialsDoNotWrapAt65536AndSkipZero)
{
    Pipeline *pipeline = PipelineOf(AtomicInstanceGetDescriptor());
    MeshGlobals *meshes = MeshModuleGlobals();
    // The counter holds the next serial to hand out, so the MeshSet made on the next line gets
    // 0xFFFF.
    meshes->serial = 0xFFFF;
    Geometry *small = GeometryWith(3, 0);   // serial 0xFFFF
    Atomic *atomic = AtomicWith(small);
    ASSERT_NE(PipelineExecute(pipeline, atomic, 1), nullptr);
    EXPECT_EQ(small->meshSet->serial, 0xFFFFu);
    // The next MeshSet, once serial 0 of a 16-bit counter, is another one: no false match.
    GeometryLock(small, LockTriangles);
    GeometryUnlock(small);
    // Cut to 16 bits this serial would be 0, so the check holds only while the full 32 bits are
    // kept.
    EXPECT_EQ(small->meshSet->serial, 0x10000u);
    InstanceClearCounters();
    ASSERT_NE(PipelineExecute(pipeline, atomic, 1), nullptr);
    // The cache was built for serial 0xFFFF and the MeshSet now has 0x10000. That difference alone
    // forces the build, as the vertices are unchanged.
    EXPECT_EQ(InstanceGetCounters().fullBuilds, 1u);
    meshes->serial = UINT32_MAX;
    EXPECT_EQ(MeshTakeSerial(), UINT32_MAX);
    // After the largest value the counter passes over 0 and goes on with 1.
    EXPECT_EQ(MeshTakeSerial(), 1u);
    AtomicDestroy(atomic);
    PipelineDestroy(pipeline);
}

TEST_F(InstanceTest, AFramedAtomicCarriesItsWorldMatrix)
{
    Pipeline *pipeline = PipelineOf(AtomicInstanceGetDescriptor());
    Atomic *atomic = AtomicWith(GeometryWith(3, 0));
    Frame *frame = FrameCreate();
    const Vector move = {1.0f, 2.0f, 3.0f};
    // CombineReplace sets the matrix to the translation alone, so the position in the world matrix
    // is exactly the vector given.
    FrameTranslate(frame, &move, CombineReplace);
    AtomicSetFrame(atomic, frame);
    ASSERT_NE(PipelineExecute(pipeline, atomic, 1), nullptr);
    ASSERT_EQ(Seen.size(), 1u);
    EXPECT_EQ(Seen[0].mesh.objectToWorld.pos.x, 1.0f);
    EXPECT_EQ(Seen[0].mesh.objectToWorld.pos.z, 3.0f);
    AtomicDestroy(atomic);
    FrameDestroy(frame);
    PipelineDestroy(pipeline);
}

// ---------------------------------------------------------------------------------------------
// The generic family.

TEST_F(InstanceTest, GenericNodesSendTriangleListsFromStrips)
{
    // Each strip index with two more behind it makes a triangle, and odd ones have their first two
    // corners swapped to keep the facing. The strip {4, 5, 6, 6, 7, 8} is rebased to {0, 1, 2, 2,
    // 3, 4}. Triangles 1 and 2 repeat a corner and are dropped, and triangle 3, (2, 3, 4), becomes
    // (3, 2, 4). The dropped ones still count towards odd and even.
    struct {
        const char *what;
        uint32_t flags;
        std::vector<uint32_t> mesh;
        uint32_t firstVertex, vertexCount;
        std::vector<uint32_t> triangles;
    } cases[] = {
        {"indexed strip: odd triangles turned, degenerate ones dropped",
         MeshTriStrip,
         {4, 5, 6, 6, 7, 8},
         4,
         5,
         {0, 1, 2, 3, 2, 4}},
        {"unindexed strip", MeshUnindexed | MeshTriStrip, Range(0, 5), 0, 5,
         {0, 1, 2, 2, 1, 3, 2, 3, 4}},
        {"unindexed list", MeshUnindexed, Range(0, 6), 0, 6, Range(0, 6)},
        {"list", 0, {9, 8, 7}, 7, 3, {2, 1, 0}},
    };
    Pipeline *pipeline = PipelineOf(GenericAtomicInstanceGetDescriptor());
    for (const auto &test : cases) {
        SCOPED_TRACE(test.what);
        Seen.clear();
        Atomic *atomic = AtomicWith(GeometryWith(10, 0, MeshSetOf(test.flags, {test.mesh},
                                                                  material)));
        ASSERT_NE(PipelineExecute(pipeline, atomic, 1), nullptr);
        ASSERT_EQ(Seen.size(), 1u);
        EXPECT_EQ(Seen[0].indices, test.triangles);
        EXPECT_EQ(Seen[0].vertices.size(), test.vertexCount);
        // The x of a vertex is its number in the Geometry, so the first vertex seen tells where
        // the range starts.
        EXPECT_EQ(Seen[0].vertices[0].position.x, float(test.firstVertex));
        EXPECT_EQ(Seen[0].mesh.primitiveType, 3);
        // Taken from the converted list, so the degenerate triangles that were dropped are not
        // counted.
        EXPECT_EQ(Seen[0].mesh.primitiveCount, int32_t(test.triangles.size() / 3));
        EXPECT_FALSE(Seen[0].extension);
        AtomicDestroy(atomic);
    }
    // A strip of nothing but degenerate triangles sends nothing.
    Seen.clear();
    Atomic *atomic = AtomicWith(GeometryWith(10, 0, MeshSetOf(MeshTriStrip, {{1, 1, 2}}, material)));
    // Having nothing to send is a success and not a fault, unlike a MeshSet that reaches past the
    // vertices.
    ASSERT_NE(PipelineExecute(pipeline, atomic, 1), nullptr);
    EXPECT_TRUE(Seen.empty());
    AtomicDestroy(atomic);
    PipelineDestroy(pipeline);
}

// A World whose one sector holds the vertices and the Meshes given.
WorldSector *FillSector(World *world, const std::vector<Vector> &positions, MeshSet *meshSet)
{
    // The World has a single sector, so its root is that sector and the cast is valid. A World
    // with a split at its root would not allow it.
    WorldSector *sector = reinterpret_cast<WorldSector *>(world->rootSector);
    sector->vertexCount = uint16_t(positions.size());
    sector->vertices = static_cast<Vector *>(EngineAlloc(positions.size() * sizeof(Vector)));
    std::memcpy(sector->vertices, positions.data(), positions.size() * sizeof(Vector));
    sector->normals = static_cast<uint32_t *>(EngineAlloc(positions.size() * sizeof(uint32_t)));
    for (size_t v = 0; v < positions.size(); ++v) {
        // Packed normals are signed bytes in units of 1/128: 64 becomes 0.5 and -128 becomes -1,
        // the values the sector test expects.
        const int8_t packed[4] = {64, -128, 0, 0};
        std::memcpy(&sector->normals[v], packed, sizeof(packed));
    }
    // The sector's earlier MeshSet is destroyed before the new one takes its place, and the sector
    // holds the new one from then on.
    MeshSetDestroy(sector->meshSet);
    sector->meshSet = meshSet;
    return sector;
}

TEST_F(InstanceTest, SectorsInstanceWithPlanesAndNothingWithoutVertices)
{
    const BBox box = BoxOf(100.0f);
    World *world = WorldCreate(&box);
    // Asks for normals in the instanced vertices; the packed ones from FillSector are checked
    // further down.
    world->object.flags = GeomNormals;
    CurrentGlobals->currentWorld = world;
    Pipeline *generic = PipelineOf(GenericWorldSectorInstanceGetDescriptor());
    Pipeline *platform = PipelineOf(WorldSectorInstanceGetDescriptor());
    WorldSector *sector = reinterpret_cast<WorldSector *>(world->rootSector);
    for (Pipeline *pipeline : {generic, platform}) {
        // A sector without vertices is still a successful run, only one that sends no packet.
        ASSERT_NE(PipelineExecute(pipeline, sector, 1), nullptr);   // no vertices: nothing
    }
    EXPECT_TRUE(Seen.empty());

    // Triangles in z = 2 (normal -z: (V0 - V1) x (V2 - V1)), one degenerate.
    FillSector(world, {{0, 0, 2}, {1, 0, 2}, {0, 1, 2}, {2, 2, 2}},
               MeshSetOf(0, {{0, 1, 2, 1, 1, 3}}, nullptr));
    ASSERT_NE(PipelineExecute(generic, sector, 1), nullptr);
    ASSERT_EQ(Seen.size(), 1u);
    const std::vector<uint32_t> planes = Seen[0].planes;
    // Two words for each of the two triangles: the degenerate one keeps its place, so that planes
    // and triangles still match by position.
    ASSERT_EQ(planes.size(), 4u);
    EXPECT_EQ(planes[0], 255u << 16 | 1u << 31);   // (0, 0, -255)
    float distance;
    // The distance is stored as the bits of a float among integer words, so it is copied out by
    // its bytes and not converted.
    std::memcpy(&distance, &planes[1], sizeof(distance));
    EXPECT_NEAR(distance, 510.0f, 0.5f);           // -(n . V0) = 255 * 2
    // The triangle (1, 1, 3) has no normal to compute. It gets a zero normal and the distance 1,
    // which gives the same result for any point.
    EXPECT_EQ(planes[2], 0u);
    std::memcpy(&distance, &planes[3], sizeof(distance));
    EXPECT_EQ(distance, 1.0f);
    EXPECT_EQ(Seen[0].vertices[0].normal.x, 0.5f);
    EXPECT_EQ(Seen[0].vertices[0].normal.y, -1.0f);
    EXPECT_EQ(Seen[0].mesh.sourceObject, sector);
    EXPECT_TRUE(Seen[0].mesh.objectToWorld.flags & MatrixIdentity);

    // The platform node rebuilds (the cache was the other family's) and keeps its serial.
    Seen.clear();
    InstanceClearCounters();
    ASSERT_NE(PipelineExecute(platform, sector, 1), nullptr);
    ASSERT_NE(PipelineExecute(platform, sector, 1), nullptr);
    // Two runs and one build: the first replaces the cache left by the generic node, the second
    // finds its own and reuses it.
    EXPECT_EQ(InstanceGetCounters().fullBuilds, 1u);
    ASSERT_EQ(Seen.size(), 2u);
    // The platform node passes the list on as it stands, degenerate triangle included, and works
    // out no planes.
    EXPECT_EQ(Seen[0].indices, (std::vector<uint32_t>{0, 1, 2, 1, 1, 3}));
    EXPECT_TRUE(Seen[0].planes.empty());
    // Cleared before WorldDestroy, so the globals do not keep a pointer to a World that is gone.
    CurrentGlobals->currentWorld = nullptr;
    PipelineDestroy(generic);
    PipelineDestroy(platform);
    WorldDestroy(world);
}

// ---------------------------------------------------------------------------------------------
// The default pipelines.

using DefaultPipelinesTest = WorldEngineTest;

// Every allocation of the start refused in turn: each failed start leaves nothing behind, and
// the one that succeeds has the generic pipelines current.
TEST_F(DefaultPipelinesTest, AFailedBuildFailsTheStartAndLeavesNothing)
{
    ASSERT_TRUE(EngineStop());
    // Taken with the engine stopped, so it is the level every failed start has to come back to.
    const int64_t live = CountingMemory.live;
    int failures = 0;
    // Refuses the first allocation of a start, then the second, and so on. Once n is larger than
    // the number a start makes, none is refused, the start succeeds and the loop ends.
    for (int64_t n = 1;; ++n) {
        // Keeps the test from running for ever should a start fail whatever n is.
        ASSERT_LT(n, 5000);
        RefuseAllocation(n);
        if (EngineStart()) {
            break;
        }
        ++failures;
        ErrorTake();
        ASSERT_EQ(CountingMemory.live, live) << "refused allocation " << n;
    }
    // The start that succeeded never reached allocation n, so the refusal is still waiting and
    // would hit a later, unrelated allocation.
    CountingMemory.refuseAt = 0;
    // Shows that the loop met real refusals; a start that succeeded at once would have tested
    // nothing.
    EXPECT_GT(failures, 10);
    Pipeline **slots = PipelineGetGlobals()->defaultPipelines;
    // Without a platform the current pipelines are the generic ones themselves, the same pointers
    // and not copies, and the platform slots stay empty.
    EXPECT_EQ(slots[DefaultPipelineAtomic], slots[DefaultPipelineGenericAtomic]);
    EXPECT_EQ(slots[DefaultPipelineSector], slots[DefaultPipelineGenericSector]);
    EXPECT_EQ(slots[DefaultPipelineMaterial], slots[DefaultPipelineGenericMaterial]);
    EXPECT_NE(slots[DefaultPipelineGenericMaterial], nullptr);
    EXPECT_EQ(slots[DefaultPipelinePlatformAtomic], nullptr);
    // The generic material pipeline runs the software chain up to the clipper and the submit.
    EXPECT_NE(PipelineFindNodeByName(slots[DefaultPipelineGenericMaterial], "ClipTriangle.csl",
                                     nullptr),
              nullptr);
}

// ---------------------------------------------------------------------------------------------
// The default pipelines with a platform that has fast vertex memory.

class PlatformInstanceTest : public InstanceTest {
protected:
    // Kept apart from `nodes`, which the sink is added to only after the base class has finished
    // its SetUp.
    TestNodes probes;

    bool ProvideModules() override
    {
        // The order matters: the probe is complete before the platform record that leads to it is
        // set, and the record is set before the default pipelines are built, since they take their
        // submit node from it.
        ProbeSubmit = probes.Add("ProbeSubmit", SinkUses(), {});
        ProbeSubmit->behaviour.work = SinkWork;
        FastMemoryOn = true;
        PipelineSetPlatform(&TestPlatform);
        return InstanceTest::ProvideModules();
    }

    void TearDown() override
    {
        // The platform must still be there while the base class takes the engine down, as caches
        // freed then give their fast blocks back through it. Only afterwards can the list be
        // checked for blocks left behind.
        InstanceTest::TearDown();
        PipelineSetPlatform(nullptr);
        FastMemoryOn = false;
        EXPECT_TRUE(FastBlocks.empty()) << "fast memory left behind";
    }
};

TEST_F(PlatformInstanceTest, PlatformPipelinesAreCurrentAndDrawFromTheFastCopy)
{
    PipelineGlobals *globals = PipelineGetGlobals();
    Pipeline **slots = globals->defaultPipelines;
    for (int32_t slot = 0; slot < DefaultPipelineCount; ++slot) {
        EXPECT_NE(slots[slot], nullptr) << slot;
    }
    EXPECT_EQ(slots[DefaultPipelineAtomic], slots[DefaultPipelinePlatformAtomic]);
    EXPECT_EQ(slots[DefaultPipelineSector], slots[DefaultPipelinePlatformSector]);
    EXPECT_EQ(GetDefaultMaterialPipeline(), slots[DefaultPipelinePlatformMaterial]);
    // The call returns the pipeline that is current afterwards. Null chooses the default again,
    // which is the platform's when there is one, so the slots are back as they were for the draws
    // below.
    EXPECT_EQ(SetDefaultMaterialPipeline(slots[DefaultPipelineGenericMaterial]),
              slots[DefaultPipelineGenericMaterial]);
    EXPECT_EQ(SetDefaultMaterialPipeline(nullptr), slots[DefaultPipelinePlatformMaterial]);

    // Through the scatter to the probe: indexed and unindexed, the second set after the copy.
    for (uint32_t flags : {0u, uint32_t(MeshUnindexed)}) {
        SCOPED_TRACE(flags);
        Seen.clear();
        // The indexed Meshes start at vertices 3 and 6. The unindexed ones have only their counts,
        // 3 and 6, and so start at 0 and 3.
        Atomic *atomic = AtomicWith(GeometryWith(
            12, GeomTextured2, MeshSetOf(flags, {{3, 4, 5}, {6, 7, 8, 9, 10, 11}}, material)));
        ASSERT_EQ(AtomicDefaultRender(atomic), atomic);
        ASSERT_EQ(Seen.size(), 2u);
        const InstanceCache *cache = InstanceCacheOf(atomic->geometry->instanceCache);
        ASSERT_NE(cache->fastVertices, nullptr);
        const char *fast = static_cast<const char *>(cache->fastVertices);
        EXPECT_EQ(std::memcmp(fast, cache->vertices, 12 * sizeof(InstanceVertex)), 0);
        // The fast copy is one block: all twelve vertices first, then the second set of texture
        // coordinates, one for each vertex.
        const TexCoord *set = reinterpret_cast<const TexCoord *>(fast + 12 * sizeof(InstanceVertex));
        // GeometryWith gives the second set u = 0.5 * v, so vertex 6 has 3; the first set would
        // show 6 here.
        EXPECT_EQ(set[6].u, 3.0f);
        for (const SeenPacket &seen : Seen) {
            EXPECT_EQ(seen.indexed, flags == 0);
            // Both addresses move on by the packet's first vertex, each in its own unit. For the
            // indexed Mesh that starts at 6 they are the seventh vertex and the seventh pair of
            // coordinates.
            EXPECT_EQ(seen.element.fastVertices,
                      fast + seen.element.firstVertex * sizeof(InstanceVertex));
            EXPECT_EQ(seen.uvData, set + seen.element.firstVertex);
            EXPECT_EQ(seen.uvCount, seen.element.vertexCount);
        }
        // A refresh rewrites the copy.
        GeometryLock(atomic->geometry, LockVertices);
        GeometryGetMorphKey(atomic->geometry, 0)->vertices[5].x = 99.0f;
        GeometryUnlock(atomic->geometry);
        ASSERT_EQ(AtomicDefaultRender(atomic), atomic);
        // Read through the address taken before the edit, so this also shows that the refresh
        // wrote into the same fast block and did not allocate another.
        EXPECT_EQ(reinterpret_cast<const InstanceVertex *>(fast)[5].position.x, 99.0f);
        AtomicDestroy(atomic);
        EXPECT_TRUE(FastBlocks.empty());   // freed with the cache
    }

    // Without fast memory the copy is absent and no error.
    FastMemoryOn = false;
    Seen.clear();
    Atomic *atomic = AtomicWith(GeometryWith(3, 0));
    ASSERT_EQ(AtomicDefaultRender(atomic), atomic);
    ASSERT_EQ(Seen.size(), 1u);
    EXPECT_EQ(Seen[0].element.fastVertices, nullptr);
    AtomicDestroy(atomic);
}

}   // namespace

// The lighting nodes on a started engine (null driver, world plugin attached), in real
// pipelines: a feeder node hands over caller arrays, the nodes run, a sink copies what reaches
// it. Covered: the per-vertex figures of PreLight, Light and PostLight in one table (every
// Light type, object space through a matrix, the strict edges, clamping, the Material colour,
// meshes outside a clip plane); the three in the generic material chain behind Transform and
// CullTriangle, up to what SubmitTriangle draws; the step list; the enumerate nodes over real
// Worlds with a hand-split partition and the 32-bit light tag; the material scatter to the
// Material's pipeline, to the default one, and its refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/camera.h"
#include "engine/core/frame.h"
#include "engine/core/globals.h"
#include "engine/core/im2d.h"
#include "engine/core/matrix.h"
#include "engine/core/rasterrecord.h"
#include "engine/pipe/pipemodule.h"
#include "engine/pipe/pipenodes.h"
#include "engine/pipe/stdclusters.h"
#include "engine/world/light.h"
#include "engine/world/nodes/lightnodes.h"
#include "engine/world/tests/world_fixture.h"
#include "engine/world/world.h"

namespace {

// ---------------------------------------------------------------------------------------------
// What the feeders hand over and what the sinks saw.

// The per-vertex feeder's clusters, in its descriptor's order.
enum VertexFeederCluster : uint32_t {
    FeedMeshState = 0,
    FeedObjectVertices = 1,
    FeedCameraVertices = 2,
    FeedScreenVertices = 3,
    FeedLights = 4,
    // This cluster gets data only when a feed sets withSteps; otherwise the nodes downstream find
    // it without any.
    FeedSteps = 5,
};

// One run's input, passed as the data pointer of PipelineExecute. The feeder attaches these arrays
// by address, so the feed must stay alive and its vectors must not be resized until the execution
// returns.
struct VertexFeed {
    MeshState mesh = {};
    std::vector<InstanceVertex> objects;
    std::vector<CamVertex> camera;
    std::vector<Im2DVertex> screen;
    std::vector<Light *> lights;
    std::vector<uint8_t> steps;
    bool withSteps = false;
    // Camera and screen vertices written where they lie, so that the sanitizers see a node
    // that writes past them (a heap copy would hide it inside the pipeline heap's blocks).
    bool inPlace = false;
};

// What VertexSink copied out of its packet. The visit count tells a sink that never ran from one
// that got empty clusters.
struct VertexSeen {
    int visits = 0;
    std::vector<CamVertex> camera;
    std::vector<Im2DVertex> screen;
};

// Shared by the sink's work function and the tests. It keeps its value between executions, so a
// test that runs one pipeline several times resets it before each run.
VertexSeen SeenVertices;

// Attaches a caller's array to one cluster of the packet. The ASSERT macros return from this
// helper alone: the calling feeder carries on with its next cluster, and the test sees the failure
// afterwards.
void SetExternal(Packet *packet, uint32_t index, void *data, uint32_t stride, uint32_t count,
                 bool writable = false)
{
    Cluster *cluster = ClusterLockWrite(packet, index);
    ASSERT_NE(cluster, nullptr);
    // Empty vectors come through here too, with a count of 0 and a data pointer that may be null,
    // for example in the cases without Lights. The call must return non-null for them as well.
    ASSERT_NE(ClusterSetExternalData(cluster, data, stride, count), nullptr);
    if (writable) {
        // Or-ed in so that the flags the cluster already has stay. With it the nodes write
        // straight into the caller's array, which the step list test reads back after the run.
        cluster->flags |= ClusterExternalWritable;
    }
}

// The cast is unchecked, so a pipeline that starts with this feeder must be executed with a
// VertexFeed as its data.
void VertexFeederWork(NodeInstance *, Packet *packet, const ExecutionParams *params)
{
    VertexFeed *feed = static_cast<VertexFeed *>(params->data);
    SetExternal(packet, FeedMeshState, &feed->mesh, sizeof(MeshState), 1);
    SetExternal(packet, FeedObjectVertices, feed->objects.data(), sizeof(InstanceVertex),
                uint32_t(feed->objects.size()));
    SetExternal(packet, FeedCameraVertices, feed->camera.data(), sizeof(CamVertex),
                uint32_t(feed->camera.size()), feed->inPlace);
    SetExternal(packet, FeedScreenVertices, feed->screen.data(), sizeof(Im2DVertex),
                uint32_t(feed->screen.size()), feed->inPlace);
    SetExternal(packet, FeedLights, feed->lights.data(), sizeof(Light *),
                uint32_t(feed->lights.size()));
    // Having no step list and having an empty one are different inputs. Without a list the nodes
    // take the vertices in order from 0, so the cluster is left untouched instead of being given
    // zero elements.
    if (feed->withSteps) {
        SetExternal(packet, FeedSteps, feed->steps.data(), 1, uint32_t(feed->steps.size()));
    }
}

// Copies the used elements out, so that the result outlives the packet. A cluster without data
// gives an empty vector.
template <typename T>
std::vector<T> Elements(const Cluster *cluster)
{
    if (!ClusterHasData(cluster)) {
        return {};
    }
    const T *first = ClusterElements<T>(cluster);
    return std::vector<T>(first, first + cluster->used);
}

// Sink clusters: camera vertices, screen vertices.
void VertexSinkWork(NodeInstance *, Packet *packet, const ExecutionParams *)
{
    ++SeenVertices.visits;
    SeenVertices.camera = Elements<CamVertex>(ClusterLockRead(packet, 0));
    SeenVertices.screen = Elements<Im2DVertex>(ClusterLockRead(packet, 1));
}

// What a sink of "Lights.csl" saw.
struct LightsSeen {
    int visits = 0;
    // Kept apart from the list itself, because an enumerate node that lists nothing must still
    // hand over a cluster: the tests expect present to be true while lights is empty.
    bool present = false;
    uint32_t allocated = 0;
    std::vector<Light *> lights;
};

LightsSeen SeenLights;

void LightsSinkWork(NodeInstance *, Packet *packet, const ExecutionParams *)
{
    ++SeenLights.visits;
    const Cluster *cluster = ClusterLockRead(packet, 0);
    SeenLights.present = cluster && cluster->reference;
    // The capacity in elements, which shows the list growing in steps: 8 at first, 16 once a ninth
    // Light comes in.
    SeenLights.allocated = cluster ? cluster->allocated : 0;
    SeenLights.lights = Elements<Light *>(cluster);
}

// ---------------------------------------------------------------------------------------------
// The scatter's source: one packet per Mesh, as instancing sends them.

enum MeshFeederCluster : uint32_t {
    // These values index MeshFeederClusters below, so the enum and that array must change
    // together.
    MeshFeedState = 0,
    MeshFeedObjectVertices = 1,
    MeshFeedLights = 2,
};

// Input and record of one scatter run. The packets point into these vectors, so the feed has to
// outlive the execution.
struct ScatterFeed {
    std::vector<MeshState> meshes;
    // Three blank vertices shared by the packets of all the Meshes. Their contents are not looked
    // at; the tests compare the address that reaches the material pipeline.
    std::vector<InstanceVertex> vertices = std::vector<InstanceVertex>(3);
    std::vector<Light *> lights;
    std::vector<Pipeline *> currentAfter;   // the current pipeline after each Mesh's dispatch
};

// A whole node body and not a work function, because it sends several packets in one run: create,
// fill, dispatch, once per Mesh. It returns 1 whatever the dispatches did, so a failed execution
// in the scatter tests does not come from this node's result.
int32_t MeshFeederBody(NodeInstance *node, const ExecutionParams *params)
{
    ScatterFeed *feed = static_cast<ScatterFeed *>(params->data);
    // By reference, since the cluster gets the address of the Mesh itself; a loop copy would be
    // gone after its pass.
    for (MeshState &mesh : feed->meshes) {
        Packet *packet = PacketCreate(node);
        SetExternal(packet, MeshFeedState, &mesh, sizeof(MeshState), 1);
        SetExternal(packet, MeshFeedObjectVertices, feed->vertices.data(),
                    sizeof(InstanceVertex), uint32_t(feed->vertices.size()));
        SetExternal(packet, MeshFeedLights, feed->lights.data(), sizeof(Light *),
                    uint32_t(feed->lights.size()));
        // The result is not looked at and the loop goes on. After a refused Mesh the next one is
        // therefore still offered, which lets the tests check that it is not run.
        NodeDispatch(node, 0, params);
        // The scatter runs another pipeline inside this dispatch, so reading the current pipeline
        // here shows whether it was put back to the source.
        feed->currentAfter.push_back(PipelineGetCurrent());
    }
    return 1;
}

const ClusterRef MeshFeederClusters[] = {
    {&ClusterMeshState, 0, 0},
    {&ClusterObjSpace3DVertices, 0, 0},
    {&ClusterLights, 0, 0},
};
const int32_t MeshFeederRequirements[] = {N, N, N};
const int32_t MeshFeederValidity[] = {V, V, V};
const NodeOutputSpec MeshFeederOutputs[] = {{"Out", MeshFeederValidity, U}};
// Not const, because Build takes its chain as pointers to mutable descriptors.
NodeDescriptor MeshFeederDescriptor = NodeDescriptorOf(
    "MeshFeeder", MeshFeederBody, MeshFeederClusters, MeshFeederRequirements, MeshFeederOutputs);

// What a material pipeline's entry node saw, per pipeline.
struct MaterialSeen {
    int visits = 0;
    Pipeline *current = nullptr;
    // The default -1 stands for a packet without a MeshState; MeshFor puts a small marker number
    // here.
    int32_t vertexCount = -1;      // of the MeshState it got: tells the Meshes apart
    // Kept for comparing addresses and never read through.
    const void *vertices = nullptr;
    uint32_t lightCount = 0;
    void *data = nullptr;
};

// Slot i belongs to materialSinks[i], and so to materials[i] in the scatter tests.
MaterialSeen SeenMaterial[2];

// The slot is a template argument because a work function has a fixed signature, and its data
// pointer is already taken by the feed that the test hands over.
template <int Which>
void MaterialSinkWork(NodeInstance *, Packet *packet, const ExecutionParams *params)
{
    MaterialSeen &seen = SeenMaterial[Which];
    ++seen.visits;
    seen.current = PipelineGetCurrent();
    seen.data = params->data;
    const Cluster *mesh = ClusterLockRead(packet, 0);
    seen.vertexCount = ClusterHasData(mesh) ? ClusterElements<MeshState>(mesh)->vertexCount : -1;
    const Cluster *vertices = ClusterLockRead(packet, 1);
    seen.vertices = ClusterHasData(vertices) ? vertices->data : nullptr;
    const Cluster *lights = ClusterLockRead(packet, 2);
    // Tests the reference and not ClusterHasData, so a cluster that is there with an empty list
    // and one that is missing both count as 0.
    seen.lightCount = lights && lights->reference ? lights->used : 0;
}

// ---------------------------------------------------------------------------------------------
// Lights, Frames, Atomics.

struct LightSetup {
    // Written with designated initialisers in the tables, so a case names just what differs from a
    // white Light at the origin that faces +z with radius 0.
    uint8_t type;
    LightColour colour = {1, 1, 1, 1};
    Vector position = {0, 0, 0};
    Vector at = {0, 0, 1};
    float radius = 0.0f;
    // The negated cosine of the cone's half angle: -0.5 is a cone of 60 degrees, 0 one of 90, and
    // the default 1 one of 180, which shuts nothing out.
    float minusCosCone = 1.0f;
    // When false the Light gets no Frame, and position and at are then ignored.
    bool framed = true;
    bool colourAsIs = false;   // written into the record: the grey flag stays as created
};

// A Frame at `position` whose at-vector is `at` (unit).
Frame *FrameFacing(const Vector &position, const Vector &at)
{
    Frame *frame = FrameCreate();
    Matrix *m = FrameGetModelling(frame);
    // The helper axis must not be parallel to at, or the cross product would be zero and could not
    // be normalised. For at = (0, 1, 0) the x axis is taken, which gives right = (0, 0, 1) and up
    // = (1, 0, 0).
    const Vector up0 = std::abs(at.y) < 0.9f ? Vector{0, 1, 0} : Vector{1, 0, 0};
    Vector right = VecCross(up0, at);
    VecNormalize(&right, &right);
    m->right = right;
    // Needs no normalising: at and right are perpendicular and of unit length, provided the caller
    // passed a unit at.
    m->up = VecCross(at, right);
    m->at = at;
    m->pos = position;
    // The four vectors were written straight into the Frame's matrix, so the matrix's own
    // bookkeeping and then the Frame's dirty state have to be brought up to date by hand.
    MatrixUpdate(m);
    FrameMarkDirty(frame);
    return frame;
}

Frame *FrameAt(float x, float y, float z)
{
    // Facing +z works out as right = (1, 0, 0) and up = (0, 1, 0), so such a Frame moves without
    // turning.
    return FrameFacing(Vector{x, y, z}, Vector{0, 0, 1});
}

Matrix IdentityMatrix()
{
    Matrix m;
    MatrixSetIdentity(&m);
    return m;
}

// ---------------------------------------------------------------------------------------------
// The fixture.

class LightNodesTest : public WorldEngineTest {
protected:
    TestNodes nodes;
    TestDescriptor *vertexFeeder = nullptr;
    TestDescriptor *vertexSink = nullptr;
    TestDescriptor *starter = nullptr;
    TestDescriptor *lightsSink = nullptr;
    TestDescriptor *materialSinks[2] = {};
    // This and the next three lists hold what the helpers made, for TearDown to destroy. A test
    // that makes one of these objects some other way must destroy it itself.
    std::vector<Pipeline *> pipelines;
    // In the order of creation. Some tests walk this list to add every Light made so far to the
    // World.
    std::vector<Light *> lights;
    std::vector<Atomic *> atomics;
    std::vector<Frame *> frames;
    World *world = nullptr;
    // The default material pipeline as SetUp found it. Tests overwrite the global slot, and
    // TearDown puts this back.
    Pipeline *savedDefault = nullptr;

    void SetUp() override
    {
        WorldEngineTest::SetUp();
        // A fatal failure in the base SetUp returns from that function alone, so it has to be
        // asked for here before anything uses the engine.
        if (HasFatalFailure()) {
            return;
        }
        // The clusters stand in the order of VertexFeederCluster, whose values the feeder uses as
        // indices.
        vertexFeeder = nodes.Add("VertexFeeder",
                                 {{&ClusterMeshState, N, 0},
                                  {&ClusterObjSpace3DVertices, N, 0},
                                  {&ClusterCamSpace3DVertices, N, 0},
                                  {&ClusterScrSpace2DVertices, N, 0},
                                  {&ClusterLights, N, 0},
                                  {&ClusterVSteps, N, 0}},
                                 {{V, V, V, V, V, V}}, true);
        vertexFeeder->behaviour.work = VertexFeederWork;
        // Cluster 0 is the camera vertices and 1 the screen vertices, the indices that
        // VertexSinkWork locks.
        vertexSink = nodes.Add("VertexSink",
                               {{&ClusterCamSpace3DVertices, O, 0},
                                {&ClusterScrSpace2DVertices, O, 0}},
                               {});
        vertexSink->behaviour.work = VertexSinkWork;
        // Has neither clusters nor a work function of its own. It stands ahead of an enumerate
        // node, which builds the Light list itself.
        starter = nodes.Add("Starter", {}, {{}}, true);
        lightsSink = nodes.Add("LightsSink", {{&ClusterLights, O, 0}}, {});
        lightsSink->behaviour.work = LightsSinkWork;
        const char *names[2] = {"MaterialSink0", "MaterialSink1"};
        for (int i = 0; i < 2; ++i) {
            materialSinks[i] = nodes.Add(names[i],
                                         {{&ClusterMeshState, O, 0},
                                          {&ClusterObjSpace3DVertices, O, 0},
                                          {&ClusterLights, O, 0}},
                                         {});
            // The records are globals and outlive the fixture, so each test starts by clearing
            // what the one before it left.
            SeenMaterial[i] = MaterialSeen{};
        }
        materialSinks[0]->behaviour.work = MaterialSinkWork<0>;
        materialSinks[1]->behaviour.work = MaterialSinkWork<1>;
        SeenVertices = VertexSeen{};
        SeenLights = LightsSeen{};
        savedDefault = PipelineGetGlobals()->defaultPipelines[DefaultPipelineMaterial];
    }

    void TearDown() override
    {
        // Done first, because the slot may hold one of the pipelines destroyed further down.
        PipelineGetGlobals()->defaultPipelines[DefaultPipelineMaterial] = savedDefault;
        // The World goes before the Atomics and Lights that were added to it, while those are
        // still alive.
        if (world) {
            WorldDestroy(world);
        }
        // Still points at the World just destroyed, or at nothing when a test made none.
        CurrentGlobals->currentWorld = nullptr;
        for (Atomic *atomic : atomics) {
            AtomicDestroy(atomic);
        }
        for (Light *light : lights) {
            LightDestroy(light);
        }
        // After the Atomics and Lights that were set on these Frames.
        for (Frame *frame : frames) {
            FrameDestroy(frame);
        }
        for (Pipeline *pipeline : pipelines) {
            PipelineDestroy(pipeline);
        }
        // Last, since all the calls above need the engine still running.
        WorldEngineTest::TearDown();
    }

    // The chain unlocked; null (a test failure) when building fails.
    Pipeline *Build(std::vector<NodeDescriptor *> chain)
    {
        // Makes a pipeline of the nodes in the given order. Unlocking is what makes it fit to
        // execute, and a chain that does not fit together shows up there.
        Pipeline *pipeline = PipelineCreate();
        // Recorded before anything can fail, so a half-built pipeline is destroyed in TearDown as
        // well.
        pipelines.push_back(pipeline);
        // PipelineAddNodes takes an array ended by a null pointer. The chain is passed by value,
        // so the caller's list stays as it was.
        chain.push_back(nullptr);
        if (!PipelineAddNodes(PipelineLock(pipeline), nullptr, chain.data())) {
            ADD_FAILURE() << "adding the nodes failed";
            return nullptr;
        }
        if (!PipelineUnlock(pipeline)) {
            ADD_FAILURE() << "unlocking failed: error " << std::hex << ErrorTake().code;
            return nullptr;
        }
        return pipeline;
    }

    // The three nodes work as one: between them the instanced colour goes into the camera
    // vertices, the Lights are added there, and the result is packed into the screen vertices.
    // Their order is the one used in the generic material chain.
    Pipeline *PerVertexPipeline()
    {
        return Build({&vertexFeeder->descriptor, PreLightGetDescriptor(),
                      LightNodeGetDescriptor(), PostLightGetDescriptor(),
                      &vertexSink->descriptor});
    }

    // Makes a Light that TearDown will destroy. On failure the test is marked as failed and null
    // comes back. The Light belongs to no World until a test adds it.
    Light *MakeLight(const LightSetup &setup)
    {
        Light *light = LightCreate(setup.type);
        if (!light) {
            ADD_FAILURE() << "no Light";
            return nullptr;
        }
        lights.push_back(light);
        if (setup.colourAsIs) {
            // Going round LightSetColour leaves the grey flag out of step with the colour. The
            // table uses this to show that the flag decides: (0.4, 0.2, 0.1) lights all three
            // channels by 0.4, that is 102.
            light->colour = setup.colour;
        } else {
            LightSetColour(light, &setup.colour);
        }
        LightSetRadius(light, setup.radius);
        light->minusCosCone = setup.minusCosCone;
        // The Frame is recorded as well, since the Light merely refers to it.
        if (setup.framed) {
            frames.push_back(FrameFacing(setup.position, setup.at));
            LightSetFrame(light, frames.back());
        }
        return light;
    }

    // An Atomic of a Geometry with the flags whose sphere has the radius, on a Frame at x.
    Atomic *AtomicAt(float x, float radius, uint8_t flags)
    {
        // No vertices and no triangles: the enumerate tests depend on the flags and the sphere
        // alone. The sphere is set by hand, as there is nothing to work it out from.
        Geometry *geometry = GeometryCreate(0, 0, flags);
        const BoundingSphere sphere = {{0, 0, 0}, radius};
        MorphKeySetBoundingSphere(GeometryGetMorphKey(geometry, 0), &sphere);
        Atomic *atomic = AtomicCreate();
        AtomicSetGeometry(atomic, geometry, 0);
        GeometryDestroy(geometry);   // the Atomic holds it
        frames.push_back(FrameAt(x, 0, 0));
        AtomicSetFrame(atomic, frames.back());
        atomics.push_back(atomic);
        return atomic;
    }

    // A World over -100..100 split at x = 0 into two sectors, current.
    void MakeSplitWorld(WorldSector **left, WorldSector **right)
    {
        // Has to be called as a statement of its own and followed by a HasFatalFailure check,
        // because its ASSERTs return from here alone and leave the caller's sector pointers null.
        const BBox box = BoxOf(100.0f);
        world = WorldCreate(&box);
        ASSERT_NE(world, nullptr);
        *left = reinterpret_cast<WorldSector *>(world->rootSector);
        *right = SplitWorld(world, SectorTypePlaneX, 0.0f);
        // The root sector was taken before the split and stays as the half below x = 0, while
        // SplitWorld returns the half above. A spot at x = 50 is tied to the right one, a spot at
        // -50 to the left.
        ASSERT_NE(*right, nullptr);
        // The enumerate node for Atomics reads this global and lists nothing when it is null.
        CurrentGlobals->currentWorld = world;
    }

    // What the enumerate node lists for the object.
    LightsSeen Enumerate(NodeDescriptor *enumerate, void *object)
    {
        // Each call builds a pipeline of its own, kept until TearDown. The Atomic or sector goes
        // in as the execution's data pointer.
        Pipeline *pipeline = Build({&starter->descriptor, enumerate, &lightsSink->descriptor});
        // Cleared first, so that the visit count below is about this execution.
        SeenLights = LightsSeen{};
        EXPECT_EQ(PipelineExecute(pipeline, object, 1), pipeline);
        EXPECT_EQ(SeenLights.visits, 1);
        return SeenLights;
    }
};

// ---------------------------------------------------------------------------------------------
// The per-vertex figures.

// Where the Mesh's object space lies in the world.
enum Placement {
    AtWorldOrigin,      // identity (flag 0x20000)
    ScaledAndMoved,     // scaled by 2, moved to z = 10
    TurnedQuarter,      // object x along world z, object z along world -x
};

Matrix ObjectToWorld(Placement placement)
{
    Matrix m = IdentityMatrix();
    if (placement == ScaledAndMoved) {
        // The words between the vectors are 0 in this matrix and the next, so neither carries the
        // identity flag and the nodes have to do the real transform.
        m = Matrix{{2, 0, 0}, 0, {0, 2, 0}, 0, {0, 0, 2}, 0, {0, 0, 10}, 0};
    } else if (placement == TurnedQuarter) {
        m = Matrix{{0, 0, 1}, 0, {0, 1, 0}, 0, {-1, 0, 0}, 0, {0, 0, 0}, 0};
    }
    return m;
}

// What a case sets in MeshState besides its one vertex.
struct MeshSetup {
    // With both coefficients 1, a white Material and no clip plane, a Light's figures come out
    // unscaled.
    float ambient = 1.0f;
    float diffuse = 1.0f;
    Placement placement = AtWorldOrigin;
    int32_t flags = GeomLight;
    RGBA material = {255, 255, 255, 255};
    // The outcodes common to all vertices. A bit set here means that the whole Mesh lies outside
    // that plane, and the nodes then leave it alone.
    uint32_t clipAnd = 0;
};

struct VertexCase {
    const char *name;
    std::vector<LightSetup> lights;
    Vector position;
    Vector normal;
    RGBA colour;                    // instanced
    // In units of 255 and not clamped: values above 255 or below 0 are expected here, and clamping
    // shows in the packed colour.
    float expected[4];              // camera colour after the three nodes
    RGBA packed;                    // screen colour
    MeshSetup mesh = {};
};

// What the camera and screen vertices hold before the nodes run.
constexpr CamVertex CameraBefore = {{0, 0, 0}, 0, 10, 20, 30, 40, 0, 0};
// Four different values, as in CameraBefore, so that an untouched vertex can be told from a
// written one, channel by channel.
constexpr RGBA ScreenBefore = {1, 2, 3, 4};

// The usual instanced colour of a case. It adds nothing to the lighting, and its alpha of 255 must
// come through unchanged.
constexpr RGBA Black = {0, 0, 0, 255};
constexpr LightColour Grey03 = {0.3f, 0.3f, 0.3f, 1};
constexpr LightColour Grey07 = {0.7f, 0.7f, 0.7f, 1};
constexpr Vector Origin = {0, 0, 0};
// The usual vertex normal, along +z and not +y. A Light has to shine along -z to hit it head on.
constexpr Vector Up = {0, 0, 1};

TEST_F(LightNodesTest, PerVertexColours)
{
    const LightSetup ambient03 = {.type = LightAmbient, .colour = Grey03};
    // Opposite the normal (0, 0, 1) the dot product is 1, which gives 0.7 * 255 = 178.5.
    const LightSetup facing07 = {.type = LightDirectional, .colour = Grey07, .at = {0, 0, -1}};
    // At distance 5 of radius 10 the fall-off is 1 - 5/10 = 0.5, so red is 0.5 * 255 = 127.5.
    // Green and blue are a half and a quarter of that.
    const LightSetup point10 = {.type = LightPoint, .colour = {1, 0.5f, 0.25f, 1},
                                .position = {0, 0, 5}, .radius = 10};
    // Spots at the origin shining along +z, reaching 10; the vertex (3, 0, 4) facing the
    // Light lies 5 away at cos 0.8 from the at-vector, its fall-off factor 0.4.
    const Vector inside = {3, 0, 4};
    // The way back to the Light is (-3, 0, -4) / 5, so the dot product is 0.8. With the distance
    // part 1 - 5/10 this makes the factor 0.4, and 0.4 * 255 = 102.
    const Vector insideNormal = {0, 0, -1};
    const LightSetup spot60 = {.type = LightSpot, .radius = 10, .minusCosCone = -0.5f};
    const LightSetup soft60 = {.type = LightSoftSpot, .radius = 10, .minusCosCone = -0.5f};
    // With a half angle of 90 degrees the cone's edge is the plane z = 0. The vertex (4, 0, 0)
    // lies exactly on it, which tests that the comparison is strict.
    const LightSetup spot90 = {.type = LightSpot, .radius = 10, .minusCosCone = 0.0f};
    const LightSetup soft90 = {.type = LightSoftSpot, .radius = 10, .minusCosCone = 0.0f};

    // Packing cuts the fraction off: 76.5 becomes 76. For the ambient and directional pair red is
    // 10 + 255 * (0.4 * 0.25 + 0.7 * 0.5) = 124.75, packed as 124, and alpha stays 200. The
    // Material colour goes into the packed colour alone: with {255, 0, 0, 128} the camera colour
    // stays 200 while the screen gets {200, 0, 0, 128}.
    const VertexCase cases[] = {
        {"ambient 0.3, coefficient 1", {ambient03}, Origin, Up, Black,
         {76.5f, 76.5f, 76.5f, 255}, {76, 76, 76, 255}},
        {"coloured ambient, coefficient 0.5",
         {{.type = LightAmbient, .colour = {0.2f, 0.4f, 0.6f, 1}}}, Origin, Up, Black,
         {25.5f, 51, 76.5f, 255}, {25, 51, 76, 255}, {.ambient = 0.5f}},
        {"a grey Light lights all three with its red",
         {{.type = LightAmbient, .colour = {0.4f, 0.2f, 0.1f, 1}, .colourAsIs = true}},
         Origin, Up, Black, {102, 102, 102, 255}, {102, 102, 102, 255}},
        {"directional 0.7 opposite a unit normal, D 1", {facing07}, Origin, Up, Black,
         {178.5f, 178.5f, 178.5f, 255}, {178, 178, 178, 255}},
        {"directional at 90 degrees to the normal",
         {{.type = LightDirectional, .colour = Grey07, .at = {1, 0, 0}}}, Origin, Up, Black,
         {0, 0, 0, 255}, Black},
        {"directional from behind", {{.type = LightDirectional, .colour = Grey07, .at = Up}},
         Origin, Up, Black, {0, 0, 0, 255}, Black},
        {"ambient by A, directional by D, onto the instanced colour",
         {{.type = LightAmbient, .colour = {0.4f, 0.4f, 0.4f, 1}}, facing07}, Origin, Up,
         {10, 20, 30, 200}, {124.75f, 134.75f, 144.75f, 200}, {124, 134, 144, 200},
         {.ambient = 0.25f, .diffuse = 0.5f}},
        {"point radius 10 at distance 5 along the normal", {point10}, Origin, Up, Black,
         {127.5f, 63.75f, 31.875f, 255}, {127, 63, 31, 255}},
        {"point with the vertex exactly at its radius",
         {{.type = LightPoint, .position = {0, 0, 10}, .radius = 10}}, Origin, Up, Black,
         {0, 0, 0, 255}, Black},
        {"point behind the surface",
         {{.type = LightPoint, .position = {0, 0, -5}, .radius = 10}}, Origin, Up, Black,
         {0, 0, 0, 255}, Black},
        {"point of radius 0", {{.type = LightPoint, .position = {0, 0, 5}}}, Origin, Up, Black,
         {0, 0, 0, 255}, Black},
        // In object space the Light is 2.5 away with a reach of 5 (the radius scales).
        {"point through a scaled and moved object",
         {{.type = LightPoint, .position = {0, 0, 15}, .radius = 10}}, Origin, Up, Black,
         {127.5f, 127.5f, 127.5f, 255}, {127, 127, 127, 255}, {.placement = ScaledAndMoved}},
        {"directional through a turned object", {facing07}, Origin, {1, 0, 0}, Black,
         {178.5f, 178.5f, 178.5f, 255}, {178, 178, 178, 255}, {.placement = TurnedQuarter}},
        {"spot inside its cone", {spot60}, inside, insideNormal, Black, {102, 102, 102, 255},
         {102, 102, 102, 255}},
        {"spot with the vertex outside a narrower cone",
         {{.type = LightSpot, .radius = 10, .minusCosCone = -0.9f}}, inside, insideNormal,
         Black, {0, 0, 0, 255}, Black},
        {"spot with the vertex on its cone's edge", {spot90}, {4, 0, 0}, {-1, 0, 0}, Black,
         {0, 0, 0, 255}, Black},
        {"spot with the vertex behind it", {spot90}, {3, 0, -4}, Up, Black, {0, 0, 0, 255},
         Black},
        // u = (a.e + t) / (t w + t) = 0.4: the factor 0.4 fades by 1 - 0.16.
        {"soft spot fading towards its edge", {soft60}, inside, insideNormal, Black,
         {85.68f, 85.68f, 85.68f, 255}, {85, 85, 85, 255}},
        {"soft spot with the vertex on its cone's edge", {soft90}, {4, 0, 0}, {-1, 0, 0}, Black,
         {0, 0, 0, 255}, Black},
        {"soft spot with the vertex outside its cone takes nothing away", {soft90}, {3, 0, -4},
         Up, {100, 100, 100, 255}, {100, 100, 100, 255}, {100, 100, 100, 255}},
        {"lit above 255 is packed as 255", {{.type = LightAmbient, .colour = Grey07},
                                            {.type = LightAmbient, .colour = Grey07}},
         Origin, Up, Black, {357, 357, 357, 255}, {255, 255, 255, 255}},
        {"lit below 0 is packed as 0",
         {{.type = LightAmbient, .colour = {-0.5f, -0.5f, -0.5f, 1}}}, Origin, Up,
         {100, 100, 100, 255}, {-27.5f, -27.5f, -27.5f, 255}, Black},
        {"modulated by the Material colour", {}, Origin, Up, {200, 200, 200, 255},
         {200, 200, 200, 255}, {200, 0, 0, 128},
         {.flags = GeomLight | GeomModulateMaterialColour, .material = {255, 0, 0, 128}}},
        {"the Material colour is not applied without the flag", {}, Origin, Up,
         {200, 200, 200, 255}, {200, 200, 200, 255}, {200, 200, 200, 255},
         {.material = {255, 0, 0, 128}}},
        {"a Mesh outside one clip plane passes through unchanged", {ambient03}, Origin, Up,
         {90, 90, 90, 90}, {10, 20, 30, 40}, ScreenBefore,
         {.flags = GeomLight | GeomModulateMaterialColour, .material = {255, 0, 0, 128},
          .clipAnd = ClipLeft}},
        {"Lights without a Frame add nothing",
         {{.type = LightDirectional, .colour = Grey07, .at = {0, 0, -1}, .framed = false},
          {.type = LightPoint, .position = {0, 0, 5}, .radius = 10, .framed = false}},
         Origin, Up, Black, {0, 0, 0, 255}, Black},
        {"hardware Lights are OpenGL's",
         {{.type = LightHardwarePoint, .position = {0, 0, 5}, .radius = 10}}, Origin, Up, Black,
         {0, 0, 0, 255}, Black},
    };

    // One pipeline serves all the cases, so a node that carried something over from one execution
    // to the next would show here too.
    Pipeline *pipeline = PerVertexPipeline();
    ASSERT_NE(pipeline, nullptr);
    for (const VertexCase &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh feed for each case. It is not inPlace, so the results are read from what the
        // sink saw and not from these arrays.
        VertexFeed feed;
        feed.mesh.flags = c.mesh.flags;
        feed.mesh.objectToWorld = ObjectToWorld(c.mesh.placement);
        feed.mesh.ambient = c.mesh.ambient;
        feed.mesh.specular = 9.0f;   // never used: a mix-up of the coefficients shows
        feed.mesh.diffuse = c.mesh.diffuse;
        feed.mesh.colour = c.mesh.material;
        feed.mesh.vertexCount = 1;
        feed.mesh.clipAnd = c.mesh.clipAnd;
        feed.objects = {InstanceVertex{c.position, c.normal, c.colour, 0, 0}};
        feed.camera = {CameraBefore};
        feed.screen = {Im2DVertex{}};
        feed.screen[0].colour = ScreenBefore;
        // The Lights are in no World. The nodes take them from the cluster, so they are lit by
        // exactly this list, in this order.
        for (const LightSetup &setup : c.lights) {
            feed.lights.push_back(MakeLight(setup));
        }
        // Without this a sink that did not run would leave the figures of the case before it to be
        // compared.
        SeenVertices = VertexSeen{};
        ASSERT_EQ(PipelineExecute(pipeline, &feed, 1), pipeline);
        ASSERT_EQ(SeenVertices.visits, 1);
        // Fatal, because element 0 is read right below.
        ASSERT_EQ(SeenVertices.camera.size(), 1u);
        ASSERT_EQ(SeenVertices.screen.size(), 1u);
        const CamVertex &lit = SeenVertices.camera[0];
        // A tolerance for the float arithmetic; the packed bytes further down must match exactly.
        EXPECT_NEAR(lit.red, c.expected[0], 1e-3f);
        EXPECT_NEAR(lit.green, c.expected[1], 1e-3f);
        EXPECT_NEAR(lit.blue, c.expected[2], 1e-3f);
        EXPECT_NEAR(lit.alpha, c.expected[3], 1e-3f);
        const RGBA packed = SeenVertices.screen[0].colour;
        EXPECT_EQ(packed.red, c.packed.red);
        EXPECT_EQ(packed.green, c.packed.green);
        EXPECT_EQ(packed.blue, c.packed.blue);
        EXPECT_EQ(packed.alpha, c.packed.alpha);
    }
}

// ---------------------------------------------------------------------------------------------
// The generic material chain: the real Transform and CullTriangle before the three, the real
// SubmitTriangle after them, a hand-made camera and a driver hook that keeps what is drawn.

// The chain feeder's clusters, in its descriptor's order.
enum ChainFeederCluster : uint32_t {
    // Here the object vertices come before the MeshState, the other way round from
    // VertexFeederCluster.
    ChainObjectVertices = 0,
    ChainMeshState = 1,
    ChainIndices = 2,
    ChainLights = 3,
};

struct ChainFeed {
    std::vector<InstanceVertex> vertices;
    std::vector<uint32_t> indices;
    MeshState mesh = {};
    std::vector<Light *> lights;
};

// Hands over no camera or screen vertices. Unlike in the per-vertex tests, those have to come from
// the nodes behind it.
void ChainFeederWork(NodeInstance *, Packet *packet, const ExecutionParams *params)
{
    ChainFeed *feed = static_cast<ChainFeed *>(params->data);
    SetExternal(packet, ChainObjectVertices, feed->vertices.data(), sizeof(InstanceVertex),
                uint32_t(feed->vertices.size()));
    SetExternal(packet, ChainMeshState, &feed->mesh, sizeof(MeshState), 1);
    SetExternal(packet, ChainIndices, feed->indices.data(), sizeof(uint32_t),
                uint32_t(feed->indices.size()));
    SetExternal(packet, ChainLights, feed->lights.data(), sizeof(Light *),
                uint32_t(feed->lights.size()));
}

// Filled by HookIndexed. It is a global because the driver hook has no parameter for the test's
// own data.
std::vector<RGBA> DrawnColours;

int32_t HookIndexed(int32_t, Im2DVertex *vertices, int32_t count, const uint32_t *, int32_t)
{
    // Appends, so a second draw call would push the count beyond the three that the test expects.
    // The colours are kept in the order of the vertex array, not of the indices.
    for (int32_t i = 0; i < count; ++i) {
        DrawnColours.push_back(vertices[i].colour);
    }
    return 1;
}

int32_t HookSetState(int32_t, void *)
{
    return 1;
}

TEST_F(LightNodesTest, TheGenericMaterialChainSubmitsLitColours)
{
    // Added to the fixture's nodes for this one test. The cluster order has to match
    // ChainFeederCluster.
    TestDescriptor *feeder = nodes.Add("ChainFeeder",
                                       {{&ClusterObjSpace3DVertices, N, 0},
                                        {&ClusterMeshState, N, 0},
                                        {&ClusterIndices, N, 0},
                                        {&ClusterLights, N, 0}},
                                       {{V, V, V, V}}, true);
    feeder->behaviour.work = ChainFeederWork;
    Pipeline *pipeline = Build({&feeder->descriptor, TransformGetDescriptor(),
                                CullTriangleGetDescriptor(), PreLightGetDescriptor(),
                                LightNodeGetDescriptor(), PostLightGetDescriptor(),
                                SubmitTriangleGetDescriptor()});
    ASSERT_NE(pipeline, nullptr);

    Raster frameBuffer = {};
    // Its own parent, so it stands for a whole frame buffer and not for a part of another Raster.
    frameBuffer.parent = &frameBuffer;
    frameBuffer.width = 100;
    frameBuffer.height = 100;
    frameBuffer.type = RasterTypeCamera;
    // Filled in by hand on the stack and never registered with the engine, so the global pointer
    // to it must be cleared before the test returns.
    Camera camera = {};
    camera.projection = CameraPerspective;
    camera.frameBuffer = &frameBuffer;
    camera.nearPlane = 1.0f;
    camera.farPlane = 100.0f;
    camera.zScale = 1.0f;
    CurrentGlobals->currentCamera = &camera;
    // The whole device block is copied, so that both hooks can be undone with one assignment.
    const DeviceBlock savedDevice = CurrentGlobals->deviceBlock;
    CurrentGlobals->deviceBlock.im2DIndexedPrimitive = HookIndexed;
    CurrentGlobals->deviceBlock.setRenderState = HookSetState;
    DrawnColours.clear();

    // One front-facing triangle in view, facing a directional Light 0.7 head on, its prelit
    // colours on top; camera space is object space.
    ChainFeed feed;
    const Vector towards = {0, 0, -1};
    // At z = 2 the corners project to (0.4, 0.1), (0.1, 0.1) and (0.25, 0.4), between the near
    // plane at 1 and the far one at 100. Each vertex has 10 in a channel of its own, so swapped
    // vertices would show.
    feed.vertices = {{{0.8f, 0.2f, 2}, towards, {10, 0, 0, 255}, 0, 0},
                     {{0.2f, 0.2f, 2}, towards, {0, 10, 0, 255}, 0, 0},
                     {{0.5f, 0.8f, 2}, towards, {0, 0, 10, 128}, 0, 0}};
    feed.indices = {0, 1, 2};
    feed.mesh.flags = GeomLight | GeomPrelit;
    feed.mesh.objectToWorld = IdentityMatrix();
    feed.mesh.objectToCamera = IdentityMatrix();
    feed.mesh.ambient = feed.mesh.diffuse = 1.0f;
    feed.mesh.colour = RGBA{255, 255, 255, 255};
    feed.mesh.primitiveType = PrimitiveTriList;
    feed.mesh.primitiveCount = 1;
    feed.mesh.vertexCount = 3;
    feed.lights = {MakeLight({.type = LightDirectional, .colour = Grey07, .at = Up})};
    // The result is kept and checked further down. An ASSERT here would return early and leave the
    // hooks installed and the current camera pointing into a dead stack frame.
    const Pipeline *executed = PipelineExecute(pipeline, &feed, 1);

    CurrentGlobals->deviceBlock = savedDevice;
    CurrentGlobals->currentCamera = nullptr;
    ASSERT_EQ(executed, pipeline);
    ASSERT_EQ(DrawnColours.size(), 3u);
    // The Light gives 178.5 to each channel. With 10 of prelit colour that is 188.5, packed as
    // 188; the other channels end as 178, and alpha is the vertex's own.
    const RGBA expected[3] = {{188, 178, 178, 255}, {178, 188, 178, 255}, {178, 178, 188, 128}};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE("vertex " + std::to_string(i));
        EXPECT_EQ(DrawnColours[i].red, expected[i].red);
        EXPECT_EQ(DrawnColours[i].green, expected[i].green);
        EXPECT_EQ(DrawnColours[i].blue, expected[i].blue);
        EXPECT_EQ(DrawnColours[i].alpha, expected[i].alpha);
    }
}

// ---------------------------------------------------------------------------------------------
// The step list.

struct StepCase {
    const char *name;
    bool withSteps;
    std::vector<uint8_t> steps;
    int32_t meshVertexCount;
    // The indices of the vertices that the nodes should have written; the rest of the six must
    // keep their old values.
    std::vector<uint32_t> processed;
};

TEST_F(LightNodesTest, TheStepListPicksTheVerticesAndNeverWalksPastTheArrays)
{
    // Each entry is the distance from the vertex before it, starting from 0: {1, 2, 2} visits 1, 3
    // and 5. A 0 is allowed as the first entry, where it means vertex 0, and ends the walk
    // anywhere later. The arrays hold six vertices, so {4, 1, 1, 1} visits 4 and 5 and stops at 6,
    // and {6} visits nothing.
    const StepCase cases[] = {
        {"three entries", true, {1, 2, 2}, 6, {1, 3, 5}},
        {"three entries, MeshState claiming more vertices", true, {1, 2, 2}, 12, {1, 3, 5}},
        {"a zero distance ends the walk", true, {0, 1, 0, 1}, 6, {0, 1}},
        {"a step one past the arrays ends the walk", true, {4, 1, 1, 1}, 6, {4, 5}},
        {"the first vertex already past the arrays", true, {6}, 6, {}},
        {"no step list, MeshState claiming more vertices", false, {}, 9, {0, 1, 2, 3, 4, 5}},
    };
    Pipeline *pipeline = PerVertexPipeline();
    ASSERT_NE(pipeline, nullptr);
    Light *ambient = MakeLight({.type = LightAmbient, .colour = Grey03});
    for (const StepCase &c : cases) {
        SCOPED_TRACE(c.name);
        VertexFeed feed;
        feed.mesh.flags = GeomLight;
        feed.mesh.objectToWorld = IdentityMatrix();
        // Diffuse stays 0, since the single Light here is an ambient one.
        feed.mesh.ambient = 1.0f;
        feed.mesh.colour = RGBA{255, 255, 255, 255};
        // May claim more than the six vertices fed. The walk has to be bounded by the arrays and
        // not by this figure.
        feed.mesh.vertexCount = c.meshVertexCount;
        feed.objects.assign(6, InstanceVertex{Origin, Up, Black, 0, 0});
        feed.camera.assign(6, CameraBefore);
        feed.screen.assign(6, Im2DVertex{});
        for (Im2DVertex &vertex : feed.screen) {
            vertex.colour = ScreenBefore;
        }
        feed.lights = {ambient};
        feed.withSteps = c.withSteps;
        feed.steps = c.steps;
        // The nodes write into the feed's own vectors, so the checks below read feed.camera and
        // feed.screen and do not need the sink's copy.
        feed.inPlace = true;
        ASSERT_EQ(PipelineExecute(pipeline, &feed, 1), pipeline);
        for (uint32_t i = 0; i < 6; ++i) {
            SCOPED_TRACE("vertex " + std::to_string(i));
            const bool listed = std::find(c.processed.begin(), c.processed.end(), i) !=
                                c.processed.end();
            // A listed vertex gets 0.3 * 255 = 76.5 on top of black. Any other must still hold the
            // 10 it started with.
            EXPECT_FLOAT_EQ(feed.camera[i].red, listed ? 76.5f : CameraBefore.red);
            EXPECT_FLOAT_EQ(feed.camera[i].alpha, listed ? 255.0f : CameraBefore.alpha);
            EXPECT_EQ(feed.screen[i].colour.red, listed ? 76 : ScreenBefore.red);
            EXPECT_EQ(feed.screen[i].colour.alpha, listed ? 255 : ScreenBefore.alpha);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Enumeration.

bool Lists(const LightsSeen &seen, const Light *light)
{
    // Exactly once, so a Light that is listed twice fails just like a missing one.
    return std::count(seen.lights.begin(), seen.lights.end(), light) == 1;
}

TEST_F(LightNodesTest, AnAtomicGetsTheGlobalLightsThenEveryLocalLightReachingItOnce)
{
    WorldSector *left = nullptr;
    WorldSector *right = nullptr;
    MakeSplitWorld(&left, &right);
    ASSERT_FALSE(HasFatalFailure());
    // At x = 0 with radius 1 both Atomics straddle the split and are tied to both sectors. The
    // enumeration therefore meets the point Light twice and has to list it once.
    Atomic *first = AtomicAt(0, 1, GeomLight);
    Atomic *second = AtomicAt(0, 1, GeomLight);
    Light *ambient = MakeLight({.type = LightAmbient});
    Light *sectorsOnly = MakeLight({.type = LightDirectional});
    // Replaces the flags altogether, so the Light no longer counts for Atomics.
    sectorsOnly->framed.object.flags = LightAffectsSectors;
    Light *point = MakeLight({.type = LightPoint, .radius = 5});
    // Reaches from x = 45 to 55, nowhere near the Atomics. It is listed all the same, because what
    // counts is sharing a sector and not the distance to the Atomic.
    Light *farSpot = MakeLight({.type = LightSpot, .position = {50, 0, 0}, .radius = 5});
    Light *pointForSectors = MakeLight({.type = LightPoint, .radius = 5});
    pointForSectors->framed.object.flags = LightAffectsSectors;
    for (Light *light : lights) {
        WorldAddLight(world, light);
    }
    for (Atomic *atomic : atomics) {
        WorldAddAtomic(world, atomic);
    }
    // Brings the new Frames up to date and with them the ties between sectors, Atomics and Lights.
    // The counts below would not hold before it.
    FrameSyncDirty();
    // Both Atomics and the point Lights reach both sectors; the spot only the right one.
    ASSERT_EQ(TiesIn(&left->lights), 2);
    ASSERT_EQ(TiesIn(&right->lights), 3);

    // The second Atomic sees the same Lights right after the first. If the tag did not move on for
    // each enumeration, the local ones would look already listed.
    for (Atomic *atomic : {first, second}) {
        SCOPED_TRACE(atomic == first ? "first Atomic" : "second Atomic");
        const LightsSeen seen = Enumerate(AtomicEnumerateLightsGetDescriptor(), atomic);
        ASSERT_EQ(seen.lights.size(), 3u);
        // Global Lights come first. The order of the local ones depends on the sectors, so they
        // are checked by presence alone.
        EXPECT_EQ(seen.lights[0], ambient);
        EXPECT_TRUE(Lists(seen, point));
        EXPECT_TRUE(Lists(seen, farSpot));
        // Not listed, but met: its tag is this Atomic's.
        EXPECT_EQ(pointForSectors->lightTag, CurrentGlobals->lightTag);
    }
}

TEST_F(LightNodesTest, NothingIsListedWithoutGeomLightOrACurrentWorld)
{
    WorldSector *left = nullptr;
    WorldSector *right = nullptr;
    MakeSplitWorld(&left, &right);
    ASSERT_FALSE(HasFatalFailure());
    WorldAddLight(world, MakeLight({.type = LightAmbient}));
    // The same Atomic but for its flags, in a World with an ambient Light that a lit Atomic would
    // get.
    Atomic *unlit = AtomicAt(0, 1, 0);
    Atomic *lit = AtomicAt(0, 1, GeomLight);
    WorldAddAtomic(world, unlit);
    WorldAddAtomic(world, lit);
    FrameSyncDirty();
    struct Case {
        const char *name;
        Atomic *atomic;
        bool currentWorld;
    };
    const Case cases[] = {
        {"a Geometry without GeomLight", unlit, true},
        {"no current World", lit, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CurrentGlobals->currentWorld = c.currentWorld ? world : nullptr;
        const int32_t tag = CurrentGlobals->lightTag;
        const LightsSeen seen = Enumerate(AtomicEnumerateLightsGetDescriptor(), c.atomic);
        EXPECT_TRUE(seen.present);
        // The list gets its room for 8 even when nothing goes in.
        EXPECT_EQ(seen.allocated, 8u);
        EXPECT_TRUE(seen.lights.empty());
        // The tag must not move when nothing is enumerated, so the decision has to fall before it
        // is advanced.
        EXPECT_EQ(CurrentGlobals->lightTag, tag);
    }
}

TEST_F(LightNodesTest, TheListGrowsByEightWhenFull)
{
    WorldSector *left = nullptr;
    WorldSector *right = nullptr;
    MakeSplitWorld(&left, &right);
    ASSERT_FALSE(HasFatalFailure());
    // One more than the 8 places the list starts with, so the ninth makes it grow to 16.
    for (int i = 0; i < 9; ++i) {
        WorldAddLight(world, MakeLight({.type = LightAmbient}));
    }
    std::vector<Light *> order;
    // The expected order is taken from the World itself, so the test does not depend on how
    // WorldAddLight orders its list.
    WorldForAllGlobalLights(
        [](Light *light, void *data) {
            static_cast<std::vector<Light *> *>(data)->push_back(light);
            return light;
        },
        &order);
    // This Atomic is never added to the World, so no sector ties bring in local Lights and the
    // global ones are all there is.
    const LightsSeen seen = Enumerate(AtomicEnumerateLightsGetDescriptor(),
                                      AtomicAt(0, 1, GeomLight));
    EXPECT_EQ(seen.allocated, 16u);
    EXPECT_EQ(seen.lights, order);
}

TEST_F(LightNodesTest, TheLightTagIs32BitsAndWraps)
{
    WorldSector *left = nullptr;
    WorldSector *right = nullptr;
    MakeSplitWorld(&left, &right);
    ASSERT_FALSE(HasFatalFailure());
    Light *point = MakeLight({.type = LightPoint, .radius = 5});
    WorldAddLight(world, point);
    Atomic *atomic = AtomicAt(0, 1, GeomLight);
    WorldAddAtomic(world, atomic);
    FrameSyncDirty();
    struct Case {
        const char *name;
        // The engine's tag before the run, the Light's own stale tag, and the engine's tag
        // afterwards.
        int32_t engineTag;
        int32_t lightTag;
        int32_t engineTagAfter;
    };
    // A 16-bit tag would come round to the Light's stale 0 after 0xFFFF and skip it.
    const Case cases[] = {
        {"past 0xFFFF", 0xFFFF, 0, 0x10000},
        {"past the largest value", INT32_MAX, INT32_MAX, INT32_MIN},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Both are set by hand, since counting up to these values would take far too many
        // enumerations. In the second case the Light already has the engine's old tag, and is
        // still listed because the tag moves on before any Light is compared with it.
        CurrentGlobals->lightTag = c.engineTag;
        point->lightTag = c.lightTag;
        const LightsSeen seen = Enumerate(AtomicEnumerateLightsGetDescriptor(), atomic);
        EXPECT_EQ(CurrentGlobals->lightTag, c.engineTagAfter);
        EXPECT_EQ(point->lightTag, c.engineTagAfter);
        // Once, although the Atomic and the Light share both sectors.
        EXPECT_EQ(seen.lights, std::vector<Light *>{point});
    }
}

TEST_F(LightNodesTest, ASectorGetsTheGlobalLightsThenItsOwnLocalLights)
{
    WorldSector *left = nullptr;
    WorldSector *right = nullptr;
    MakeSplitWorld(&left, &right);
    ASSERT_FALSE(HasFatalFailure());
    Light *ambient = MakeLight({.type = LightAmbient});
    Light *atomicsOnly = MakeLight({.type = LightDirectional});
    // Replaces the flags altogether, so sectors must pass this Light over.
    atomicsOnly->framed.object.flags = LightAffectsAtomics;
    Light *point = MakeLight({.type = LightPoint, .radius = 5});
    Light *leftSpot = MakeLight({.type = LightSpot, .position = {-50, 0, 0}, .radius = 5});
    Light *pointForAtomics = MakeLight({.type = LightPoint, .radius = 5});
    pointForAtomics->framed.object.flags = LightAffectsAtomics;
    for (Light *light : lights) {
        WorldAddLight(world, light);
    }
    FrameSyncDirty();
    // The ties do not look at the flags: the point for Atomics is tied to both sectors and is left
    // out later, when the list is made. The left count is that one, the plain point and the spot.
    ASSERT_EQ(TiesIn(&left->lights), 3);
    ASSERT_EQ(TiesIn(&right->lights), 2);

    // For a sector the GeomLight flag is read from the World, where for an Atomic it is the
    // Geometry's.
    world->object.flags = GeomLight;
    const LightsSeen seenRight = Enumerate(WorldSectorEnumerateLightsGetDescriptor(), right);
    // The whole list can be compared here, because just one local Light qualifies.
    EXPECT_EQ(seenRight.lights, (std::vector<Light *>{ambient, point}));
    const LightsSeen seenLeft = Enumerate(WorldSectorEnumerateLightsGetDescriptor(), left);
    ASSERT_EQ(seenLeft.lights.size(), 3u);
    EXPECT_EQ(seenLeft.lights[0], ambient);
    EXPECT_TRUE(Lists(seenLeft, point));
    EXPECT_TRUE(Lists(seenLeft, leftSpot));

    world->object.flags = 0;
    const LightsSeen unlit = Enumerate(WorldSectorEnumerateLightsGetDescriptor(), right);
    EXPECT_TRUE(unlit.present);
    EXPECT_TRUE(unlit.lights.empty());
}

// ---------------------------------------------------------------------------------------------
// The scatter.

MeshState MeshFor(Pipeline *pipeline, int32_t marker)
{
    MeshState mesh = {};
    mesh.objectToWorld = IdentityMatrix();
    mesh.pipeline = pipeline;
    // The marker is no real vertex count. It lets the material sink tell which Mesh it was given.
    mesh.vertexCount = marker;
    return mesh;
}

class MaterialScatterTest : public LightNodesTest {
protected:
    Pipeline *source = nullptr;
    Pipeline *materials[2] = {};

    void SetUp() override
    {
        LightNodesTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        // The source pipeline ends at the scatter. The material pipelines are not linked to it;
        // the scatter picks one for each packet while running.
        source = Build({&MeshFeederDescriptor, MaterialScatterGetDescriptor()});
        materials[0] = Build({&materialSinks[0]->descriptor});
        materials[1] = Build({&materialSinks[1]->descriptor});
        // Checked together after the three builds, each of which has already reported its own
        // failure.
        ASSERT_TRUE(source && materials[0] && materials[1]);
        // A Mesh without a pipeline then has nowhere to go unless a test sets a default. The base
        // SetUp has already saved the old value for TearDown.
        PipelineGetGlobals()->defaultPipelines[DefaultPipelineMaterial] = nullptr;
    }
};

TEST_F(MaterialScatterTest, EachMeshRunsThroughItsMaterialsPipelineElseTheDefault)
{
    PipelineGetGlobals()->defaultPipelines[DefaultPipelineMaterial] = materials[1];
    Light *light = MakeLight({.type = LightAmbient});
    ScatterFeed feed;
    // Marker 3 should arrive at sink 0 by its own pipeline, and marker 2 at sink 1 by the default.
    feed.meshes = {MeshFor(materials[0], 3), MeshFor(nullptr, 2)};
    feed.lights = {light};
    ASSERT_EQ(PipelineExecute(source, &feed, 1), source);
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i == 0 ? "the Material's pipeline" : "the default");
        const MaterialSeen &seen = SeenMaterial[i];
        EXPECT_EQ(seen.visits, 1);
        // While the material pipeline runs it is the current one, not the source that started it.
        EXPECT_EQ(seen.current, materials[i]);
        EXPECT_EQ(seen.vertexCount, i == 0 ? 3 : 2);
        // The same address that the feeder attached: the scatter passes the clusters on without
        // copying their data.
        EXPECT_EQ(seen.vertices, feed.vertices.data());
        EXPECT_EQ(seen.lightCount, 1u);
        // The execution's data pointer reaches the material pipeline's nodes as well.
        EXPECT_EQ(seen.data, &feed);
        // The count of running executions has to be back at 0, or the pipeline would look busy to
        // a later run.
        EXPECT_EQ(materials[i]->executing, 0);
    }
    EXPECT_EQ(feed.currentAfter, (std::vector<Pipeline *>{source, source}));
}

TEST_F(MaterialScatterTest, AMissingLockedOrRunningTargetIsRefusedAndFailsTheExecution)
{
    Pipeline *locked = Build({&materialSinks[1]->descriptor});
    ASSERT_NE(locked, nullptr);
    // Build returns it unlocked, so it is locked again and stays that way for the whole test.
    PipelineLock(locked);
    struct Case {
        const char *name;
        Pipeline *target;
    };
    // The last target would have the source run itself again from inside its own execution.
    const Case cases[] = {
        {"no pipeline and no default material pipeline", nullptr},
        {"a locked pipeline", locked},
        {"the pipeline being executed", source},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SeenMaterial[0] = SeenMaterial[1] = MaterialSeen{};
        // Throws away any error still pending, so that the code read below belongs to this
        // execution.
        ErrorTake();
        ScatterFeed feed;
        // The Mesh after the refused one is not run: the execution has failed.
        feed.meshes = {MeshFor(c.target, 1), MeshFor(materials[0], 2)};
        EXPECT_EQ(PipelineExecute(source, &feed, 1), nullptr);
        EXPECT_EQ(ErrorTake().code, ErrorInvalidArgument);
        EXPECT_EQ(SeenMaterial[0].visits, 0);
        EXPECT_EQ(SeenMaterial[1].visits, 0);
        // Two entries, because the feeder offers both Meshes even after the first is refused. The
        // current pipeline must be the source each time.
        EXPECT_EQ(feed.currentAfter, (std::vector<Pipeline *>{source, source}));
        EXPECT_EQ(source->executing, 0);

        // Nothing was left half done: the same pipelines work again.
        ScatterFeed again;
        again.meshes = {MeshFor(materials[0], 2)};
        EXPECT_EQ(PipelineExecute(source, &again, 1), source);
        EXPECT_EQ(SeenMaterial[0].visits, 1);
    }
}

TEST_F(MaterialScatterTest, AFailingMaterialPipelineFailsTheExecution)
{
    // The sink's work still runs and counts its visit, but the node then reports failure, unlike
    // the refusals above where the target never starts.
    materialSinks[0]->behaviour.result = 0;
    ScatterFeed feed;
    feed.meshes = {MeshFor(materials[0], 1)};
    EXPECT_EQ(PipelineExecute(source, &feed, 1), nullptr);
    EXPECT_EQ(SeenMaterial[0].visits, 1);
    // Has to come back to 0 on the failing path too.
    EXPECT_EQ(materials[0]->executing, 0);
    EXPECT_EQ(feed.currentAfter, std::vector<Pipeline *>{source});
}

}   // namespace

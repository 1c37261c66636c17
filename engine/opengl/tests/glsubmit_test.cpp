// "OpenGLSubmitWithLight.csl" drawing on a real window: a feeder node stands in for instancing
// and hands the node a hand-made Mesh (its vertices and indices as external clusters, MeshState,
// RenderState, "Lights.csl" and the fast-copy cluster) inside a camera update; the pixels are
// read back. The camera sits at the origin looking along +z; the quads face it at z = 5 with
// normals towards it. A replaced draw function records what OpenGL holds at the draw, and under
// GL_FEEDBACK what it was given to draw. The driver's face culling is off.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <string>
#include <vector>

#include "engine/core/camera.h"
#include "engine/core/frame.h"
#include "engine/core/renderstate.h"
#include "engine/opengl/glrenderstate.h"
#include "engine/opengl/glsubmit.h"
#include "engine/opengl/tests/gl_camera_fixture.h"
#include "engine/pipe/pipemodule.h"
#include "engine/pipe/stdclusters.h"
#include "engine/world/geometry.h"
#include "engine/world/light.h"
#include "engine/world/nodes/lightnodes.h"
#include "engine/world/worldplugin.h"

namespace {

// What the feeder hands over, through ExecutionParams::data.
struct SubmitFeed {
    // The clusters point straight at these vectors and at the other fields, so the feed must stay
    // alive and its vectors must not grow while the pipeline runs.
    std::vector<InstanceVertex> vertices;
    std::vector<uint32_t> indices;
    MeshState mesh;
    // When false the RenderState cluster gets no data, and the node is expected to fall back on
    // its default record, as the "no RenderState" case of
    // TextureAndVertexAlphaFollowTheRenderState checks.
    bool withState = false;
    RenderState state = {};
    std::vector<Light *> lights;
    // False leaves "Lights.csl" without data, while true with an empty list still hands the
    // cluster over with a count of 0. ALitMeshWithoutLightsDrawsBlack runs both.
    bool withLights = true;
    const void *fastCopy = nullptr;   // "OpenGLExtensionData.csl", when set
};

// Each value is the position of its cluster in FeederClusters and is passed as the index to
// ClusterLockWrite, so the two lists must keep the same order.
enum FeederCluster : uint32_t {
    FeedVertices, FeedIndices, FeedMesh, FeedState, FeedLights, FeedExtension,
};

// The order here fixes the FeederCluster numbers. FeederRequirements and FeederValidity run
// parallel to it with one entry a cluster, so a new cluster needs an entry in all four places.
const ClusterRef FeederClusters[] = {
    {&ClusterObjSpace3DVertices, 0, 0}, {&ClusterIndices, 0, 0},
    {&ClusterMeshState, 0, 0},          {&ClusterRenderState, 0, 0},
    {&ClusterLights, 0, 0},             {&ClusterOpenGLExtensionData, 0, 0},
};
// The feeder is the first node and fills the clusters itself, so it asks for none of them on
// entry.
const int32_t FeederRequirements[] = {ClusterNotWanted, ClusterNotWanted, ClusterNotWanted,
                                      ClusterNotWanted, ClusterNotWanted, ClusterNotWanted};
// All six are declared valid on output, even though FeederBody may leave the indices, state,
// lights and extension clusters unfilled. The node that follows therefore has to look at whether a
// cluster holds data.
const int32_t FeederValidity[] = {OutputValid, OutputValid, OutputValid,
                                  OutputValid, OutputValid, OutputValid};
const NodeOutputSpec FeederOutputs[] = {{"FeederOut", FeederValidity, OutputUnchanged}};

// Points a cluster at the caller's memory instead of copying it. That is what lets the tests
// compare the cluster's data pointer with the feed's own vertices to see whether the submit node
// made a copy.
bool FeedExternal(Packet *packet, uint32_t index, const void *data, uint32_t stride,
                  size_t count)
{
    // The cast is there because the cluster call takes a non-const pointer.
    // LocalLightsBrightenThePacketsCopyOfTheVertexColours compares the source bytes after the run
    // to show that they were only read. A null result is reported as failure.
    return ClusterSetExternalData(ClusterLockWrite(packet, index), const_cast<void *>(data),
                                  stride, uint32_t(count)) != nullptr;
}

// Builds one packet from the SubmitFeed given to PipelineExecute. Vertices and MeshState are
// handed over on each run, the other four clusters only when the feed asks for them; any failure
// returns 0 before the packet is dispatched.
int32_t FeederBody(NodeInstance *node, const ExecutionParams *params)
{
    SubmitFeed *feed = static_cast<SubmitFeed *>(params->data);
    Packet *packet = PacketCreate(node);
    if (!packet ||
        !FeedExternal(packet, FeedVertices, feed->vertices.data(), sizeof(InstanceVertex),
                      feed->vertices.size()) ||
        !FeedExternal(packet, FeedMesh, &feed->mesh, sizeof(MeshState), 1)) {
        return 0;
    }
    // An empty index list leaves the cluster without data, which is how a case asks for an
    // unindexed draw.
    if (!feed->indices.empty() &&
        !FeedExternal(packet, FeedIndices, feed->indices.data(), sizeof(uint32_t),
                      feed->indices.size())) {
        return 0;
    }
    if (feed->withState &&
        !FeedExternal(packet, FeedState, &feed->state, sizeof(RenderState), 1)) {
        return 0;
    }
    if (feed->withLights &&
        !FeedExternal(packet, FeedLights, feed->lights.data(), sizeof(Light *),
                      feed->lights.size())) {
        return 0;
    }
    // The cluster's single element is the pointer itself, hence the address of the field and the
    // size of a pointer, not the vertices it leads to.
    if (feed->fastCopy &&
        !FeedExternal(packet, FeedExtension, &feed->fastCopy, sizeof(void *), 1)) {
        return 0;
    }
    // Output 0 is "FeederOut", the feeder's one output, which leads to the submit node in the
    // pipelines SubmitPipeline builds.
    return NodeDispatch(node, 0, params);
}

// The name given here is the one TheDrawFunctionCanBeReplacedAndRestored looks up when it needs a
// node of another kind than the submit node.
NodeDescriptor FeederDescriptor = NodeDescriptorOf("SubmitFeeder", FeederBody, FeederClusters,
                                                   FeederRequirements, FeederOutputs);

// The default vertex colour. It adds no light of its own, so with it whatever brightness a lit
// quad shows came from the Lights.
constexpr RGBA Black = {0, 0, 0, 255};
constexpr RGBA White = {255, 255, 255, 255};
constexpr int32_t Lit = GeomNormals | GeomLight;   // 0x30
constexpr int32_t LitModulated = Lit | GeomModulateMaterialColour;   // 0x70
const Vector YAxis = {0, 1, 0};

// The default normal points back along -z at the camera, so a light shining along +z meets the
// surface head on unless the case turns one of them.
InstanceVertex Vertex(float x, float y, float z, RGBA colour = Black,
                      Vector normal = {0, 0, -1}, float u = 0, float v = 0)
{
    return InstanceVertex{{x, y, z}, normal, colour, u, v};
}

// A Mesh at the identity, lit by default with white Material colour and coefficients 1.
SubmitFeed Feed(std::vector<InstanceVertex> vertices, std::vector<uint32_t> indices,
                int32_t flags, int32_t primitiveType = 3)
{
    // Fills in what a plain lit Mesh needs so that a case changes only the fields it is about. The
    // result is returned by value, and its vectors are first pointed at when FeederBody runs.
    SubmitFeed feed;
    feed.vertices = std::move(vertices);
    feed.indices = std::move(indices);
    feed.mesh = MeshState{};
    feed.mesh.flags = flags;
    MatrixSetIdentity(&feed.mesh.objectToWorld);
    // No case changes this matrix, not even those that move the Mesh through objectToWorld, so the
    // expected pixels rest on objectToWorld and the camera alone.
    MatrixSetIdentity(&feed.mesh.objectToCamera);
    feed.mesh.ambient = 1.0f;
    feed.mesh.diffuse = 1.0f;
    feed.mesh.colour = White;
    feed.mesh.primitiveType = primitiveType;
    feed.mesh.vertexCount = int32_t(feed.vertices.size());
    // Worked out once from the indices given here: 0 for an unindexed feed, and not updated when a
    // case replaces feed.indices later. TheDefaultDrawUsesTheIndicesWhenThereAreAny swaps in three
    // indices while this still says 2 and expects one triangle.
    feed.mesh.primitiveCount = int32_t(feed.indices.size() / 3);
    return feed;
}

// A square of half-size `half` facing the camera at depth z, centred on (cx, cy).
SubmitFeed Quad(int32_t flags, float z = 5.0f, float half = 2.0f, RGBA colour = Black,
                float cx = 0.0f, float cy = 0.0f)
{
    // The corners run round the square, and the two triangles share the diagonal from corner 0 to
    // corner 2. With half 2 at z = 5 the square reaches 320 x 2 / 5 = 128 pixels from the window's
    // centre, so it covers pixel (320, 240) and stays clear of (20, 20).
    return Feed({Vertex(cx - half, cy - half, z, colour, {0, 0, -1}, 0, 0),
                 Vertex(cx + half, cy - half, z, colour, {0, 0, -1}, 1, 0),
                 Vertex(cx + half, cy + half, z, colour, {0, 0, -1}, 1, 1),
                 Vertex(cx - half, cy + half, z, colour, {0, 0, -1}, 0, 1)},
                {0, 1, 2, 0, 2, 3}, flags);
}

// What a replaced draw function saw at the draw.
struct DrawRecord {
    // Counts on until the record is replaced, so a case that reads it starts with a fresh
    // DrawRecord.
    int32_t calls = 0;
    bool draw = true;        // go on to the default draw
    bool feedback = false;   // ... under GL_FEEDBACK, keeping what OpenGL was given
    int32_t result = 1;      // when not drawing
    uint32_t vertexCount = 0;
    uint32_t indexCount = 0;
    bool indexed = false;
    uint32_t mode = 0;
    std::vector<RGBA> colours;   // of the vertex cluster
    const void *clusterData = nullptr;
    const void *array = nullptr;   // as the node reports it
    // Starts at a value that is neither 0 nor 1, so a flag the node did not write cannot pass for
    // an answer.
    int32_t fast = -1;
    GLboolean lighting = GL_FALSE, normalize = GL_FALSE, colourMaterial = GL_FALSE;
    GLboolean colourArray = GL_FALSE, normalArray = GL_FALSE, texCoordArray = GL_FALSE;
    // Read whether or not the colour array is enabled, so it means something only together with
    // colourArray.
    GLint colourSize = 0;
    const void *vertexPointer = nullptr;
    std::vector<GLboolean> lights;   // GL_LIGHT0 ...
    std::vector<GLfloat> feedbackBuffer;
    // The number of floats glRenderMode reported on leaving feedback. OpenGL gives a negative
    // number when the buffer overflowed, and FedPrimitives then returns an empty list.
    GLint feedbackValues = 0;
};

// A draw function gets no pointer for the caller's use, so the recorder and the cases meet in this
// global. A case sets draw, feedback and result before it runs the pipeline and reads the rest
// afterwards; SetUp replaces the record for each test.
DrawRecord Record;

// Takes its notes first and draws afterwards. It has to look from inside the draw call because the
// node turns its arrays and lighting off again once the draw returns.
int32_t RecordingDraw(Packet *packet, PipelineHeap *heap, Cluster *vertices, Cluster *indices,
                      MeshState *mesh)
{
    DrawRecord &r = Record;
    ++r.calls;
    r.vertexCount = vertices ? vertices->used : 0;
    r.indexed = ClusterHasData(indices) && indices->used != 0;
    r.indexCount = r.indexed ? indices->used : 0;
    r.mode = GlSubmitPrimitiveMode(mesh->primitiveType);
    r.clusterData = vertices ? vertices->data : nullptr;
    // The record outlives a single draw, so the previous frame's colours are dropped first. The
    // colours are copied out by value, which leaves them readable after the packet is gone.
    r.colours.clear();
    if (ClusterHasData(vertices)) {
        for (uint32_t v = 0; v < vertices->used; ++v) {
            r.colours.push_back(ClusterElements<InstanceVertex>(vertices)[v].colour);
        }
    }
    // Gives the array the node says it set and whether that is the fast copy. Outside a draw the
    // same call returns null, as TheNodeLeavesOpenGLAsItFoundIt checks.
    r.array = GlSubmitCurrentVertexArray(&r.fast);
    r.lighting = glIsEnabled(GL_LIGHTING);
    r.normalize = glIsEnabled(GL_NORMALIZE);
    r.colourMaterial = glIsEnabled(GL_COLOR_MATERIAL);
    r.colourArray = glIsEnabled(GL_COLOR_ARRAY);
    r.normalArray = glIsEnabled(GL_NORMAL_ARRAY);
    r.texCoordArray = glIsEnabled(GL_TEXTURE_COORD_ARRAY);
    glGetIntegerv(GL_COLOR_ARRAY_SIZE, &r.colourSize);
    GLvoid *pointer = nullptr;
    // Asks OpenGL itself for the vertex array, so that the tests can hold the node's own report in
    // r.array against what was really set.
    glGetPointerv(GL_VERTEX_ARRAY_POINTER, &pointer);
    r.vertexPointer = pointer;
    GLint maxLights = 0;
    glGetIntegerv(GL_MAX_LIGHTS, &maxLights);
    r.lights.clear();
    // The light enumerants are consecutive from GL_LIGHT0, so all the lights the context has are
    // sampled, including ones the Mesh should have left off.
    for (GLint l = 0; l < maxLights; ++l) {
        r.lights.push_back(glIsEnabled(GLenum(GL_LIGHT0 + l)));
    }
    // With draw off nothing reaches the window, and the chosen result goes back to the node: 1
    // passes for a finished draw, 0 for a failed one.
    if (!r.draw) {
        return r.result;
    }
    if (!r.feedback) {
        return GlSubmitDefaultDraw(packet, heap, vertices, indices, mesh);
    }
    // GL_2D stores two floats a vertex, so a triangle takes a token, a count and six coordinates,
    // 8 values in all, and the 4096 floats hold far more than the few primitives drawn here.
    r.feedbackBuffer.assign(4096, 0.0f);
    // The buffer has to be given before feedback mode is entered, otherwise OpenGL refuses the
    // mode. While the mode lasts, primitives go to the buffer and no pixel is written.
    glFeedbackBuffer(GLsizei(r.feedbackBuffer.size()), GL_2D, r.feedbackBuffer.data());
    glRenderMode(GL_FEEDBACK);
    const int32_t drawn = GlSubmitDefaultDraw(packet, heap, vertices, indices, mesh);
    // Going back to GL_RENDER is what yields the number of values written, and it also lets later
    // draws reach the window again. It happens whether or not the draw succeeded.
    r.feedbackValues = glRenderMode(GL_RENDER);
    return drawn;
}

// The primitives OpenGL was given under feedback, each as its window positions.
struct FedPrimitive {
    GLenum token;   // GL_POINT_TOKEN, GL_LINE_TOKEN (resets included), GL_POLYGON_TOKEN
    std::vector<std::array<float, 2>> positions;
};

// Walks the feedback buffer entry by entry: a token, for polygons a vertex count, then x and y for
// each vertex. An indexed quad gives two polygon entries of 8 values, so the walk ends at 16 with
// two primitives.
std::vector<FedPrimitive> FedPrimitives(const DrawRecord &r)
{
    std::vector<FedPrimitive> primitives;
    const GLfloat *b = r.feedbackBuffer.data();
    GLint k = 0;
    // Reads n positions and moves k past them. The bound on k stops it at the end of the reported
    // values, so an entry that was cut short yields fewer positions.
    auto take = [&](FedPrimitive &p, int n) {
        for (int i = 0; i < n && k + 1 < r.feedbackValues; ++i, k += 2) {
            p.positions.push_back({b[k], b[k + 1]});
        }
    };
    while (k < r.feedbackValues) {
        const GLenum token = GLenum(b[k++]);
        FedPrimitive p{token, {}};
        if (token == GL_POINT_TOKEN) {
            take(p, 1);
        } else if (token == GL_LINE_TOKEN || token == GL_LINE_RESET_TOKEN) {
            // OpenGL marks a segment that restarts the line stipple with its own token, such as
            // the first one of a strip. Folding both tokens into one lets a strip of six vertices
            // count simply as five lines.
            p.token = GL_LINE_TOKEN;
            take(p, 2);
        } else if (token == GL_POLYGON_TOKEN) {
            const int n = int(b[k++]);
            take(p, n);
        } else {
            // The length of an unknown entry is not known, so the walk cannot step over it and
            // stops with what it has.
            break;   // nothing else is drawn here
        }
        primitives.push_back(p);
    }
    return primitives;
}

// Set by a case before it runs the pipeline. TestHardwareQuery hands the same answer back for
// whichever Light it is asked about.
LightHardwareParameters QueryAnswer;

void TestHardwareQuery(const Light *, LightHardwareParameters *parameters)
{
    *parameters = QueryAnswer;
}

// Expected to stay 0 throughout: the cases need the function pointer to be present, not to be
// called.
int32_t FakeRangeCalls = 0;
void APIENTRY FakeVertexArrayRange(GLsizei, const void *)
{
    ++FakeRangeCalls;
}

// How a case places a Light: no Frame, or a Frame turned about y and moved.
struct LightPlace {
    // False leaves the Light without a Frame, so it has neither place nor direction, and aboutY
    // and position are ignored.
    bool framed = true;
    // In degrees. 0 leaves the Light shining along +z, the way the camera looks.
    float aboutY = 0.0f;
    Vector position = {0, 0, 0};
};

// The type is a plain number so that a case can also ask for one the submit node does not know,
// such as 77.
struct LightRecipe {
    uint8_t type;
    LightColour colour;
    LightPlace place = {};
    float radius = 0.0f;
    // MakeLight turns this into radians. It is measured from the axis to the edge of the cone: 30
    // here arrives as a GL_SPOT_CUTOFF of 30, which OpenGL counts the same way.
    float coneDegrees = 180.0f;
};

// Keeps a camera update open for the whole test, because the pipelines draw inside one. The Make
// and Pipeline helpers note what they create in the member lists; ForgetScene destroys those
// things and ends the update before the base class takes the engine down.
class GlSubmitTest : public GlCameraEngineTest {
protected:
    // Owned by the fixture: pipelines a case builds stay alive until ForgetScene, also when an
    // assertion leaves the case early.
    std::vector<Pipeline *> pipelines;
    std::vector<Light *> lights;
    // Kept apart from the Lights because destroying a Light is not relied on to destroy its Frame;
    // DestroyLights handles both lists.
    std::vector<Frame *> lightFrames;
    // Holds a meaningful value only while rangeFaked is true. The flag is needed because the saved
    // pointer may itself be null.
    GlVertexArrayRangeFunction savedRange = nullptr;
    bool rangeFaked = false;

    void AttachPlugins() override
    {
        ASSERT_TRUE(WorldPluginAttachModules());
    }

    void SetUp() override
    {
        // Before EngineInit: the module takes its place in the core order.
        ASSERT_TRUE(PipelineProvideModules());
        GlCameraEngineTest::SetUp();
        // A failed ASSERT in the base class leaves only that function, so without this check the
        // set-up would go on with a missing camera or window.
        if (HasFatalFailure()) {
            return;
        }
        // The record is a global and would otherwise still carry the settings of the test before,
        // such as draw = false.
        Record = DrawRecord{};
        BeginFrame();
    }

    // The process-wide hooks are put back first, then the scene goes while the engine is still
    // running, and the base class comes last.
    void TearDown() override
    {
        if (rangeFaked) {
            GlExtensions.vertexArrayRange = savedRange;
        }
        // The query is shared by the whole process, so leaving it set would change the attenuation
        // of hardware lights in later tests.
        LightSetHardwareQuery(nullptr);
        ForgetScene();
        GlCameraEngineTest::TearDown();
    }

    // Used by SetUp and again after an engine restart, since culling has to be turned off anew for
    // a new context. Without that, the winding of a quad could decide whether it is seen at all.
    void BeginFrame()
    {
        ASSERT_EQ(CameraBeginUpdate(camera), camera);
        ASSERT_EQ(RenderStateSet(RsCullMode, RenderStateValue(CullNone)), 1);
        ClearWindow(0, 0, 0);
    }

    // Serves both TearDown and RestartEngine. Clearing the lists makes a second call harmless, and
    // the update is ended only if one is open, so it also works after a set-up that stopped half
    // way.
    void ForgetScene()
    {
        for (Pipeline *pipeline : pipelines) {
            PipelineDestroy(pipeline);
        }
        pipelines.clear();
        DestroyLights();
        if (CurrentGlobals->currentCamera) {
            CameraEndUpdate(CurrentGlobals->currentCamera);
        }
    }

    // The cases call this at the end of each round, so that one round's Lights do not pile up
    // until the test is over.
    void DestroyLights()
    {
        for (Light *light : lights) {
            // Letting go of the Frame first means that no Light still refers to one when the
            // Frames are destroyed in the second loop.
            LightSetFrame(light, nullptr);
            LightDestroy(light);
        }
        for (Frame *f : lightFrames) {
            FrameDestroy(f);
        }
        lights.clear();
        lightFrames.clear();
    }

    // Stops and starts the engine as the application does between sessions; what the stop's
    // module closes take (the camera, its Frame and raster) is made again.
    void RestartEngine()
    {
        // The pipelines, the Lights and the open update belong to the running session, so they go
        // before the camera and the engine do.
        ForgetScene();
        CameraSetFrame(camera, nullptr);
        CameraDestroy(camera);
        FrameDestroy(frame);
        RasterDestroy(window);
        // If stopping or starting fails, the ASSERT returns from here with null members instead of
        // pointers to destroyed objects.
        camera = nullptr;
        frame = nullptr;
        window = nullptr;
        ASSERT_TRUE(EngineStop());
        // A failed ASSERT leaves only this function, so the caller has to check HasFatalFailure
        // before it goes on.
        ASSERT_TRUE(EngineStart());
        camera = CameraCreate();
        frame = FrameCreate();
        window = RasterCreate(WindowWidth, WindowHeight, 0, RasterTypeCamera);
        ASSERT_NE(camera, nullptr);
        ASSERT_NE(frame, nullptr);
        ASSERT_NE(window, nullptr);
        CameraSetFrame(camera, frame);
        CameraSetRaster(camera, window);
        // ForgetScene ended the old update, and the drawing that follows needs an open one on the
        // new camera.
        BeginFrame();
    }

    // Makes the vertex-array range look present by filling in its function pointer. The real
    // pointer has to be put back before this is called again, otherwise the second call would save
    // the fake as the original.
    void FakeFastMemory()
    {
        savedRange = GlExtensions.vertexArrayRange;
        rangeFaked = true;
        GlExtensions.vertexArrayRange = FakeVertexArrayRange;
    }

    // Returns null if creation fails, having already reported it. An EXPECT is used because ASSERT
    // cannot return from a function with a result.
    Light *MakeLight(const LightRecipe &recipe)
    {
        Light *light = LightCreate(recipe.type);
        EXPECT_NE(light, nullptr);
        if (!light) {
            return nullptr;
        }
        // Noted as soon as it exists, so it is destroyed with the others whatever happens in the
        // rest of the set-up.
        lights.push_back(light);
        LightSetColour(light, &recipe.colour);
        LightSetRadius(light, recipe.radius);
        LightSetConeAngle(light, recipe.coneDegrees * std::numbers::pi_v<float> / 180.0f);
        if (recipe.place.framed) {
            Frame *f = FrameCreate();
            EXPECT_NE(f, nullptr);
            lightFrames.push_back(f);
            // The turn replaces the Frame's matrix and the move is applied after it, so the Light
            // ends up exactly at the given position. In the other order the position itself would
            // be swung about the y axis.
            FrameRotate(f, &YAxis, recipe.place.aboutY, CombineReplace);
            FrameTranslate(f, &recipe.place.position, CombinePostConcat);
            LightSetFrame(light, f);
        }
        return light;
    }

    // Keeps the order of the recipes. That order matters where a test runs out of OpenGL lights or
    // checks which GL_LIGHT number is on.
    std::vector<Light *> MakeLights(const std::vector<LightRecipe> &recipes)
    {
        std::vector<Light *> made;
        for (const LightRecipe &recipe : recipes) {
            made.push_back(MakeLight(recipe));
        }
        return made;
    }

    Pipeline *SubmitPipeline()
    {
        // The list ends with a null, and its order is the order the nodes are chained in: the
        // feeder first, then the node under test.
        NodeDescriptor *nodes[] = {&FeederDescriptor, OpenGLSubmitWithLightGetDescriptor(),
                                   nullptr};
        Pipeline *pipeline = PipelineCreate();
        // Stored before it is built, so a pipeline whose building fails is destroyed with the
        // rest.
        pipelines.push_back(pipeline);
        // Lock, add and unlock are nested so that the result of one goes straight into the next,
        // and a null at the end is taken as the failure of the whole.
        if (!PipelineUnlock(PipelineAddNodes(PipelineLock(pipeline), nullptr, nodes))) {
            ADD_FAILURE() << "building failed: error " << std::hex << ErrorTake().code;
            return nullptr;
        }
        return pipeline;
    }

    static NodeInstance *SubmitNode(Pipeline *pipeline)
    {
        return PipelineFindNodeByName(pipeline, "OpenGLSubmitWithLight.csl", nullptr);
    }

    // A pipeline whose submit node draws through RecordingDraw.
    Pipeline *RecordingPipeline()
    {
        // Null means that SubmitPipeline failed and has already added its failure, so callers only
        // need to stop.
        Pipeline *pipeline = SubmitPipeline();
        if (pipeline) {
            EXPECT_EQ(GlSubmitSetDrawFunction(SubmitNode(pipeline), RecordingDraw), 1);
        }
        return pipeline;
    }

    // One frame's execution, which must leave OpenGL without an error.
    static bool Run(Pipeline *pipeline, SubmitFeed *feed)
    {
        // PipelineExecute gives the pipeline back on success, hence the comparison. The result is
        // returned rather than asserted because some cases expect the run to fail.
        const bool ran = PipelineExecute(pipeline, feed, 1) == pipeline;
        // OpenGL keeps an error until it is read, so this also catches one raised by a call the
        // test made before the run.
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        return ran;
    }
};

// Compares the three colour channels and leaves alpha out. The tolerance allows for the rounding
// of products such as 0.3 x 255 = 76.5.
void ExpectNear(const Pixel &pixel, int red, int green, int blue, int tolerance,
                const char *what = "")
{
    EXPECT_NEAR(pixel[0], red, tolerance) << what;
    EXPECT_NEAR(pixel[1], green, tolerance) << what;
    EXPECT_NEAR(pixel[2], blue, tolerance) << what;
}

constexpr LightColour Grey03 = {0.3f, 0.3f, 0.3f, 1.0f};
// Chosen to add up to 1 with Grey03: an ambient 0.3 and a facing 0.7 give exactly 255, and
// anything that weakens the directional part shows at once.
constexpr LightColour Grey07 = {0.7f, 0.7f, 0.7f, 1.0f};
constexpr LightColour WhiteLight = {1.0f, 1.0f, 1.0f, 1.0f};
const LightPlace NoFrame = {false};
// A directional Light's at-vector (0, 0, 1) shines along the view onto the quads' faces.
const LightPlace Facing = {};
// The cosine of 60 degrees is 0.5, so Grey07 gives 0.35. With the ambient 0.3 that makes 0.65 x
// 255 = 165.75, the 166 expected in several tests.
const LightPlace At60 = {true, 60.0f};
const LightPlace Behind = {true, 180.0f};

// ---------------------------------------------------------------------------------------------

// What reaches the pixel from ambient and directional Lights, the Material and the flags.
TEST_F(GlSubmitTest, AmbientAndDirectionalLightsLightTheMeshAsOpenGLLights)
{
    // The expected values follow from colour x coefficient x 255, added up and held to 255. Two
    // ambient Lights give 0.6 x 255 = 153, a coefficient of 0.5 gives 0.15 x 255 = 38, and a
    // prelit red of 100 with ambient 0.3 gives 176.
    const struct {
        const char *name;
        int32_t flags;
        RGBA material;
        float ambientCoefficient;
        RGBA vertexColour;
        std::vector<LightRecipe> lights;
        std::array<int, 3> expected;
        int tolerance;
    } cases[] = {
        {"ambient 0.3 alone", LitModulated, White, 1.0f, Black,
         {{LightAmbient, Grey03}}, {76, 76, 76}, 1},
        {"ambient and a directional Light facing", LitModulated, White, 1.0f, Black,
         {{LightAmbient, Grey03}, {LightDirectional, Grey07, Facing}}, {255, 255, 255}, 0},
        {"ambient and a directional Light at 60 degrees", LitModulated, White, 1.0f, Black,
         {{LightAmbient, Grey03}, {LightDirectional, Grey07, At60}}, {166, 166, 166}, 1},
        {"directional Light from behind adds nothing", LitModulated, White, 1.0f, Black,
         {{LightAmbient, Grey03}, {LightDirectional, Grey07, Behind}}, {76, 76, 76}, 1},
        {"directional Light without a Frame adds nothing", LitModulated, White, 1.0f, Black,
         {{LightAmbient, Grey03}, {LightDirectional, Grey07, NoFrame}}, {76, 76, 76}, 1},
        {"two ambient Lights add up", LitModulated, White, 1.0f, Black,
         {{LightAmbient, Grey03}, {LightAmbient, Grey03}}, {153, 153, 153}, 1},
        {"a coloured ambient Light", LitModulated, White, 1.0f, Black,
         {{LightAmbient, {0.3f, 0.0f, 0.6f, 1.0f}}}, {76, 0, 153}, 1},
        {"the ambient coefficient scales ambient light", LitModulated, White, 0.5f, Black,
         {{LightAmbient, Grey03}}, {38, 38, 38}, 1},
        {"a red Material modulates both", LitModulated, RGBA{255, 0, 0, 255}, 1.0f, Black,
         {{LightAmbient, Grey03}, {LightDirectional, Grey07, Facing}}, {255, 0, 0}, 0},
        {"without modulation the Material colour is not used", Lit, RGBA{255, 0, 0, 255},
         1.0f, Black, {{LightAmbient, Grey03}, {LightDirectional, Grey07, Facing}},
         {255, 255, 255}, 0},
        {"no GeomLight, not prelit: black", GeomNormals | GeomModulateMaterialColour, White,
         1.0f, Black, {{LightAmbient, Grey03}, {LightDirectional, Grey07, Facing}}, {0, 0, 0},
         0},
        {"no GeomLight, prelit: the vertex colours", GeomNormals | GeomPrelit, White, 1.0f,
         RGBA{200, 100, 50, 255}, {{LightAmbient, Grey03}}, {200, 100, 50}, 0},
        {"prelit colours are emitted and ambient light added", Lit | GeomPrelit, White, 1.0f,
         RGBA{100, 40, 0, 255}, {{LightAmbient, Grey03}}, {176, 116, 76}, 1},
        {"a type this node does not know is ignored", LitModulated, White, 1.0f, Black,
         {{LightAmbient, Grey03}, {uint8_t(77), WhiteLight, Facing}}, {76, 76, 76}, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared to a dark blue, not black, so that a quad drawn black can be told from a quad
        // that was not drawn.
        ClearWindow(0, 0, 64);
        Pipeline *pipeline = SubmitPipeline();
        ASSERT_NE(pipeline, nullptr);
        SubmitFeed feed = Quad(c.flags, 5.0f, 2.0f, c.vertexColour);
        feed.mesh.colour = c.material;
        feed.mesh.ambient = c.ambientCoefficient;
        feed.lights = MakeLights(c.lights);
        ASSERT_TRUE(Run(pipeline, &feed));
        ExpectNear(WindowPixel(320, 240), c.expected[0], c.expected[1], c.expected[2],
                   c.tolerance);
        EXPECT_EQ(WindowPixel(20, 20), (Pixel{0, 0, 64, 255})) << "outside the quad";
        // The next case brings its own Lights; these are no longer needed once the pixels have
        // been read.
        DestroyLights();
    }
}

// Without "Lights.csl", or with it empty, a lit Mesh draws unlit: black.
TEST_F(GlSubmitTest, ALitMeshWithoutLightsDrawsBlack)
{
    for (bool withLights : {false, true}) {
        SCOPED_TRACE(withLights ? "empty Lights.csl" : "no Lights.csl");
        ClearWindow(0, 0, 64);
        Pipeline *pipeline = RecordingPipeline();
        ASSERT_NE(pipeline, nullptr);
        // The vertices are light grey but the flags do not say prelit, so a node that sent the
        // vertex colours anyway would show 200 instead of black.
        SubmitFeed feed = Quad(LitModulated, 5.0f, 2.0f, RGBA{200, 200, 200, 255});
        feed.withLights = withLights;
        ASSERT_TRUE(Run(pipeline, &feed));
        ExpectNear(WindowPixel(320, 240), 0, 0, 0, 0);
        EXPECT_EQ(Record.lighting, GL_FALSE);
        EXPECT_EQ(Record.colourArray, GL_FALSE);
    }
}

// The Mesh turns under a Light fixed in the world: OpenGL must light it from the world's
// direction, which it does only when the Light is placed under the camera's matrix and the
// Mesh's normals go through the Mesh's own.
TEST_F(GlSubmitTest, ATurnedMeshIsLitFromTheLightsWorldDirection)
{
    // What counts is the angle between the turned face and the Light: 60 against 60 leaves 0
    // degrees, 60 against 0 leaves 60. At 120 degrees the cosine is negative and is taken as 0,
    // which leaves the ambient 76.
    const struct {
        float meshAboutY;
        float lightAboutY;
        int expected;
    } cases[] = {
        {60.0f, 60.0f, 255},   // the turned face looks straight at the Light
        {60.0f, 0.0f, 166},    // 60 degrees between them
        {0.0f, 60.0f, 166},
        {60.0f, -60.0f, 76},   // 120 degrees: ambient alone
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.meshAboutY) + " / " + std::to_string(c.lightAboutY));
        ClearWindow(0, 0, 64);
        Pipeline *pipeline = SubmitPipeline();
        ASSERT_NE(pipeline, nullptr);
        // Built at z = 0 so that the turn is about the quad's own centre. The move to z = 5
        // follows, and the centre stays under the pixel that is read at any angle.
        SubmitFeed feed = Quad(LitModulated, 0.0f, 2.0f);
        const Vector away = {0, 0, 5};
        MatrixRotate(&feed.mesh.objectToWorld, &YAxis, c.meshAboutY, CombineReplace);
        MatrixTranslate(&feed.mesh.objectToWorld, &away, CombinePostConcat);
        feed.lights = MakeLights({{LightAmbient, Grey03},
                                  {LightDirectional, Grey07, {true, c.lightAboutY}}});
        ASSERT_TRUE(Run(pipeline, &feed));
        ExpectNear(WindowPixel(320, 240), c.expected, c.expected, c.expected, 1);
        DestroyLights();
    }
}

// The world matrix goes to OpenGL without its flag and pad words: words that would be a fourth
// column of ones must not move or hide the Mesh.
TEST_F(GlSubmitTest, TheWorldMatrixPlacesTheMeshWhateverItsFlagAndPadWords)
{
    Pipeline *pipeline = SubmitPipeline();
    ASSERT_NE(pipeline, nullptr);
    // The same quad in world coordinates: where it lands and its depth. World +x is the view's
    // left: x = 1.5 at z = 5 lands at column 320 - 0.3 x 320 = 224.
    SubmitFeed reference = Quad(GeomPrelit, 5.0f, 0.5f, RGBA{0, 255, 0, 255}, 1.5f);
    ASSERT_TRUE(Run(pipeline, &reference));
    ASSERT_EQ(WindowPixel(224, 240), (Pixel{0, 255, 0, 255}));
    // The depth is kept as well as the colour because a wrong w can leave the quad on the same
    // pixel, only at another depth.
    const float depth = DepthAt(224, 240);
    ClearWindow(0, 0, 0);

    // Away from the Mesh's origin, where words taken for a fourth column would change w (and
    // so the depth; from the camera's place the direction stays).
    SubmitFeed feed = Quad(GeomPrelit, 1.0f, 0.5f, RGBA{0, 255, 0, 255});
    // The centre (0, 0, 1) moved by (1.5, 0, 4) comes to (1.5, 0, 5), the centre of the reference
    // quad. If the four words were taken as a column of ones, w there would be 0 + 0 + 1 + 1 = 2
    // and the depth would change.
    const Vector place = {1.5f, 0.0f, 4.0f};
    MatrixTranslate(&feed.mesh.objectToWorld, &place, CombineReplace);
    const float one = 1.0f;
    // The words are integers, so the bit pattern of 1.0f is copied into them. Assigning the float
    // would store the integer 1, which read as a float is next to 0 and would test nothing.
    uint32_t oneBits;
    std::memcpy(&oneBits, &one, sizeof(one));
    feed.mesh.objectToWorld.flags = oneBits;   // no identity flag
    feed.mesh.objectToWorld.pad1 = oneBits;
    feed.mesh.objectToWorld.pad2 = oneBits;
    feed.mesh.objectToWorld.pad3 = oneBits;
    // Taken inside the camera update, so this is the camera's matrix, which the node has to put
    // back after placing the Mesh.
    GLfloat before[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, before);
    ASSERT_TRUE(Run(pipeline, &feed));
    EXPECT_EQ(WindowPixel(224, 240), (Pixel{0, 255, 0, 255}));
    EXPECT_NEAR(DepthAt(224, 240), depth, 1e-5f);
    // Column 320 is where the quad would land if its move were lost, and 416 = 320 + 96 is where
    // it would land if x were mirrored.
    EXPECT_EQ(WindowPixel(320, 240), (Pixel{0, 0, 0, 255}));
    EXPECT_EQ(WindowPixel(416, 240), (Pixel{0, 0, 0, 255}));
    GLfloat after[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, after);
    EXPECT_EQ(std::memcmp(before, after, sizeof(before)), 0) << "the camera's matrix again";
    // A depth of 1 is the bottom of the stack, so the node took off whatever it pushed.
    EXPECT_EQ(Integer(GL_MODELVIEW_STACK_DEPTH), 1);
}

// The engine's local Lights, lit in software into the packet's copy of the vertex colours:
// a centre vertex 5 from the Light along its normal, radius 10, gets
// (1/5 - 1/10) x 5 x 255 = 127.5 per unit of Light and diffuse coefficient.
TEST_F(GlSubmitTest, LocalLightsBrightenThePacketsCopyOfTheVertexColours)
{
    const Vector origin = {0, 0, 0};
    // Results are cut down, not rounded: half the diffuse gives 63.75 and 63 is expected. Sums
    // stop at 255, as in 200 + 127, and alpha stays as it was. For the spot Light, the vertex at
    // (6, 0, 5) is about 7.8 away, inside the radius, but some 50 degrees off the axis and so
    // outside the cone of 45.
    const struct {
        const char *name;
        std::vector<InstanceVertex> vertices;
        std::vector<LightRecipe> lights;
        int32_t flags;
        RGBA material;
        float diffuse;
        float scale;    // of the world matrix, which then also moves the Mesh to z = 5
        std::vector<RGBA> expected;
        bool copied;
    } cases[] = {
        {"point Light, radius 10, at distance 5",
         {Vertex(0, 0, 5), Vertex(0, 0, 5, RGBA{10, 20, 30, 40})},
         {{LightPoint, WhiteLight, {true, 0, origin}, 10.0f}}, Lit, White, 1.0f, 1.0f,
         {{127, 127, 127, 255}, {137, 147, 157, 40}}, true},
        {"sums are held to 255",
         {Vertex(0, 0, 5, RGBA{200, 100, 0, 255})},
         {{LightPoint, WhiteLight, {true, 0, origin}, 10.0f}}, Lit, White, 1.0f, 1.0f,
         {{255, 227, 127, 255}}, true},
        {"a coloured Light and the diffuse coefficient",
         {Vertex(0, 0, 5)},
         {{LightPoint, {1.0f, 0.5f, 0.0f, 1.0f}, {true, 0, origin}, 10.0f}}, Lit, White,
         0.5f, 1.0f, {{63, 31, 0, 255}}, true},
        {"the Material colour modulates the Light, not the vertex",
         {Vertex(0, 0, 5, RGBA{0, 0, 100, 255})},
         {{LightPoint, WhiteLight, {true, 0, origin}, 10.0f}}, LitModulated,
         RGBA{255, 0, 0, 128}, 1.0f, 1.0f, {{127, 0, 100, 255}}, true},
        {"beyond the radius, facing away, or at radius 0: unchanged",
         {Vertex(0, 0, 12, RGBA{1, 2, 3, 4}), Vertex(0, 0, 5, RGBA{5, 6, 7, 8}, {0, 0, 1}),
          Vertex(0, 0, 5)},
         {{LightPoint, WhiteLight, {true, 0, origin}, 10.0f},
          {LightPoint, WhiteLight, {true, 0, origin}, 0.0f}},
         Lit, White, 1.0f, 1.0f, {{1, 2, 3, 4}, {5, 6, 7, 8}, {127, 127, 127, 255}}, true},
        {"a spot Light skips what faces away or lies outside its cone, lights what follows",
         {Vertex(0, 0, 5, RGBA{10, 20, 30, 255}, {0, 0, 1}), Vertex(0, 0, 5),
          Vertex(6, 0, 5, RGBA{9, 9, 9, 255}), Vertex(0, 0, 5)},
         {{LightSpot, WhiteLight, {true, 0, origin}, 10.0f, 45.0f}}, Lit, White, 1.0f, 1.0f,
         {{10, 20, 30, 255}, {127, 127, 127, 255}, {9, 9, 9, 255}, {127, 127, 127, 255}},
         true},
        {"the Mesh's own space: moved and scaled by 2",
         {Vertex(0, 0, 0)},
         {{LightPoint, WhiteLight, {true, 0, origin}, 10.0f}}, Lit, White, 1.0f, 2.0f,
         {{127, 127, 127, 255}}, true},
        {"a local Light without a Frame adds nothing and copies nothing",
         {Vertex(0, 0, 5, RGBA{1, 2, 3, 4})},
         {{LightPoint, WhiteLight, NoFrame, 10.0f}}, Lit, White, 1.0f, 1.0f,
         {{1, 2, 3, 4}}, false},
        {"without GeomLight nothing is lit",
         {Vertex(0, 0, 5, RGBA{1, 2, 3, 4})},
         {{LightPoint, WhiteLight, {true, 0, origin}, 10.0f}}, GeomNormals | GeomPrelit,
         White, 1.0f, 1.0f, {{1, 2, 3, 4}}, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Pipeline *pipeline = RecordingPipeline();
        ASSERT_NE(pipeline, nullptr);
        // Only the colours handed to the draw matter here, so nothing is drawn and the vertices
        // may lie on top of each other.
        Record.draw = false;
        std::vector<uint32_t> indices;
        for (uint32_t v = 0; v < c.vertices.size(); ++v) {
            indices.push_back(v);
        }
        // Primitive type 0 draws points, so any number of vertices is a valid Mesh, with each
        // index naming its own vertex.
        SubmitFeed feed = Feed(c.vertices, indices, c.flags, 0);
        feed.mesh.colour = c.material;
        feed.mesh.diffuse = c.diffuse;
        // In the Mesh's space the sum becomes (1/2.5 - 1/5) x 2.5 x 255 = 127.5, the same as in
        // the world. Scaling only the distance or only the radius would give something else.
        if (c.scale != 1.0f) {
            // Vertex z 0 scaled and moved to z 5: the Light 5 away in the world, 2.5 in the
            // Mesh's space, whose radius is 5 there.
            const Vector scale = {c.scale, c.scale, c.scale};
            const Vector place = {0, 0, 5};
            MatrixScale(&feed.mesh.objectToWorld, &scale, CombineReplace);
            MatrixTranslate(&feed.mesh.objectToWorld, &place, CombinePostConcat);
        }
        feed.lights = MakeLights(c.lights);
        // A copy from before the first frame, to be compared with the feed after each run.
        const std::vector<InstanceVertex> source = feed.vertices;
        // The second run shows that light does not build up. A vertex that starts at 10 becomes
        // 137 in both frames; lit on top of the first result it would reach 255.
        for (int frameNumber = 0; frameNumber < 2; ++frameNumber) {
            SCOPED_TRACE(frameNumber == 0 ? "first frame" : "second frame");
            ASSERT_TRUE(Run(pipeline, &feed));
            ASSERT_EQ(Record.colours.size(), c.expected.size());
            for (size_t v = 0; v < c.expected.size(); ++v) {
                EXPECT_EQ(Record.colours[v].red, c.expected[v].red) << v;
                EXPECT_EQ(Record.colours[v].green, c.expected[v].green) << v;
                EXPECT_EQ(Record.colours[v].blue, c.expected[v].blue) << v;
                EXPECT_EQ(Record.colours[v].alpha, c.expected[v].alpha) << v;
            }
            // A different pointer means that the node lit a copy of its own. Where no Light
            // applies, the cluster must still point at the feed's vertices.
            EXPECT_EQ(Record.clusterData != feed.vertices.data(), c.copied);
            EXPECT_EQ(Record.array, Record.clusterData) << "OpenGL draws what was lit";
            EXPECT_EQ(Record.vertexPointer, Record.clusterData);
            EXPECT_EQ(std::memcmp(source.data(), feed.vertices.data(),
                                  source.size() * sizeof(InstanceVertex)),
                      0)
                << "the source vertices are only read";
        }
        DestroyLights();
    }
}

// The software-lit colours reach the pixels: through the colour array without OpenGL
// lighting, and as emission beside an ambient Light. The quad's corners lie sqrt(33) from the
// Light: (1/sqrt(33) - 1/10) x 5 x 255 = 94.
TEST_F(GlSubmitTest, SoftwareLitColoursAreDrawn)
{
    // The corners are sqrt(2 x 2 + 2 x 2 + 5 x 5) = sqrt(33) away. They are alike, so the colour
    // is flat across the quad and the centre pixel shows the same 94, or 94 + 76 = 170 with the
    // ambient Light.
    const struct {
        const char *name;
        bool ambient;
        int expected;
        GLboolean lighting;
    } cases[] = {
        {"the point Light alone", false, 94, GL_FALSE},
        {"with ambient 0.3", true, 94 + 76, GL_TRUE},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ClearWindow(0, 0, 64);
        Pipeline *pipeline = RecordingPipeline();
        ASSERT_NE(pipeline, nullptr);
        SubmitFeed feed = Quad(LitModulated);
        std::vector<LightRecipe> recipes;
        if (c.ambient) {
            recipes.push_back({LightAmbient, Grey03});
        }
        recipes.push_back({LightPoint, WhiteLight, {true, 0, {0, 0, 0}}, 10.0f});
        feed.lights = MakeLights(recipes);
        ASSERT_TRUE(Run(pipeline, &feed));
        ASSERT_EQ(Record.colours.size(), 4u);
        for (const RGBA &colour : Record.colours) {
            EXPECT_EQ(colour.red, 94);
        }
        EXPECT_EQ(Record.lighting, c.lighting);
        EXPECT_EQ(Record.colourArray, GL_TRUE);
        // Colour material follows lighting: with lighting on it carries the vertex colours in as
        // emission, and without lighting the colour array is drawn as it is.
        EXPECT_EQ(Record.colourMaterial, c.lighting);
        ExpectNear(WindowPixel(320, 240), c.expected, c.expected, c.expected, 1);
        DestroyLights();
    }
}

// With as many Lights as OpenGL has, the Lights after them are not looked at, ambient and
// local ones included.
TEST_F(GlSubmitTest, LightsBeyondOpenGLsCountAreNotProcessed)
{
    const int32_t maxLights = Integer(GL_MAX_LIGHTS);
    // OpenGL guarantees at least eight lights, so a smaller number would mean that the query
    // itself went wrong.
    ASSERT_GE(maxLights, 8);
    const struct {
        const char *name;
        int32_t directional;   // from behind: they add nothing themselves
        LightRecipe last;
        int expected;
        uint8_t lastVertexRed;
    } cases[] = {
        {"all OpenGL lights, then an ambient Light", maxLights, {LightAmbient, Grey03}, 0, 0},
        {"one fewer, then an ambient Light", maxLights - 1, {LightAmbient, Grey03}, 76, 0},
        {"all OpenGL lights, then a facing directional Light", maxLights,
         {LightDirectional, WhiteLight, Facing}, 0, 0},
        {"all OpenGL lights, then a point Light", maxLights,
         {LightPoint, WhiteLight, {true, 0, {0, 0, 0}}, 10.0f}, 0, 0},
        {"one fewer, then a point Light", maxLights - 1,
         {LightPoint, WhiteLight, {true, 0, {0, 0, 0}}, 10.0f}, 94, 94},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ClearWindow(0, 0, 64);
        Pipeline *pipeline = RecordingPipeline();
        ASSERT_NE(pipeline, nullptr);
        SubmitFeed feed = Quad(LitModulated);
        // Each of these takes up an OpenGL light yet adds nothing to the picture, as it shines on
        // the quad from behind. Any brightness that is seen must therefore come from the last
        // Light.
        std::vector<LightRecipe> recipes(size_t(c.directional),
                                     LightRecipe{LightDirectional, WhiteLight, Behind});
        recipes.push_back(c.last);
        feed.lights = MakeLights(recipes);
        ASSERT_TRUE(Run(pipeline, &feed));
        ExpectNear(WindowPixel(320, 240), c.expected, c.expected, c.expected, 1);
        ASSERT_EQ(Record.lights.size(), size_t(maxLights));
        for (int32_t l = 0; l < maxLights; ++l) {
            // Ambient and point Lights take no OpenGL light of their own, so the number switched
            // on equals the number of directional Lights filling the list.
            EXPECT_EQ(Record.lights[size_t(l)], l < c.directional ? GL_TRUE : GL_FALSE) << l;
        }
        ASSERT_FALSE(Record.colours.empty());
        // The vertex colour tells whether the point Light was worked out in software: 94 when it
        // was reached, 0 when the list had already been cut off.
        EXPECT_EQ(Record.colours[0].red, c.lastVertexRed);
        DestroyLights();
    }
}

// Meshes one after another enable and disable only the lights each one uses.
TEST_F(GlSubmitTest, EachMeshHasExactlyItsOwnLightsOn)
{
    // One pipeline serves all the Meshes, so what one Mesh leaves switched on is there when the
    // next one is drawn.
    Pipeline *pipeline = RecordingPipeline();
    ASSERT_NE(pipeline, nullptr);
    const std::vector<Light *> three = MakeLights({{LightDirectional, Grey07, Facing},
                                                   {LightDirectional, Grey07, Behind},
                                                   {LightDirectional, Grey07, Behind}});
    // The order goes up and down on purpose. From 3 to 1 two lights must go off, from 1 to 3 they
    // must come back, and a Mesh without GeomLight must have none on although it is given three.
    const struct {
        size_t lights;
        int32_t flags;
        size_t on;
    } meshes[] = {{3, LitModulated, 3}, {1, LitModulated, 1}, {3, LitModulated, 3},
                  {3, GeomNormals, 0},  {2, LitModulated, 2}, {0, LitModulated, 0}};
    for (const auto &m : meshes) {
        SCOPED_TRACE(std::to_string(m.lights) + " Lights, flags " + std::to_string(m.flags));
        SubmitFeed feed = Quad(m.flags);
        feed.lights.assign(three.begin(), three.begin() + ptrdiff_t(m.lights));
        ASSERT_TRUE(Run(pipeline, &feed));
        for (size_t l = 0; l < Record.lights.size(); ++l) {
            EXPECT_EQ(Record.lights[l], l < m.on ? GL_TRUE : GL_FALSE) << l;
        }
    }
}

// After a stop and a start the new context has every light off: the first lit Mesh must turn
// its lights on again.
TEST_F(GlSubmitTest, TheEnabledLightCountStartsAgainAfterAnEngineRestart)
{
    {
        Pipeline *pipeline = SubmitPipeline();
        ASSERT_NE(pipeline, nullptr);
        SubmitFeed feed = Quad(LitModulated);
        // Two lights are on when the engine stops. If that count survived the restart, the single
        // Light of the second Mesh would be taken for already enabled and GL_LIGHT0 would stay
        // off.
        feed.lights = MakeLights({{LightDirectional, WhiteLight, Facing},
                                  {LightDirectional, WhiteLight, Facing}});
        ASSERT_TRUE(Run(pipeline, &feed));
        ExpectNear(WindowPixel(320, 240), 255, 255, 255, 0);
    }
    RestartEngine();
    // RestartEngine may have returned early, which leaves the camera and the window null.
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(glIsEnabled(GL_LIGHT0), GL_FALSE);
    Pipeline *pipeline = RecordingPipeline();
    ASSERT_NE(pipeline, nullptr);
    SubmitFeed feed = Quad(LitModulated);
    feed.lights = MakeLights({{LightDirectional, WhiteLight, Facing}});
    ASSERT_TRUE(Run(pipeline, &feed));
    ASSERT_GE(Record.lights.size(), 2u);
    EXPECT_EQ(Record.lights[0], GL_TRUE);
    EXPECT_EQ(Record.lights[1], GL_FALSE);
    ExpectNear(WindowPixel(320, 240), 255, 255, 255, 0);
}

// The attenuated types become positional OpenGL lights with the hardware-light parameters:
// placed and aimed in the camera's eye space (the camera at the origin turns x and z round),
// cut-off clamped to 90, exponent only for the soft spot.
TEST_F(GlSubmitTest, HardwareLightsBecomeOpenGLLightsWithTheirParameters)
{
    // Without a query the attenuation is constant 1 and the exponent 0. A cut-off of 180 is
    // OpenGL's value for no cone; other cut-offs may not exceed 90, so 120 becomes 90. Negative
    // attenuations are raised to 0, and an exponent of 300 comes down to OpenGL's largest, 128.
    const struct {
        const char *name;
        uint8_t type;
        float cone;
        bool query;
        LightHardwareParameters answer;
        float cutOff;
        std::array<float, 3> attenuation;
        float exponent;
    } cases[] = {
        {"point, no plugin", LightHardwarePoint, 180.0f, false, {}, 180.0f, {1, 0, 0}, 0},
        {"spot of 120 degrees", LightHardwareSpot, 120.0f, true, {2.0f, 0.5f, 0.25f, 10.0f},
         90.0f, {2.0f, 0.5f, 0.25f}, 0},
        {"spot of 30 degrees", LightHardwareSpot, 30.0f, false, {}, 30.0f, {1, 0, 0}, 0},
        {"soft spot with its exponent", LightHardwareSoftSpot, 30.0f, true,
         {1.0f, 0.0f, 0.125f, 10.0f}, 30.0f, {1, 0, 0.125f}, 10.0f},
        {"soft spot, no plugin", LightHardwareSoftSpot, 45.0f, false, {}, 45.0f, {1, 0, 0},
         0},
        {"values OpenGL refuses are held to its range", LightHardwareSoftSpot, 30.0f, true,
         {-1.0f, -2.0f, 0.5f, 300.0f}, 30.0f, {0, 0, 0.5f}, 128.0f},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QueryAnswer = c.answer;
        // Passing null also takes away the query that the case before may have set.
        LightSetHardwareQuery(c.query ? TestHardwareQuery : nullptr);
        Pipeline *pipeline = RecordingPipeline();
        ASSERT_NE(pipeline, nullptr);
        // The Mesh's own matrix must not move the Light.
        SubmitFeed feed = Quad(LitModulated, 0.0f);
        const Vector away = {0, 0, 5};
        MatrixTranslate(&feed.mesh.objectToWorld, &away, CombineReplace);
        feed.lights = MakeLights(
            {{c.type, Grey07, {true, 0, {1.0f, 2.0f, 3.0f}}, 20.0f, c.cone}});
        ASSERT_TRUE(Run(pipeline, &feed));
        ASSERT_FALSE(Record.lights.empty());
        EXPECT_EQ(Record.lights[0], GL_TRUE);
        EXPECT_EQ(Record.lighting, GL_TRUE);
        // Starts with a value none of the cases expects, so a failed query is not mistaken for a
        // match.
        GLfloat value = -1.0f;
        glGetLightfv(GL_LIGHT0, GL_SPOT_CUTOFF, &value);
        EXPECT_NEAR(value, c.cutOff, 0.01f);
        glGetLightfv(GL_LIGHT0, GL_CONSTANT_ATTENUATION, &value);
        EXPECT_FLOAT_EQ(value, c.attenuation[0]);
        glGetLightfv(GL_LIGHT0, GL_LINEAR_ATTENUATION, &value);
        EXPECT_FLOAT_EQ(value, c.attenuation[1]);
        glGetLightfv(GL_LIGHT0, GL_QUADRATIC_ATTENUATION, &value);
        EXPECT_FLOAT_EQ(value, c.attenuation[2]);
        // A point Light has no cone, so its exponent and direction are left unchecked.
        if (c.type != LightHardwarePoint) {
            glGetLightfv(GL_LIGHT0, GL_SPOT_EXPONENT, &value);
            EXPECT_FLOAT_EQ(value, c.exponent);
            GLfloat direction[3] = {};
            glGetLightfv(GL_LIGHT0, GL_SPOT_DIRECTION, direction);
            EXPECT_NEAR(direction[0], 0.0f, 1e-6f);
            EXPECT_NEAR(direction[1], 0.0f, 1e-6f);
            EXPECT_NEAR(direction[2], -1.0f, 1e-6f);
        }
        GLfloat position[4] = {};
        glGetLightfv(GL_LIGHT0, GL_POSITION, position);
        // The Light at (1, 2, 3) comes out at (-1, 2, -3). Under the Mesh's matrix as well, which
        // moves by 5 along z, the last number would be -8.
        EXPECT_NEAR(position[0], -1.0f, 1e-5f);
        EXPECT_NEAR(position[1], 2.0f, 1e-5f);
        EXPECT_NEAR(position[2], -3.0f, 1e-5f);
        // A w of 1 makes the light positional; a directional one has 0 here.
        EXPECT_FLOAT_EQ(position[3], 1.0f);
        GLfloat diffuse[4] = {};
        glGetLightfv(GL_LIGHT0, GL_DIFFUSE, diffuse);
        EXPECT_FLOAT_EQ(diffuse[0], 0.7f);
        DestroyLights();
    }
}

// A directional Light that follows a spot leaves no cone behind on its OpenGL light.
TEST_F(GlSubmitTest, ADirectionalLightAfterASpotHasNoCone)
{
    Pipeline *pipeline = SubmitPipeline();
    ASSERT_NE(pipeline, nullptr);
    SubmitFeed feed = Quad(LitModulated);
    // A cone of only 10 degrees, so that a cut-off left behind on GL_LIGHT0 would be plain to see
    // in the next draw.
    feed.lights = MakeLights({{LightHardwareSpot, Grey07, {true, 0, {0, 0, 0}}, 20, 10}});
    ASSERT_TRUE(Run(pipeline, &feed));
    feed.lights = MakeLights({{LightDirectional, WhiteLight, Facing}});
    ClearWindow(0, 0, 0);
    ASSERT_TRUE(Run(pipeline, &feed));
    GLfloat cutOff = 0.0f;
    glGetLightfv(GL_LIGHT0, GL_SPOT_CUTOFF, &cutOff);
    EXPECT_EQ(cutOff, 180.0f);
    GLfloat position[4] = {};
    glGetLightfv(GL_LIGHT0, GL_POSITION, position);
    EXPECT_EQ(position[3], 0.0f);
    // Columns 200 and 440 are still on the quad, which spans 192 to 448, but about 20 degrees off
    // the axis and so outside the old cone.
    for (int32_t x : {200, 320, 440}) {
        ExpectNear(WindowPixel(x, 240), 255, 255, 255, 0);
    }
}

// Normals scaled by the world matrix change OpenGL's lighting unless it renormalises them:
// any axis whose squared length is off 1 by more than 0.01 turns GL_NORMALIZE on, anything
// else off again. A quad scaled along its normal lights at full strength only normalised.
TEST_F(GlSubmitTest, NormalizeFollowsTheScaleOfEveryAxis)
{
    // The scale of 1.004 has a squared length of about 1.008, inside the tolerance of 0.01. Each
    // scaled case is followed by one that is not, so both turning on and turning off are seen.
    const struct {
        const char *name;
        Vector scale;
        float aboutY;
        GLboolean normalize;
    } cases[] = {
        {"identity", {1, 1, 1}, 0, GL_FALSE},
        {"right scaled", {2, 1, 1}, 0, GL_TRUE},
        {"turned only", {1, 1, 1}, 30, GL_FALSE},
        {"up scaled", {1, 0.5f, 1}, 0, GL_TRUE},
        {"scaled by 1.004 (within 1 percent squared)", {1.004f, 1.004f, 1.004f}, 0, GL_FALSE},
        {"at scaled", {1, 1, 2}, 0, GL_TRUE},
        {"identity again", {1, 1, 1}, 0, GL_FALSE},
    };
    // The pipeline is shared by the cases so that GL_NORMALIZE carries over from one Mesh to the
    // next.
    Pipeline *pipeline = RecordingPipeline();
    ASSERT_NE(pipeline, nullptr);
    const std::vector<Light *> facing = MakeLights({{LightAmbient, Grey03},
                                                    {LightDirectional, Grey07, Facing}});
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ClearWindow(0, 0, 64);
        SubmitFeed feed = Quad(LitModulated, 0.0f, 1.0f);
        const bool identity = c.scale.x == 1 && c.scale.y == 1 && c.scale.z == 1 &&
                              c.aboutY == 0;
        const Vector away = {0, 0, 5};
        // Here the matrix keeps the state MatrixSetIdentity gave it and the depth is in the
        // vertices instead, so a true identity is tested and not only a matrix without scale.
        if (identity) {
            feed = Quad(LitModulated, 5.0f, 1.0f);
        } else {
            // Scale first, then turn, then move, so that the scale runs along the Mesh's own axes
            // and the quad still ends up centred at z = 5.
            MatrixScale(&feed.mesh.objectToWorld, &c.scale, CombineReplace);
            MatrixRotate(&feed.mesh.objectToWorld, &YAxis, c.aboutY, CombinePostConcat);
            MatrixTranslate(&feed.mesh.objectToWorld, &away, CombinePostConcat);
        }
        feed.lights = facing;
        ASSERT_TRUE(Run(pipeline, &feed));
        EXPECT_EQ(Record.normalize, c.normalize);
        EXPECT_EQ(Record.normalArray, GL_TRUE);
        const int expected = c.aboutY == 30 ? 231 : 255;   // 0.3 + 0.7 cos 30
        // Scaled by 2 along its normal, the quad would have a transformed normal of length 0.5.
        // Left like that it would show 0.3 + 0.7 x 0.5 = 0.65, about 166, instead of 255.
        ExpectNear(WindowPixel(320, 240), expected, expected, expected, 1);
    }
}

// The mode table, through what OpenGL was given: six unindexed vertices in each primitive type.
TEST_F(GlSubmitTest, EveryPrimitiveTypeDrawsInItsOpenGLMode)
{
    // A fan's centre and five points round it, all inside the view.
    std::vector<InstanceVertex> six;
    // Being wholly inside the view matters: clipping could drop primitives or add corners, and the
    // counts would no longer follow from the six vertices.
    six.push_back(Vertex(0, 0, 5, White));
    for (int k = 0; k < 5; ++k) {
        const float angle = float(k) * 0.9f;
        six.push_back(Vertex(std::cos(angle), std::sin(angle), 5, White));
    }
    // Six vertices give 6 points, 6 / 2 = 3 lines, 5 joined lines, 6 / 3 = 2 triangles, and 6 - 2
    // = 4 triangles for both the strip and the fan. Types 0 and 6 both draw points.
    const struct {
        int32_t type;
        uint32_t mode;
        GLenum token;
        size_t count;
    } cases[] = {
        {0, GL_POINTS, GL_POINT_TOKEN, 6},           {1, GL_LINES, GL_LINE_TOKEN, 3},
        {2, GL_LINE_STRIP, GL_LINE_TOKEN, 5},        {3, GL_TRIANGLES, GL_POLYGON_TOKEN, 2},
        {4, GL_TRIANGLE_STRIP, GL_POLYGON_TOKEN, 4}, {5, GL_TRIANGLE_FAN, GL_POLYGON_TOKEN, 4},
        {6, GL_POINTS, GL_POINT_TOKEN, 6},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE("primitive type " + std::to_string(c.type));
        Pipeline *pipeline = RecordingPipeline();
        ASSERT_NE(pipeline, nullptr);
        Record.feedback = true;
        SubmitFeed feed = Feed(six, {}, GeomPrelit, c.type);
        ASSERT_TRUE(Run(pipeline, &feed));
        EXPECT_EQ(Record.mode, c.mode);
        EXPECT_FALSE(Record.indexed);
        EXPECT_EQ(Record.vertexCount, 6u);
        const std::vector<FedPrimitive> fed = FedPrimitives(Record);
        ASSERT_EQ(fed.size(), c.count);
        for (const FedPrimitive &p : fed) {
            EXPECT_EQ(p.token, c.token);
        }
        // Strip and fan both give four triangles, so the count cannot tell them apart. In a strip
        // the last triangle is made of vertices 3, 4 and 5 and would not touch the centre.
        if (c.type == 5) {
            // One fan: every triangle holds the centre, at the window's centre.
            for (const FedPrimitive &p : fed) {
                ASSERT_EQ(p.positions.size(), 3u);
                bool centre = false;
                for (const auto &position : p.positions) {
                    centre = centre || (std::fabs(position[0] - 320.0f) < 0.01f &&
                                        std::fabs(position[1] - 240.0f) < 0.01f);
                }
                EXPECT_TRUE(centre);
            }
        }
    }
    // Types on either side of the table give a value with all bits set, which cannot be confused
    // with a real mode; GL_POINTS, for one, is 0.
    EXPECT_EQ(GlSubmitPrimitiveMode(7), 0xFFFFFFFFu);
    EXPECT_EQ(GlSubmitPrimitiveMode(-1), 0xFFFFFFFFu);
}

// The unindexed fan on the screen: the four triangles round the centre are filled, the gap
// beyond the last point is not.
TEST_F(GlSubmitTest, AnUnindexedFanOfSixVerticesFillsItsFourTriangles)
{
    Pipeline *pipeline = SubmitPipeline();
    ASSERT_NE(pipeline, nullptr);
    // Centre and five points on a circle of radius 2 at z 5 (320 x 0.4 = 128 pixels), every
    // 72 degrees from the view's left; the last triangle is not closed.
    std::vector<InstanceVertex> six = {Vertex(0, 0, 5, RGBA{0, 255, 0, 255})};
    for (int k = 0; k < 5; ++k) {
        const float angle = float(k) * 72.0f * std::numbers::pi_v<float> / 180.0f;
        six.push_back(Vertex(2.0f * std::cos(angle), 2.0f * std::sin(angle), 5,
                             RGBA{0, 255, 0, 255}));
    }
    SubmitFeed feed = Feed(six, {}, GeomPrelit, 5);
    ASSERT_TRUE(Run(pipeline, &feed));
    // The middle of each triangle: half way out at 36, 108, 180 and 252 degrees (world +x is
    // the view's left, world +y up), and the open one at 324.
    auto pixelAt = [&](float degrees) {
        // The triangles' outer edges pass 128 x cos 36, about 104 pixels, from the centre, so a
        // point 64 pixels out lies well inside. Both terms are subtracted because world +x goes
        // left on the screen and rows count downwards.
        const float a = degrees * std::numbers::pi_v<float> / 180.0f;
        return WindowPixel(int32_t(320.0f - 64.0f * std::cos(a)),
                           int32_t(240.0f - 64.0f * std::sin(a)));
    };
    for (float degrees : {36.0f, 108.0f, 180.0f, 252.0f}) {
        EXPECT_EQ(pixelAt(degrees), (Pixel{0, 255, 0, 255})) << degrees;
    }
    EXPECT_EQ(pixelAt(324.0f), (Pixel{0, 0, 0, 255}));
}

// What the default draw is given to draw, and what it refuses.
TEST_F(GlSubmitTest, TheDefaultDrawUsesTheIndicesWhenThereAreAny)
{
    // An index of 4 is out of range for four vertices numbered 0 to 3, so that draw must be
    // refused before anything reaches OpenGL. Without indices the fourth vertex completes no
    // triangle and OpenGL ignores it.
    const struct {
        const char *name;
        std::vector<uint32_t> indices;
        bool ok;
        size_t polygons;
    } cases[] = {
        {"indexed: two triangles", {0, 1, 2, 0, 2, 3}, true, 2},
        {"indexed: one triangle of the four vertices", {0, 1, 2}, true, 1},
        {"no indices: the vertices in order", {}, true, 1},   // 4 vertices: one triangle
        {"an index beyond the vertices", {0, 1, 4}, false, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Pipeline *pipeline = RecordingPipeline();
        ASSERT_NE(pipeline, nullptr);
        Record.feedback = true;
        // Cleared so that a run that never reached the recorder could not be judged by the values
        // of the case before.
        Record.feedbackValues = 0;
        SubmitFeed feed = Quad(GeomPrelit, 5.0f, 1.0f, White);
        feed.indices = c.indices;
        // Drops an error left from earlier, so the one taken after the run belongs to this case.
        ErrorTake();
        EXPECT_EQ(Run(pipeline, &feed), c.ok);
        EXPECT_EQ(FedPrimitives(Record).size(), c.polygons);
        EXPECT_EQ(ErrorTake().code == ErrorInvalidArgument, !c.ok);
    }
    {
        SCOPED_TRACE("a primitive type beyond the table");
        Pipeline *pipeline = SubmitPipeline();
        ASSERT_NE(pipeline, nullptr);
        SubmitFeed feed = Quad(GeomPrelit, 5.0f, 1.0f, White);
        feed.mesh.primitiveType = 7;
        ClearWindow(0, 0, 0);
        // Run also checks glGetError, so this shows that the type was refused without an invalid
        // mode ever being passed to OpenGL.
        EXPECT_FALSE(Run(pipeline, &feed));
        EXPECT_EQ(WindowPixel(320, 240), (Pixel{0, 0, 0, 255}));
        ErrorTake();
    }
}

// The draw function is the node's own: replaced, it is called instead of the default, and
// null gives the default back.
TEST_F(GlSubmitTest, TheDrawFunctionCanBeReplacedAndRestored)
{
    Pipeline *pipeline = SubmitPipeline();
    ASSERT_NE(pipeline, nullptr);
    NodeInstance *node = SubmitNode(pipeline);
    ASSERT_NE(node, nullptr);
    // The node's private data is one pointer, the draw function, which is why each node can have
    // its own.
    EXPECT_EQ(node->descriptor->privateDataSize, sizeof(void *));
    EXPECT_EQ(GlSubmitGetDrawFunction(node), &GlSubmitDefaultDraw);

    const struct {
        const char *name;
        GlSubmitDrawFunction set;
        GlSubmitDrawFunction expected;
        int32_t calls;
        bool drawn;
    } steps[] = {
        {"replaced", RecordingDraw, RecordingDraw, 1, false},
        {"null restores the default", nullptr, GlSubmitDefaultDraw, 0, true},
        {"replaced again", RecordingDraw, RecordingDraw, 1, false},
        {"the default set by name", GlSubmitDefaultDraw, GlSubmitDefaultDraw, 0, true},
    };
    for (const auto &s : steps) {
        SCOPED_TRACE(s.name);
        ClearWindow(0, 0, 0);
        Record = DrawRecord{};
        // The recorder is told not to draw, so a white pixel can only come from the default draw
        // and a black one shows that the default was not called as well.
        Record.draw = false;
        ASSERT_EQ(GlSubmitSetDrawFunction(node, s.set), 1);
        EXPECT_EQ(GlSubmitGetDrawFunction(node), s.expected);
        SubmitFeed feed = Quad(GeomPrelit, 5.0f, 2.0f, White);
        ASSERT_TRUE(Run(pipeline, &feed));
        EXPECT_EQ(Record.calls, s.calls);
        EXPECT_EQ(WindowPixel(320, 240), s.drawn ? (Pixel{255, 255, 255, 255})
                                                 : (Pixel{0, 0, 0, 255}));
    }

    // Another pipeline's node keeps its own.
    Pipeline *other = SubmitPipeline();
    ASSERT_NE(other, nullptr);
    ASSERT_EQ(GlSubmitSetDrawFunction(node, RecordingDraw), 1);
    // The first node was set to the recorder just above, so finding the default here shows that
    // the setting is not shared between nodes.
    EXPECT_EQ(GlSubmitGetDrawFunction(SubmitNode(other)), &GlSubmitDefaultDraw);

    // Nodes of another kind have no draw function.
    NodeInstance *feeder = PipelineFindNodeByName(pipeline, "SubmitFeeder", nullptr);
    ASSERT_NE(feeder, nullptr);
    ErrorTake();
    // Refused with an error and a 0: the private data of another kind of node is not a place for a
    // draw function. A null node is turned down in the same way.
    EXPECT_EQ(GlSubmitSetDrawFunction(feeder, RecordingDraw), 0);
    EXPECT_EQ(ErrorTake().code, uint32_t(ErrorInvalidArgument));
    EXPECT_EQ(GlSubmitGetDrawFunction(feeder), nullptr);
    EXPECT_EQ(GlSubmitSetDrawFunction(nullptr, RecordingDraw), 0);
    EXPECT_EQ(GlSubmitGetDrawFunction(nullptr), nullptr);
    ErrorTake();
}

// Whatever a Mesh turned on for its draw is off again afterwards, also when the draw fails,
// and nothing follows a failed draw.
TEST_F(GlSubmitTest, TheNodeLeavesOpenGLAsItFoundIt)
{
    Raster *texture = SolidTexture(4, 4, RasterFormat888, Pixel{255, 255, 255, 255});
    ASSERT_NE(texture, nullptr);
    for (int32_t result : {1, 0}) {
        SCOPED_TRACE(result ? "draw succeeds" : "draw fails");
        Record = DrawRecord{};
        Pipeline *pipeline = RecordingPipeline();
        ASSERT_NE(pipeline, nullptr);
        Record.draw = false;
        // A result of 0 makes the recorder report a failed draw without causing a real OpenGL
        // error, so what is tested is only how the node cleans up.
        Record.result = result;
        // The flags and the feed ask for as much as possible at once, lighting, prelit colours, a
        // texture and a matrix of the Mesh's own, so that there is something of each kind to turn
        // off again.
        SubmitFeed feed = Quad(LitModulated | GeomPrelit | GeomTextured, 0.0f);
        const Vector away = {0, 0, 5};
        MatrixTranslate(&feed.mesh.objectToWorld, &away, CombineReplace);
        feed.withState = true;
        RenderStateFillDefaults(&feed.state);
        feed.state.textureRaster = texture;
        feed.lights = MakeLights({{LightAmbient, Grey03}, {LightDirectional, Grey07, Facing}});
        EXPECT_EQ(Run(pipeline, &feed), result == 1);
        // Exactly one call, also when it fails: the draw is not tried a second time.
        EXPECT_EQ(Record.calls, 1);
        EXPECT_EQ(Record.lighting, GL_TRUE);
        EXPECT_EQ(Record.texCoordArray, GL_TRUE);
        for (GLenum state : {GL_LIGHTING, GL_COLOR_MATERIAL}) {
            EXPECT_EQ(glIsEnabled(state), GL_FALSE) << state;
        }
        for (GLenum array : {GL_VERTEX_ARRAY, GL_NORMAL_ARRAY, GL_COLOR_ARRAY,
                             GL_TEXTURE_COORD_ARRAY}) {
            EXPECT_EQ(glIsEnabled(array), GL_FALSE) << array;
        }
        EXPECT_EQ(Integer(GL_MODELVIEW_STACK_DEPTH), 1);
        EXPECT_EQ(Integer(GL_MATRIX_MODE), GL_MODELVIEW);
        EXPECT_EQ(GlSubmitCurrentVertexArray(nullptr), nullptr);
        ErrorTake();
        DestroyLights();
    }
    // The driver still remembers this raster as the current texture, so it is let go before it is
    // destroyed.
    GlRenderStateSet(RsTextureRaster, nullptr);
    RasterDestroy(texture);
}

// Texture, addressing and vertex alpha go through the driver's render states; without vertex
// alpha an alpha texture gets three-component vertex colours.
TEST_F(GlSubmitTest, TextureAndVertexAlphaFollowTheRenderState)
{
    // Both textures are fully opaque in their pixels. What sets them apart is the format, so the
    // node's choice of three or four colour components rests on whether the raster has an alpha
    // channel.
    Raster *opaque = SolidTexture(4, 4, RasterFormat888, Pixel{0, 255, 0, 255});
    Raster *alpha = SolidTexture(4, 4, RasterFormat8888, Pixel{0, 0, 255, 255});
    ASSERT_NE(opaque, nullptr);
    ASSERT_NE(alpha, nullptr);
    // A colourSize of 0 marks a case in which no colour array is expected. White vertices leave
    // the texture's colour as it is, and black ones turn any texture black.
    const struct {
        const char *name;
        int32_t flags;
        bool withState;
        Raster *raster;
        int32_t vertexAlpha;
        int32_t addressU, addressV;
        Raster *bound;
        GLint colourSize;
        Pixel pixel;
    } cases[] = {
        {"white prelit vertices take the texture", GeomPrelit | GeomTextured, true, opaque,
         0, 1, 1, opaque, 4, {0, 255, 0, 255}},
        {"the second texture flag textures too", GeomPrelit | GeomTextured2, true, opaque, 0,
         1, 3, opaque, 4, {0, 255, 0, 255}},
        {"not textured: no texture", GeomPrelit, true, opaque, 0, 1, 1, nullptr, 4,
         {255, 255, 255, 255}},
        {"textured without a raster: no texture", GeomPrelit | GeomTextured, true, nullptr,
         0, 1, 1, nullptr, 4, {255, 255, 255, 255}},
        {"no RenderState: the default record", GeomPrelit | GeomTextured, false, nullptr, 0,
         1, 1, nullptr, 4, {255, 255, 255, 255}},
        {"an alpha texture without vertex alpha", GeomPrelit | GeomTextured, true, alpha, 0,
         1, 1, alpha, 3, {0, 0, 255, 255}},
        {"an alpha texture with vertex alpha", GeomPrelit | GeomTextured, true, alpha, 1, 1,
         1, alpha, 4, {0, 0, 255, 255}},
        {"unlit and not prelit, the texture shows black", GeomTextured, true, opaque, 0, 1,
         1, opaque, 0, {0, 0, 0, 255}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ClearWindow(0, 0, 64);
        Pipeline *pipeline = RecordingPipeline();
        ASSERT_NE(pipeline, nullptr);
        SubmitFeed feed = Quad(c.flags, 5.0f, 2.0f, White);
        feed.withState = c.withState;
        RenderStateFillDefaults(&feed.state);
        feed.state.textureRaster = c.raster;
        // Sets or clears just the one flag and keeps the rest of the defaults.
        feed.state.flags = c.vertexAlpha ? feed.state.flags | RenderFlagVertexAlpha
                                         : feed.state.flags & ~RenderFlagVertexAlpha;
        feed.state.addressU = c.addressU;
        feed.state.addressV = c.addressV;
        ASSERT_TRUE(Run(pipeline, &feed));
        EXPECT_EQ(GlRenderStates.textureRaster, c.bound);
        EXPECT_EQ(GlRenderStates.vertexAlpha, c.vertexAlpha);
        // Addressing is compared only where a texture is bound, as the case table makes no claim
        // about it otherwise.
        if (c.bound) {
            EXPECT_EQ(GlRenderStates.addressU, c.addressU);
            EXPECT_EQ(GlRenderStates.addressV, c.addressV);
        }
        if (c.colourSize) {
            EXPECT_EQ(Record.colourArray, GL_TRUE);
            EXPECT_EQ(Record.colourSize, c.colourSize);
        } else {
            EXPECT_EQ(Record.colourArray, GL_FALSE);
        }
        EXPECT_EQ(WindowPixel(320, 240), c.pixel);
    }
    // The driver's record outlasts this test's pipelines, so the texture and the vertex alpha are
    // put back before the rasters go.
    GlRenderStateSet(RsTextureRaster, nullptr);
    GlRenderStateSet(RsVertexAlpha, RenderStateValue(0));
    RasterDestroy(opaque);
    RasterDestroy(alpha);
}

// The fast-memory copy is drawn only while it still says what the packet holds; this Mesa has
// no vertex-array range, so the copy is never used and its client state never touched. With
// the range pretended present (whose client state Mesa then refuses as an unknown enumerant),
// a lit Mesh is drawn from the packet's lit vertices with the range's client state turned off
// and on around the draw.
TEST_F(GlSubmitTest, TheFastCopyIsDrawnOnlyWhileTheVerticesAreUntouched)
{
    // The same quad as the feed's in another colour: a red pixel means that the fast copy was
    // drawn, a green one the packet's own vertices. It is declared outside the loop because the
    // feed holds only a pointer to it.
    const std::vector<InstanceVertex> redCopy = Quad(0, 5.0f, 2.0f, RGBA{255, 0, 0, 255}).vertices;
    const struct {
        const char *name;
        bool fastMemory;
        bool pointLight;
        bool copyUsed;
        GLenum error;   // of the range's client state calls
        Pixel pixel;
    } cases[] = {
        {"no vertex-array range: the packet's vertices", false, false, false, GL_NO_ERROR,
         {0, 255, 0, 255}},
        {"no vertex-array range, lit in software", false, true, false, GL_NO_ERROR,
         {94, 255, 94, 255}},
        {"fast memory: the copy", true, false, true, GL_NO_ERROR, {255, 0, 0, 255}},
        {"fast memory, lit in software: the packet's vertices", true, true, false,
         GL_INVALID_ENUM, {94, 255, 94, 255}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ClearWindow(0, 0, 64);
        if (c.fastMemory) {
            FakeFastMemory();
        }
        Pipeline *pipeline = RecordingPipeline();
        ASSERT_NE(pipeline, nullptr);
        // Green with 94 added by the point Light gives (94, 255, 94), since the green channel is
        // already full.
        SubmitFeed feed = Quad(GeomPrelit | GeomLight, 5.0f, 2.0f, RGBA{0, 255, 0, 255});
        feed.fastCopy = redCopy.data();
        if (c.pointLight) {
            feed.lights = MakeLights({{LightPoint, WhiteLight, {true, 0, {0, 0, 0}},
                                       10.0f}});
        }
        // Run is not used here because it insists on no OpenGL error, and the last case expects
        // one.
        const bool ran = PipelineExecute(pipeline, &feed, 1) == pipeline;
        EXPECT_EQ(glGetError(), c.error);
        // OpenGL holds one flag for each kind of error, so turning the client state off and on
        // leaves a single GL_INVALID_ENUM. The second read shows that no other kind was behind it.
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        ASSERT_TRUE(ran);
        EXPECT_EQ(Record.array == redCopy.data(), c.copyUsed);
        EXPECT_EQ(Record.vertexPointer, Record.array);
        // The flag reported with the array must agree with the pointer, so the copy cannot be used
        // without being known as such.
        EXPECT_EQ(Record.fast, c.copyUsed ? 1 : 0);
        EXPECT_EQ(FakeRangeCalls, 0);
        const Pixel pixel = WindowPixel(320, 240);
        ExpectNear(pixel, c.pixel[0], c.pixel[1], c.pixel[2], 2);
        // Put back within the loop, so the next case that fakes the range saves the real pointer
        // again and not the fake.
        if (c.fastMemory) {
            GlExtensions.vertexArrayRange = savedRange;
            rangeFaked = false;
        }
        DestroyLights();
    }
}

}  // namespace

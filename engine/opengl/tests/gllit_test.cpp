// A lit mesh drawn through the engine on a real window: an Atomic in a World renders through
// its pipeline (a feeder standing in for instancing, the atomic light enumeration and the
// material scatter) into its Material's pipeline, either the OpenGL submit node or the generic
// Transform, PreLight, Light, PostLight and SubmitTriangle, lit by an ambient and a directional
// Light of the World. The pixels are read back; both paths give the same picture.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "engine/core/camera.h"
#include "engine/core/frame.h"
#include "engine/core/matrix.h"
#include "engine/opengl/glsubmit.h"
#include "engine/opengl/tests/gl_camera_fixture.h"
#include "engine/pipe/pipemodule.h"
#include "engine/pipe/pipenodes.h"
#include "engine/world/light.h"
#include "engine/world/nodes/lightnodes.h"
#include "engine/world/tests/atomic_feeder.h"
#include "engine/world/world.h"
#include "engine/world/worldplugin.h"

namespace {

enum class Path { OpenGL, Generic };

class GlLitTest : public GlCameraEngineTest {
protected:
    World *world = nullptr;
    Light *ambient = nullptr;
    Light *directional = nullptr;
    Frame *lightFrame = nullptr;
    Material *material = nullptr;
    Atomic *atomic = nullptr;
    Frame *atomicFrame = nullptr;
    std::vector<Pipeline *> pipelines;

    void AttachPlugins() override
    {
        ASSERT_TRUE(WorldPluginAttach());
    }

    void SetUp() override
    {
        // Before EngineInit: the module takes its place in the core order.
        ASSERT_TRUE(PipelineProvideModules());
        GlCameraEngineTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        const BBox box = {{100, 100, 100}, {-100, -100, -100}};
        world = WorldCreate(&box);
        ASSERT_NE(world, nullptr);
        WorldAddCamera(world, camera);
        ambient = LightCreate(LightAmbient);
        const LightColour dim = {0.3f, 0.3f, 0.3f, 1.0f};
        LightSetColour(ambient, &dim);
        directional = LightCreate(LightDirectional);
        const LightColour bright = {0.7f, 0.7f, 0.7f, 1.0f};
        LightSetColour(directional, &bright);
        lightFrame = FrameCreate();   // shines along +z, at the mesh's face
        LightSetFrame(directional, lightFrame);
        material = MaterialCreate();
        atomicFrame = FrameCreate();
        const Vector ahead = {0, 0, 3};
        FrameTranslate(atomicFrame, &ahead, CombineReplace);
    }

    void TearDown() override
    {
        if (atomic) {
            AtomicDestroy(atomic);
        }
        AtomicFeederForget();
        for (Pipeline *pipeline : pipelines) {
            PipelineDestroy(pipeline);
        }
        for (Light *light : {ambient, directional}) {
            if (light) {
                LightDestroy(light);
            }
        }
        if (material) {
            MaterialDestroy(material);
        }
        for (Frame *f : {lightFrame, atomicFrame}) {
            if (f) {
                FrameDestroy(f);
            }
        }
        if (world) {
            WorldDestroy(world);
        }
        GlCameraEngineTest::TearDown();
    }

    Pipeline *Unlocked(std::vector<NodeDescriptor *> nodes)
    {
        nodes.push_back(nullptr);
        Pipeline *pipeline = PipelineCreate();
        pipelines.push_back(pipeline);
        return PipelineUnlock(PipelineAddNodes(PipelineLock(pipeline), nullptr, nodes.data()));
    }

    // A square of side 2 facing the camera, on the Atomic's Frame, with the given flags, drawn
    // through the chosen Material pipeline.
    void MakeAtomic(uint8_t flags, Path path)
    {
        Geometry *geometry = GeometryCreate(4, 2, flags);
        ASSERT_NE(geometry, nullptr);
        MorphKey *key = GeometryGetMorphKey(geometry, 0);
        const Vector corners[4] = {{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}};
        for (int32_t v = 0; v < 4; ++v) {
            key->vertices[v] = corners[v];
            if (key->normals) {
                key->normals[v] = Vector{0, 0, -1};
            }
        }
        GeometryTriangle *triangles = GeometryGetTriangles(geometry);
        GeometrySetTriangle(geometry, triangles, 0, 2, 1);
        GeometrySetTriangle(geometry, triangles + 1, 0, 3, 2);
        for (int32_t t = 0; t < 2; ++t) {
            GeometrySetTriangleMaterial(geometry, triangles + t, material);
        }
        BoundingSphere sphere;
        MorphKeyCalcBoundingSphere(key, &sphere);
        MorphKeySetBoundingSphere(key, &sphere);
        ASSERT_NE(GeometryUnlock(geometry), nullptr);
        material->pipeline =
            path == Path::OpenGL
                ? Unlocked({OpenGLSubmitWithLightGetDescriptor()})
                : Unlocked({TransformGetDescriptor(), CullTriangleGetDescriptor(),
                            PreLightGetDescriptor(), LightNodeGetDescriptor(),
                            PostLightGetDescriptor(), SubmitTriangleGetDescriptor()});
        ASSERT_NE(material->pipeline, nullptr);
        atomic = AtomicCreate();
        AtomicSetGeometry(atomic, geometry, 0);
        GeometryDestroy(geometry);
        AtomicSetFrame(atomic, atomicFrame);
        atomic->pipeline = Unlocked({&AtomicFeederDescriptor, AtomicEnumerateLightsGetDescriptor(),
                                     MaterialScatterGetDescriptor()});
        ASSERT_NE(atomic->pipeline, nullptr);
        WorldAddAtomic(world, atomic);
    }

    // One frame: the window cleared to blue, the Atomic drawn; the centre pixel.
    Pixel DrawFrame()
    {
        EXPECT_NE(CameraBeginUpdate(camera), nullptr);
        ClearWindow(0, 0, 255);
        EXPECT_EQ(AtomicDefaultRender(atomic), atomic);
        EXPECT_NE(CameraEndUpdate(camera), nullptr);
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        return WindowPixel(WindowWidth / 2, WindowHeight / 2);
    }

    static void Turn(Frame *frame, float degrees)
    {
        const Vector y = {0, 1, 0};
        FrameRotate(frame, &y, degrees, CombinePreConcat);
    }
};

void ExpectGrey(const Pixel &pixel, int32_t low, int32_t high)
{
    for (int32_t c = 0; c < 3; ++c) {
        EXPECT_GE(pixel[c], low) << "channel " << c;
        EXPECT_LE(pixel[c], high) << "channel " << c;
    }
}

}   // namespace

TEST_F(GlLitTest, LightsOfTheWorldLightTheMeshOnBothPaths)
{
    struct Case {
        const char *name;
        bool withDirectional;
        float lightTurn, atomicTurn;
        int32_t low, high;
    };
    const Case cases[] = {
        {"ambient 0.3 alone", false, 0, 0, 76, 77},
        {"and a directional 0.7 facing it", true, 0, 0, 253, 255},
        {"the directional at 60 degrees", true, 60, 0, 163, 169},
        {"the mesh turned 60 degrees under the fixed Light", true, 0, 60, 163, 169},
    };
    for (Path path : {Path::OpenGL, Path::Generic}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.name) + (path == Path::OpenGL ? ", OpenGL" : ", generic"));
            MakeAtomic(GeomNormals | GeomLight | GeomModulateMaterialColour, path);
            WorldAddLight(world, ambient);
            if (c.withDirectional) {
                WorldAddLight(world, directional);
            }
            Turn(lightFrame, c.lightTurn);
            Turn(atomicFrame, c.atomicTurn);
            ExpectGrey(DrawFrame(), c.low, c.high);
            Turn(lightFrame, -c.lightTurn);
            Turn(atomicFrame, -c.atomicTurn);
            WorldRemoveLight(world, ambient);
            WorldRemoveLight(world, directional);
            AtomicDestroy(atomic);
            atomic = nullptr;
            AtomicFeederForget();
        }
    }
}

TEST_F(GlLitTest, AnUnlitMeshWithoutPrelitColoursIsBlack)
{
    for (Path path : {Path::OpenGL, Path::Generic}) {
        SCOPED_TRACE(path == Path::OpenGL ? "OpenGL" : "generic");
        MakeAtomic(GeomNormals | GeomModulateMaterialColour, path);
        WorldAddLight(world, ambient);
        WorldAddLight(world, directional);
        const Pixel pixel = DrawFrame();
        EXPECT_EQ(pixel, (Pixel{0, 0, 0, 255}));
        WorldRemoveLight(world, ambient);
        WorldRemoveLight(world, directional);
        AtomicDestroy(atomic);
        atomic = nullptr;
        AtomicFeederForget();
    }
}

TEST_F(GlLitTest, ASecondIdenticalFrameCallsNoEngineMemoryFunction)
{
    MakeAtomic(GeomNormals | GeomLight | GeomModulateMaterialColour, Path::OpenGL);
    WorldAddLight(world, ambient);
    WorldAddLight(world, directional);
    const Pixel first = DrawFrame();
    const int64_t calls = TestMemory.calls;
    const Pixel second = DrawFrame();
    EXPECT_EQ(TestMemory.calls, calls);
    EXPECT_EQ(first, second);
    WorldRemoveLight(world, ambient);
    WorldRemoveLight(world, directional);
}

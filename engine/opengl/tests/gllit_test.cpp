// A lit mesh drawn through the engine on a real window: an Atomic in a World renders with
// AtomicDefaultRender through the default pipelines (instancing, the atomic light enumeration
// and the material scatter) into the default Material pipeline, either the OpenGL driver's
// (its submit node) or the generic one made current (Transform, CullTriangle, PreLight, Light,
// PostLight, ClipTriangle and SubmitTriangle), lit by an ambient and a directional Light of the
// World. The pixels are read back; both paths give the same picture.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/core/camera.h"
#include "engine/core/frame.h"
#include "engine/core/matrix.h"
#include "engine/opengl/tests/gl_camera_fixture.h"
#include "engine/pipe/pipemodule.h"
#include "engine/world/atomic.h"
#include "engine/world/geometry.h"
#include "engine/world/light.h"
#include "engine/world/material.h"
#include "engine/world/nodes/defaultpipes.h"
#include "engine/world/world.h"
#include "engine/world/worldplugin.h"

namespace {

enum class Path { OpenGL, Generic };

const char *NameOf(Path path)
{
    return path == Path::OpenGL ? "OpenGL" : "generic";
}

// The window's pixels, rows from the bottom, R, G, B, A.
typedef std::vector<uint8_t> Image;

class GlLitTest : public GlCameraEngineTest {
protected:
    World *world = nullptr;
    Light *ambient = nullptr;
    Light *directional = nullptr;
    Frame *lightFrame = nullptr;
    Material *material = nullptr;
    Atomic *atomic = nullptr;
    Frame *atomicFrame = nullptr;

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
        UsePath(Path::OpenGL);
        if (atomic) {
            AtomicDestroy(atomic);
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

    // The driver's pipelines are current after the engine start; the generic ones are made
    // current for the other path, and null gives the driver's back.
    static void UsePath(Path path)
    {
        PipelineGlobals *globals = PipelineGetGlobals();
        if (!globals) {
            return;
        }
        Pipeline **slots = globals->defaultPipelines;
        const bool generic = path == Path::Generic;
        SetDefaultAtomicPipeline(generic ? slots[DefaultPipelineGenericAtomic] : nullptr);
        SetDefaultMaterialPipeline(generic ? slots[DefaultPipelineGenericMaterial] : nullptr);
    }

    // A square of side 2 facing the camera, on the Atomic's Frame, with the given flags, drawn
    // through the default pipelines of the path.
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
        atomic = AtomicCreate();
        AtomicSetGeometry(atomic, geometry, 0);
        GeometryDestroy(geometry);
        AtomicSetFrame(atomic, atomicFrame);
        WorldAddAtomic(world, atomic);
        UsePath(path);
    }

    void DropAtomic()
    {
        WorldRemoveLight(world, ambient);
        WorldRemoveLight(world, directional);
        AtomicDestroy(atomic);
        atomic = nullptr;
        UsePath(Path::OpenGL);
    }

    // One frame: the window cleared to blue, the Atomic drawn.
    void Draw()
    {
        EXPECT_NE(CameraBeginUpdate(camera), nullptr);
        ClearWindow(0, 0, 255);
        EXPECT_EQ(AtomicDefaultRender(atomic), atomic);
        EXPECT_NE(CameraEndUpdate(camera), nullptr);
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    }

    // One frame; the centre pixel.
    Pixel DrawFrame()
    {
        Draw();
        return WindowPixel(WindowWidth / 2, WindowHeight / 2);
    }

    // One frame; the whole window.
    Image DrawImage()
    {
        Draw();
        Image image(size_t(WindowWidth) * WindowHeight * 4);
        glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadBuffer(GL_BACK);
        glReadPixels(0, 0, WindowWidth, WindowHeight, GL_RGBA, GL_UNSIGNED_BYTE, image.data());
        glPopClientAttrib();
        return image;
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

struct LitCase {
    const char *name;
    bool withDirectional;
    float lightTurn, atomicTurn;
    int32_t low, high;
};

const LitCase LitCases[] = {
    {"ambient 0.3 alone", false, 0, 0, 76, 77},
    {"and a directional 0.7 facing it", true, 0, 0, 253, 255},
    {"the directional at 60 degrees", true, 60, 0, 163, 169},
    {"the mesh turned 60 degrees under the fixed Light", true, 0, 60, 163, 169},
};

}   // namespace

TEST_F(GlLitTest, LightsOfTheWorldLightTheMeshOnBothPaths)
{
    for (Path path : {Path::OpenGL, Path::Generic}) {
        for (const LitCase &c : LitCases) {
            SCOPED_TRACE(std::string(c.name) + ", " + NameOf(path));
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
            DropAtomic();
        }
    }
}

// Inside the quad, away from its edges (where the two paths may cover a pixel differently),
// every pixel of the generic path is within 2 of the driver's in every channel; the
// background is untouched on both.
TEST_F(GlLitTest, TheQuadsPixelsAgreeOnBothPaths)
{
    const auto background = [](const uint8_t *p) { return p[0] == 0 && p[1] == 0 && p[2] == 255; };
    for (const LitCase &c : LitCases) {
        SCOPED_TRACE(c.name);
        Image images[2];
        for (Path path : {Path::OpenGL, Path::Generic}) {
            MakeAtomic(GeomNormals | GeomLight | GeomModulateMaterialColour, path);
            WorldAddLight(world, ambient);
            if (c.withDirectional) {
                WorldAddLight(world, directional);
            }
            Turn(lightFrame, c.lightTurn);
            Turn(atomicFrame, c.atomicTurn);
            images[path == Path::Generic] = DrawImage();
            Turn(lightFrame, -c.lightTurn);
            Turn(atomicFrame, -c.atomicTurn);
            DropAtomic();
        }
        int64_t inside = 0, outside = 0, differing = 0;
        constexpr int32_t Margin = 2;
        for (int32_t y = Margin; y < WindowHeight - Margin; ++y) {
            for (int32_t x = Margin; x < WindowWidth - Margin; ++x) {
                bool interior = true, exterior = true;
                for (int32_t dy = -Margin; dy <= Margin; ++dy) {
                    for (int32_t dx = -Margin; dx <= Margin; ++dx) {
                        const size_t at = (size_t(y + dy) * WindowWidth + size_t(x + dx)) * 4;
                        const bool back = background(&images[0][at]) && background(&images[1][at]);
                        interior = interior && !background(&images[0][at]);
                        exterior = exterior && back;
                    }
                }
                const size_t at = (size_t(y) * WindowWidth + size_t(x)) * 4;
                if (exterior) {
                    ++outside;
                }
                if (!interior) {
                    continue;
                }
                ++inside;
                for (int32_t channel = 0; channel < 3; ++channel) {
                    if (std::abs(images[0][at + channel] - images[1][at + channel]) > 2) {
                        ++differing;
                        break;
                    }
                }
            }
        }
        // The quad covers a good part of the window; both pictures show it alike.
        EXPECT_GT(inside, 10000);
        EXPECT_GT(outside, 100000);
        EXPECT_EQ(differing, 0);
    }
}

TEST_F(GlLitTest, AnUnlitMeshWithoutPrelitColoursIsBlack)
{
    for (Path path : {Path::OpenGL, Path::Generic}) {
        SCOPED_TRACE(NameOf(path));
        MakeAtomic(GeomNormals | GeomModulateMaterialColour, path);
        WorldAddLight(world, ambient);
        WorldAddLight(world, directional);
        const Pixel pixel = DrawFrame();
        EXPECT_EQ(pixel, (Pixel{0, 0, 0, 255}));
        DropAtomic();
    }
}

// Once the instance cache is built and the pipelines' heaps have grown to what a frame takes,
// a frame of an unchanged scene costs no allocation, resize or free, and draws the same.
TEST_F(GlLitTest, SteadyFramesCallNoEngineMemoryFunction)
{
    for (Path path : {Path::OpenGL, Path::Generic}) {
        SCOPED_TRACE(NameOf(path));
        MakeAtomic(GeomNormals | GeomLight | GeomModulateMaterialColour, path);
        WorldAddLight(world, ambient);
        WorldAddLight(world, directional);
        Pixel first = {};
        for (int32_t frame = 0; frame < 10; ++frame) {
            first = DrawFrame();
        }
        const int64_t calls = TestMemory.calls;
        for (int32_t frame = 0; frame < 100; ++frame) {
            const Pixel pixel = DrawFrame();
            ASSERT_EQ(pixel, first) << "frame " << frame;
        }
        EXPECT_EQ(TestMemory.calls, calls);
        ExpectGrey(first, 253, 255);
        DropAtomic();
    }
}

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

#include "engine/core/frame.h"
#include "engine/core/matrix.h"
#include "engine/opengl/tests/gl_world_fixture.h"
#include "engine/pipe/pipemodule.h"
#include "engine/world/light.h"
#include "engine/world/nodes/defaultpipes.h"
#include "engine/world/world.h"

namespace {

enum class Path { OpenGL, Generic };

const char *NameOf(Path path)
{
    return path == Path::OpenGL ? "OpenGL" : "generic";
}

const Pixel Blue = {0, 0, 255, 255};

struct LitCase {
    const char *name;
    bool withDirectional;
    float lightTurn, atomicTurn;
    int32_t low, high;
};

class GlLitTest : public GlWorldEngineTest {
protected:
    void TearDown() override
    {
        UsePath(Path::OpenGL);
        GlWorldEngineTest::TearDown();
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

    // The square with the given flags, its normals towards the camera, drawn through the
    // default pipelines of the path.
    void MakeAtomic(uint8_t flags, Path path)
    {
        MakeSquare({flags, {0, 0, -1}, {}, {}, {}});
        UsePath(path);
    }

    void DropAtomic()
    {
        WorldRemoveLight(world, ambient);
        WorldRemoveLight(world, directional);
        GlWorldEngineTest::DropAtomic();
        UsePath(Path::OpenGL);
    }

    // The case's scene on the path (the lit square, the ambient Light and maybe the
    // directional one, both turns made), `draw` run on it, and the scene undone.
    template <typename Draw>
    void WithCase(const LitCase &c, Path path, Draw draw)
    {
        MakeAtomic(GeomNormals | GeomLight | GeomModulateMaterialColour, path);
        WorldAddLight(world, ambient);
        if (c.withDirectional) {
            WorldAddLight(world, directional);
        }
        Turn(lightFrame, c.lightTurn);
        Turn(atomicFrame, c.atomicTurn);
        draw();
        Turn(lightFrame, -c.lightTurn);
        Turn(atomicFrame, -c.atomicTurn);
        DropAtomic();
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
            WithCase(c, path, [&] { ExpectGrey(DrawFrame(Blue), c.low, c.high); });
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
        WindowPixels images[2];
        for (Path path : {Path::OpenGL, Path::Generic}) {
            WithCase(c, path, [&] {
                DrawFrame(Blue);
                images[path == Path::Generic] = WindowImage();
            });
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
        const Pixel pixel = DrawFrame(Blue);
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
            first = DrawFrame(Blue);
        }
        const int64_t calls = TestMemory.calls;
        for (int32_t frame = 0; frame < 100; ++frame) {
            const Pixel pixel = DrawFrame(Blue);
            ASSERT_EQ(pixel, first) << "frame " << frame;
        }
        EXPECT_EQ(TestMemory.calls, calls);
        ExpectGrey(first, 253, 255);
        DropAtomic();
    }
}

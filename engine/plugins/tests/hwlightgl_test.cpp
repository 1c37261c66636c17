// Hardware Lights drawn on a real window: a small square three units ahead in a World lit by one
// Light of type 131, 132 or 133 whose record a caller wrote, drawn through the default
// pipelines. After the draw OpenGL's light 0 holds the position, direction, cone, exponent and
// attenuation the submit node gave it (held to what OpenGL takes, with no GL error), the pixels
// follow OpenGL's attenuation, and the generic material pipeline, which lights in software,
// leaves all three types out.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "engine/core/frame.h"
#include "engine/opengl/tests/gl_world_fixture.h"
#include "engine/pipe/pipemodule.h"
#include "engine/plugins/hwlight.h"
#include "engine/plugins/worldattach.h"
#include "engine/world/light.h"
#include "engine/world/nodes/defaultpipes.h"
#include "engine/world/world.h"

namespace {

const LightColour Grey08 = {0.8f, 0.8f, 0.8f, 1.0f};

class HwLightGlTest : public GlWorldEngineTest {
protected:
    Light *light = nullptr;

    HwLightGlTest() : GlWorldEngineTest(false) {}

    void AttachPlugins() override
    {
        ASSERT_TRUE(WorldPluginAttach());
    }

    void SetUp() override
    {
        GlWorldEngineTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        MakeSmallSquare();
    }

    // A square of side 0.2 facing the camera three units ahead: OpenGL lights per vertex, and
    // its corners are as far from a Light two units before it as its centre, within a percent.
    void MakeSmallSquare()
    {
        Geometry *geometry =
            GeometryCreate(4, 2, GeomNormals | GeomLight | GeomModulateMaterialColour);
        ASSERT_NE(geometry, nullptr);
        MorphKey *key = GeometryGetMorphKey(geometry, 0);
        const Vector corners[4] = {{-0.1f, -0.1f, 0}, {0.1f, -0.1f, 0}, {0.1f, 0.1f, 0},
                                   {-0.1f, 0.1f, 0}};
        for (int32_t v = 0; v < 4; ++v) {
            key->vertices[v] = corners[v];
            key->normals[v] = Vector{0, 0, -1};
        }
        GeometryTriangle *triangles = GeometryGetTriangles(geometry);
        GeometrySetTriangle(geometry, triangles, 0, 2, 1);
        GeometrySetTriangle(geometry, triangles + 1, 0, 3, 2);
        for (int32_t t = 0; t < 2; ++t) {
            GeometrySetTriangleMaterial(geometry, triangles + t, material);
        }
        PlaceGeometry(geometry);
    }

    void TearDown() override
    {
        DropLight();
        UseGenericMaterials(false);
        GlWorldEngineTest::TearDown();
    }

    // The only Light of the World: `type` at (0, 0, 1), two units before the square, its
    // at-vector towards the square unless turned away, with the record given.
    void PlaceLight(uint8_t type, const HwLightAttenuation &record, float coneDegrees = 30.0f,
                    bool turnedAway = false)
    {
        DropLight();
        light = LightCreate(type);
        ASSERT_NE(light, nullptr);
        LightSetColour(light, &Grey08);
        LightSetRadius(light, 10.0f);
        LightSetConeAngle(light, coneDegrees / 57.29578f);
        Frame *frame = NewFrame(0, 0, 1);
        if (turnedAway) {
            const Vector y = {0, 1, 0};
            FrameRotate(frame, &y, 180.0f, CombinePreConcat);
        }
        LightSetFrame(light, frame);
        HwLightAttenuation *attenuation = HwLightGetAttenuation(light);
        ASSERT_NE(attenuation, nullptr);
        *attenuation = record;
        WorldAddLight(world, light);
    }

    void DropLight()
    {
        if (light) {
            WorldRemoveLight(world, light);
            LightDestroy(light);
            light = nullptr;
        }
    }

    static void UseGenericMaterials(bool generic)
    {
        PipelineGlobals *globals = PipelineGetGlobals();
        if (globals) {
            SetDefaultMaterialPipeline(
                generic ? globals->defaultPipelines[DefaultPipelineGenericMaterial] : nullptr);
        }
    }

    static GLfloat LightFloat(GLenum name)
    {
        GLfloat value = -1.0f;
        glGetLightfv(GL_LIGHT0, name, &value);
        return value;
    }
};

void ExpectGrey(const Pixel &pixel, int32_t level, int32_t tolerance)
{
    for (int32_t c = 0; c < 3; ++c) {
        EXPECT_NEAR(pixel[c], level, tolerance) << "channel " << c;
    }
}

}   // namespace

// Each Light and record against what OpenGL's light 0 holds after the draw. The camera looks
// along +z from the origin, so world (x, y, z) is (-x, y, -z) in eye space.
TEST_F(HwLightGlTest, TheSubmitNodeGivesOpenGlTheRecordHeldToItsRange)
{
    const struct {
        const char *what;
        uint8_t type;
        HwLightAttenuation record;
        float cone;
        float cutOff, exponent;
        float constant, linear, quadratic;
    } cases[] = {
        {"point with its attenuation", LightHardwarePoint, {0.5f, 0.25f, 0.125f, 7}, 30, 180, 0,
         0.5f, 0.25f, 0.125f},
        {"spot of 30 degrees", LightHardwareSpot, {1, 0.5f, 0, 40}, 30, 30, 0, 1, 0.5f, 0},
        {"soft spot, exponent 20", LightHardwareSoftSpot, {1, 0, 0, 20}, 30, 30, 20, 1, 0, 0},
        {"exponent 500", LightHardwareSoftSpot, {1, 0, 0, 500}, 45, 45, 128, 1, 0, 0},
        {"exponent -1", LightHardwareSoftSpot, {1, 0, 0, -1}, 45, 45, 0, 1, 0, 0},
        {"not a number", LightHardwarePoint, {NAN, 2, NAN, 0}, 30, 180, 0, 1, 2, 0},
        {"all zero", LightHardwarePoint, {0, 0, 0, 0}, 30, 180, 0, 1, 0, 0},
        {"negative", LightHardwareSpot, {-1, -2, 3, 0}, 120, 90, 0, 0, 0, 3},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        PlaceLight(c.type, c.record, c.cone);
        DrawFrame();
        EXPECT_TRUE(glIsEnabled(GL_LIGHT0));
        GLfloat position[4] = {};
        glGetLightfv(GL_LIGHT0, GL_POSITION, position);
        EXPECT_NEAR(position[0], 0.0f, 1e-5f);
        EXPECT_NEAR(position[1], 0.0f, 1e-5f);
        EXPECT_NEAR(position[2], -1.0f, 1e-5f);
        EXPECT_EQ(position[3], 1.0f);
        EXPECT_NEAR(LightFloat(GL_SPOT_CUTOFF), c.cutOff, 0.01f);
        EXPECT_FLOAT_EQ(LightFloat(GL_CONSTANT_ATTENUATION), c.constant);
        EXPECT_FLOAT_EQ(LightFloat(GL_LINEAR_ATTENUATION), c.linear);
        EXPECT_FLOAT_EQ(LightFloat(GL_QUADRATIC_ATTENUATION), c.quadratic);
        if (c.type != LightHardwarePoint) {
            EXPECT_FLOAT_EQ(LightFloat(GL_SPOT_EXPONENT), c.exponent);
            GLfloat direction[3] = {};
            glGetLightfv(GL_LIGHT0, GL_SPOT_DIRECTION, direction);
            EXPECT_NEAR(direction[0], 0.0f, 1e-5f);
            EXPECT_NEAR(direction[1], 0.0f, 1e-5f);
            EXPECT_NEAR(direction[2], -1.0f, 1e-5f);
        }
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    }
}

// The square is two units from the Light and faces it: quadratic attenuation 1 gives a quarter
// of what constant attenuation 1 gives, linear attenuation 1 a half. A spot turned away adds nothing; aimed at the
// square it lights it fully (its cone is wide enough for the centre).
TEST_F(HwLightGlTest, OpenGlsAttenuationAndConeLightTheSquare)
{
    const struct {
        const char *what;
        uint8_t type;
        HwLightAttenuation record;
        bool turnedAway;
        int32_t level;
    } cases[] = {
        {"point, constant 1", LightHardwarePoint, {1, 0, 0, 0}, false, 203},
        {"point, quadratic 1", LightHardwarePoint, {0, 0, 1, 0}, false, 51},
        {"point, linear 1", LightHardwarePoint, {0, 1, 0, 0}, false, 102},
        {"spot aimed at it", LightHardwareSpot, {1, 0, 0, 0}, false, 203},
        {"spot aimed away", LightHardwareSpot, {1, 0, 0, 0}, true, 0},
        {"soft spot aimed away", LightHardwareSoftSpot, {1, 0, 0, 5}, true, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        PlaceLight(c.type, c.record, 30.0f, c.turnedAway);
        ExpectGrey(DrawFrame(), c.level, 2);
    }
}

// The generic material pipeline lights in software and knows none of the three types: the
// square stays black under each (no ambient Light).
TEST_F(HwLightGlTest, TheGenericMaterialPipelineIgnoresThem)
{
    UseGenericMaterials(true);
    for (uint8_t type : {LightHardwarePoint, LightHardwareSpot, LightHardwareSoftSpot}) {
        SCOPED_TRACE(int(type));
        PlaceLight(type, {1, 0, 0, 0});
        ExpectGrey(DrawFrame(), 0, 0);
    }
}

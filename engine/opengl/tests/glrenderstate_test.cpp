// Render states on a real context: the initial state, every state's GL mapping, refusals and
// cache rules as one table, values equal to the cache making no call, filters and mip levels,
// alpha textures with vertex alpha, stencil without stencil bits, rasters without a texture,
// clamped addressing at the edges, the 2D variant selection and the engine's forwarding.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "engine/core/renderstate.h"
#include "engine/opengl/glraster.h"
#include "engine/opengl/glrenderstate.h"
#include "engine/opengl/tests/gl_engine_fixture.h"

// Drives the render state calls on a live context and compares three views after each: the call's
// result, what the GL reports, and what the cache answers. Integer states go through Set and Get
// below; rasters and the fog density travel as pointers through the same driver call. Most tables
// are sequences: a row starts from the state the rows before it left, so reordering them changes
// what is expected. The tests also touch the shared globals GlRenderStates, Gl2D, GlContext and
// CurrentGlobals directly, to check them or to stage conditions the context may not offer.
class GlRenderStateTest : public GlEngineTest {};

// The value of GL_CLAMP_TO_EDGE, which entered the GL with 1.2 and so is absent from headers that
// stop at 1.1.
constexpr GLenum ClampToEdge = 0x812F;
// In the value column of the big step table the same number means that nothing is set, so such a
// row only reads. It must therefore stay a number that no row wants to set: as a colour it would
// be 0x80000000.
constexpr int32_t NotRead = INT32_MIN;   // the get is not checked
// Get returns this when the driver refuses the read, so one comparison covers both the result and
// the value.
constexpr int32_t Unreadable = INT32_MIN + 1;   // the get must fail

static int32_t Get(int32_t state)
{
    // A start value that no table expects, so a get that claims success without writing the value
    // fails the comparison.
    int32_t value = -77;
    return GlRenderStateGet(state, &value) ? value : Unreadable;
}

// Returns the driver's result: 1 for a value taken or already in force, 0 for a refusal.
static int32_t Set(int32_t state, int32_t value)
{
    return GlRenderStateSet(state, RenderStateValue(value));
}

// Sets nothing itself, so everything read here is what the start of the engine left.
TEST_F(GlRenderStateTest, StartSetsTheInitialStateAndTheCache)
{
    // Many rows differ from the GL's own defaults: depth test and culling are off there, the depth
    // function is GL_LESS and the blend function is one and zero. Those rows prove that the start
    // really made the calls.
    const struct {
        GLenum name;
        std::vector<float> expected;
    } gl[] = {
        {GL_TEXTURE_2D, {0}},
        {GL_DEPTH_TEST, {1}},
        {GL_DEPTH_WRITEMASK, {1}},
        {GL_DEPTH_FUNC, {float(GL_LEQUAL)}},
        {GL_COLOR_WRITEMASK, {1, 1, 1, 1}},
        {GL_BLEND, {0}},
        {GL_BLEND_SRC, {float(GL_SRC_ALPHA)}},
        {GL_BLEND_DST, {float(GL_ONE_MINUS_SRC_ALPHA)}},
        {GL_ALPHA_TEST, {0}},
        {GL_ALPHA_TEST_FUNC, {float(GL_NOTEQUAL)}},
        {GL_ALPHA_TEST_REF, {0}},
        {GL_LIGHT_MODEL_AMBIENT, {0, 0, 0, 1}},
        {GL_LIGHTING, {0}},
        {GL_LIGHT0, {0}},
        {GL_LIGHT7, {0}},
        {GL_CULL_FACE, {1}},
        {GL_CULL_FACE_MODE, {float(GL_BACK)}},
        {GL_FRONT_FACE, {float(GL_CCW)}},
        {GL_PERSPECTIVE_CORRECTION_HINT, {float(GL_NICEST)}},
        {GL_SHADE_MODEL, {float(GL_SMOOTH)}},
        {GL_COLOR_CLEAR_VALUE, {0, 0, 0, 1}},
        {GL_FOG, {0}},
        {GL_FOG_DENSITY, {0}},
        {GL_FOG_COLOR, {0, 0, 0, 0}},
        {GL_STENCIL_TEST, {0}},
        {GL_STENCIL_FUNC, {float(GL_ALWAYS)}},
        {GL_STENCIL_VALUE_MASK, {1}},
        {GL_STENCIL_FAIL, {float(GL_KEEP)}},
        {GL_TEXTURE_BINDING_2D, {0}},
        {GL_MODELVIEW_MATRIX, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}},
        {GL_PROJECTION_MATRIX, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}},
    };
    for (const auto &row : gl) {
        const auto values = Floats(row.name);
        // The length of the expected list decides how many components are compared: 1 for a flag,
        // 4 for a colour, 16 for a matrix.
        for (size_t i = 0; i < row.expected.size(); ++i) {
            EXPECT_EQ(values[i], row.expected[i])
                << "GL name 0x" << std::hex << row.name << " [" << i << "]";
        }
    }
    // The texture environment, lights and materials have their own queries and cannot be read by
    // name like the rows above.
    GLint environment = 0;
    glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &environment);
    EXPECT_EQ(environment, GL_MODULATE);
    // Filled with -1, which is neither expected value, so a query that writes nothing is noticed.
    GLfloat diffuse[4] = {-1, -1, -1, -1};
    glGetLightfv(GL_LIGHT3, GL_DIFFUSE, diffuse);
    EXPECT_EQ(diffuse[0], 0.0f);
    EXPECT_EQ(diffuse[3], 1.0f);
    glGetMaterialfv(GL_FRONT, GL_SPECULAR, diffuse);
    EXPECT_EQ(diffuse[1], 0.0f);
    EXPECT_EQ(diffuse[3], 1.0f);

    // The cache has to agree with the GL from the first moment, because later sets are compared
    // with it and skipped when equal.
    const struct {
        int32_t state;
        int32_t expected;
    } cache[] = {
        {RsTextureAddress, TextureAddressWrap}, {RsTextureAddressU, TextureAddressWrap},
        {RsTextureAddressV, TextureAddressWrap}, {RsTexturePerspective, 1},
        {RsZTest, 1}, {RsShadeMode, ShadeGouraud}, {RsZWrite, 1},
        {RsTextureFilter, TextureFilterLinear}, {RsSrcBlend, BlendSrcAlpha},
        {RsDestBlend, BlendInvSrcAlpha}, {RsVertexAlpha, 0}, {RsFogEnable, 0}, {RsFogColour, 0},
        {RsFogType, 0}, {RsCullMode, CullBack},
    };
    for (const auto &row : cache) {
        EXPECT_EQ(Get(row.state), row.expected) << "state " << row.state;
    }
    // A non-null start value, never dereferenced: the null found afterwards can only have been
    // written by the get.
    Raster *raster = reinterpret_cast<Raster *>(1);
    ASSERT_EQ(GlRenderStateGet(RsTextureRaster, &raster), 1);
    EXPECT_EQ(raster, nullptr);
}

// The density is handed over as the address of a float instead of as a number, so it needs an
// object whose address can stand in the table.
static const float QuarterDensity = 0.25f;

// Each step in order, from the initial state: the set's result, then one GL value and the get.
TEST_F(GlRenderStateTest, EveryStateMapsToTheGlAndRefusesWhatItDoesNotTake)
{
    // Rows often check a neighbour of what they set. The GL takes both blend factors in one call,
    // so after the source becomes BlendInvDestColour the row reads the destination, which must
    // still be GL_ONE_MINUS_SRC_ALPHA. The stencil rows do the same for operations, function and
    // mask.
    const struct {
        int32_t state;
        // Wide enough for a pointer, since the fog density row carries an address and the others
        // plain numbers.
        intptr_t value;
        // A refusal gives 0. The name and get columns then normally show the values from before,
        // so that a refused value is seen to change neither the GL nor the cache; the fog type is
        // the exception noted in its rows.
        int32_t result;
        GLenum name;   // 0: no GL value checked
        // Colours arrive packed with alpha in the top byte, then red, green and blue. 0xFF102030
        // gives alpha 0xFF, red 0x10, green 0x20 and blue 0x30, hence 16/255, 32/255, 48/255 and
        // 1.
        std::vector<float> expected;
        // The get can differ from the value set: a depth test of 5 is taken and reads back as 1,
        // and state 19 refuses the set but reads as 0. The stencil states and the fog density
        // cannot be read at all.
        int32_t get;
    } steps[] = {
        // Blending: 3 and 4 are no source factors; a refusal leaves the blend function.
        {RsSrcBlend, BlendSrcColour, 0, GL_BLEND_SRC, {float(GL_SRC_ALPHA)}, BlendSrcAlpha},
        {RsSrcBlend, BlendInvSrcColour, 0, GL_BLEND_SRC, {float(GL_SRC_ALPHA)}, BlendSrcAlpha},
        {RsSrcBlend, 12, 0, GL_BLEND_SRC, {float(GL_SRC_ALPHA)}, BlendSrcAlpha},
        {RsSrcBlend, 0, 0, GL_BLEND_SRC, {float(GL_SRC_ALPHA)}, BlendSrcAlpha},
        {RsSrcBlend, BlendOne, 1, GL_BLEND_SRC, {float(GL_ONE)}, BlendOne},
        {RsSrcBlend, BlendSrcAlphaSaturate, 1, GL_BLEND_SRC, {float(GL_SRC_ALPHA_SATURATE)},
         BlendSrcAlphaSaturate},
        {RsSrcBlend, BlendInvDestColour, 1, GL_BLEND_DST, {float(GL_ONE_MINUS_SRC_ALPHA)},
         BlendInvDestColour},
        {RsDestBlend, BlendDestColour, 0, GL_BLEND_DST, {float(GL_ONE_MINUS_SRC_ALPHA)},
         BlendInvSrcAlpha},
        {RsDestBlend, BlendSrcColour, 1, GL_BLEND_DST, {float(GL_SRC_COLOR)}, BlendSrcColour},
        {RsDestBlend, BlendInvDestAlpha, 1, GL_BLEND_SRC, {float(GL_ONE_MINUS_DST_COLOR)},
         BlendInvDestAlpha},
        // Depth: off passes every fragment, so that depth writes still work.
        {RsZTest, 0, 1, GL_DEPTH_FUNC, {float(GL_ALWAYS)}, 0},
        {RsZTest, 1, 1, GL_DEPTH_FUNC, {float(GL_LEQUAL)}, 1},
        {RsZTest, 5, 1, GL_DEPTH_TEST, {1}, 1},
        {RsZWrite, 0, 1, GL_DEPTH_WRITEMASK, {0}, 0},
        {RsZWrite, 1, 1, GL_DEPTH_WRITEMASK, {1}, 1},
        // Shading.
        {RsShadeMode, ShadeFlat, 1, GL_SHADE_MODEL, {float(GL_FLAT)}, ShadeFlat},
        {RsShadeMode, 3, 0, GL_SHADE_MODEL, {float(GL_FLAT)}, ShadeFlat},
        {RsShadeMode, 0, 0, GL_SHADE_MODEL, {float(GL_FLAT)}, ShadeFlat},
        {RsShadeMode, ShadeGouraud, 1, GL_SHADE_MODEL, {float(GL_SMOOTH)}, ShadeGouraud},
        // Addressing, perspective and filter without a texture: only the cache.
        {RsTextureAddress, 2, 0, 0, {}, TextureAddressWrap},
        {RsTextureAddressU, 0, 0, 0, {}, TextureAddressWrap},
        {RsTextureAddressV, TextureAddressClamp, 1, 0, {}, TextureAddressClamp},
        {RsTextureAddressU, TextureAddressWrap, 1, 0, {}, TextureAddressWrap},
        {RsTextureAddress, NotRead, 0, 0, {}, 0},   // u 1 and v 3 read as 0
        {RsTextureAddress, TextureAddressClamp, 1, 0, {}, TextureAddressClamp},
        {RsTexturePerspective, 0, 0, 0, {}, 1},
        {RsTexturePerspective, 1, 1, 0, {}, 1},
        {RsTextureFilter, 0, 0, 0, {}, TextureFilterLinear},
        {RsTextureFilter, 7, 0, 0, {}, TextureFilterLinear},
        {RsTextureFilter, TextureFilterLinearMipLinear, 1, 0, {}, TextureFilterLinearMipLinear},
        {RsTextureFilter, TextureFilterLinear, 1, 0, {}, TextureFilterLinear},
        // Vertex alpha: blending follows it; off leaves alpha 1 for three-component colours.
        {RsVertexAlpha, 1, 1, GL_BLEND, {1}, 1},
        {RsVertexAlpha, 0, 1, GL_BLEND, {0}, 0},
        {RsVertexAlpha, NotRead, 0, GL_CURRENT_COLOR, {0, 0, 0, 1}, 0},
        // Fog. A refused type is cached: asking for it again succeeds without a call.
        {RsFogEnable, 1, 1, GL_FOG, {1}, 1},
        {RsFogColour, int32_t(0x80FF0000u), 1, GL_FOG_COLOR, {1, 0, 0, 128.0f / 255.0f},
         int32_t(0x80FF0000u)},
        {RsFogColour, int32_t(0xFF102030u), 1, GL_FOG_COLOR,
         {16.0f / 255.0f, 32.0f / 255.0f, 48.0f / 255.0f, 1}, int32_t(0xFF102030u)},
        {RsFogType, FogExponential, 1, GL_FOG_MODE, {float(GL_EXP)}, FogExponential},
        {RsFogType, FogLinear, 1, GL_FOG_MODE, {float(GL_LINEAR)}, FogLinear},
        {RsFogType, 7, 0, GL_FOG_MODE, {float(GL_LINEAR)}, 7},
        {RsFogType, 7, 1, GL_FOG_MODE, {float(GL_LINEAR)}, 7},
        {RsFogType, FogExponential2, 1, GL_FOG_MODE, {float(GL_EXP2)}, FogExponential2},
        {RsFogDensity, reinterpret_cast<intptr_t>(&QuarterDensity), 1, GL_FOG_DENSITY, {0.25f},
         Unreadable},
        {RsFogDensity, 0, 0, GL_FOG_DENSITY, {0.25f}, Unreadable},
        {RsFogEnable, 0, 1, GL_FOG, {0}, 0},
        // Stencil operations and function: the new value with the cached others.
        {RsStencilFail, 7, 0, GL_STENCIL_FAIL, {float(GL_KEEP)}, Unreadable},
        {RsStencilFail, 0, 0, GL_STENCIL_FAIL, {float(GL_KEEP)}, Unreadable},
        {RsStencilFail, StencilReplace, 1, GL_STENCIL_FAIL, {float(GL_REPLACE)}, Unreadable},
        {RsStencilZFail, StencilIncrement, 1, GL_STENCIL_PASS_DEPTH_FAIL, {float(GL_INCR)},
         Unreadable},
        {RsStencilPass, StencilInvert, 1, GL_STENCIL_PASS_DEPTH_PASS, {float(GL_INVERT)},
         Unreadable},
        {RsStencilPass, StencilDecrement, 1, GL_STENCIL_FAIL, {float(GL_REPLACE)}, Unreadable},
        {RsStencilFunction, 9, 0, GL_STENCIL_FUNC, {float(GL_ALWAYS)}, Unreadable},
        {RsStencilFunction, StencilEqual, 1, GL_STENCIL_FUNC, {float(GL_EQUAL)}, Unreadable},
        // The GL clamps the reference it reports to the stencil bits: the mask shows the call.
        {RsStencilReference, 7, 1, GL_STENCIL_VALUE_MASK, {1}, Unreadable},
        {RsStencilMask, 0xF0, 1, GL_STENCIL_VALUE_MASK, {float(0xF0)}, Unreadable},
        {RsStencilReference, 3, 1, GL_STENCIL_FUNC, {float(GL_EQUAL)}, Unreadable},
        {RsStencilFunction, StencilGreater, 1, GL_STENCIL_VALUE_MASK, {float(0xF0)}, Unreadable},
        // Culling.
        {RsCullMode, CullNone, 1, GL_CULL_FACE, {0}, CullNone},
        {RsCullMode, CullFront, 1, GL_CULL_FACE_MODE, {float(GL_FRONT)}, CullFront},
        {RsCullMode, CullFront, 1, GL_CULL_FACE, {1}, CullFront},
        {RsCullMode, 4, 0, GL_CULL_FACE_MODE, {float(GL_FRONT)}, CullFront},
        {RsCullMode, 0, 0, GL_CULL_FACE, {1}, CullFront},
        {RsCullMode, CullBack, 1, GL_CULL_FACE_MODE, {float(GL_BACK)}, CullBack},
        // Numbers that are no state.
        {13, 1, 0, 0, {}, Unreadable},
        {18, 1, 0, 0, {}, Unreadable},
        {19, 1, 0, 0, {}, 0},
        {0, 1, 0, 0, {}, Unreadable},
        {28, 1, 0, 0, {}, Unreadable},
        {-1, 1, 0, 0, {}, Unreadable},
    };
    int32_t index = 0;
    for (const auto &step : steps) {
        // The trace lives for one pass of the loop and names the row, which matters because one
        // wrong step can make later ones fail too.
        SCOPED_TRACE("step " + std::to_string(index++) + ", state " + std::to_string(step.state));
        if (step.value != NotRead) {
            // The number is passed on unchanged as a pointer, which is how the driver takes plain
            // values and addresses alike.
            EXPECT_EQ(GlRenderStateSet(step.state, reinterpret_cast<void *>(step.value)),
                      step.result);
        }
        if (step.name) {
            const auto values = Floats(step.name);
            for (size_t i = 0; i < step.expected.size(); ++i) {
                // The tolerance is for the colours: n / 255 need not come back from the GL bit for
                // bit. Flags and enums are whole numbers, so 1e-4 cannot hide a wrong one.
                EXPECT_NEAR(values[i], step.expected[i], 1e-4) << "[" << i << "]";
            }
        }
        if (step.get != NotRead) {
            EXPECT_EQ(Get(step.state), step.get);
        }
        // A refused value must not reach the GL as an invalid enum either. Reading the error also
        // clears it, so an error is charged to the step that raised it.
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    }
    // The reference and mask have no get, so the cache is read directly. It must hold the last
    // values set, 3 and 0xF0, although the stencil function was changed after them.
    EXPECT_EQ(GlRenderStates.stencilReference, 3);
    EXPECT_EQ(GlRenderStates.stencilMask, 0xF0);
}

// The cache assumes that nothing else changes the GL: a value equal to the cached one must not
// reach the GL, which a change made behind the cache's back shows.
TEST_F(GlRenderStateTest, AValueEqualToTheCachedOneMakesNoCall)
{
    // Each value equals the one cached at the start, which is what makes the set redundant.
    const struct {
        int32_t state;
        int32_t value;
        // Changes the GL directly, without the cache learning of it. The expected column is the
        // value written here, so the row passes only if the set leaves it standing.
        std::function<void()> behindTheBack;
        GLenum name;
        float expected;
    } rows[] = {
        {RsZWrite, 1, [] { glDepthMask(GL_FALSE); }, GL_DEPTH_WRITEMASK, 0},
        {RsZTest, 1, [] { glDepthFunc(GL_GREATER); }, GL_DEPTH_FUNC, float(GL_GREATER)},
        {RsShadeMode, ShadeGouraud, [] { glShadeModel(GL_FLAT); }, GL_SHADE_MODEL, float(GL_FLAT)},
        {RsSrcBlend, BlendSrcAlpha, [] { glBlendFunc(GL_ONE, GL_ONE); }, GL_BLEND_SRC,
         float(GL_ONE)},
        {RsCullMode, CullBack, [] { glCullFace(GL_FRONT); }, GL_CULL_FACE_MODE, float(GL_FRONT)},
        {RsFogEnable, 0, [] { glEnable(GL_FOG); }, GL_FOG, 1},
        {RsVertexAlpha, 0, [] { glEnable(GL_BLEND); }, GL_BLEND, 1},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE("state " + std::to_string(row.state));
        row.behindTheBack();
        // A skipped set still reports success, so a caller cannot tell it from one that reached
        // the GL.
        EXPECT_EQ(Set(row.state, row.value), 1);
        EXPECT_EQ(Floats(row.name)[0], row.expected);
    }
    // Stencil off is the exception: it always reaches the GL.
    glEnable(GL_STENCIL_TEST);
    EXPECT_EQ(Set(RsStencilEnable, 0), 1);
    EXPECT_EQ(glIsEnabled(GL_STENCIL_TEST), GL_FALSE);
}

// Turning the stencil test on needs both conditions, so each of the first two rows takes one of
// them away and the third has both.
TEST_F(GlRenderStateTest, StencilTestNeedsStencilBitsAndAStartedEngine)
{
    // The rows overwrite the count in the context record, so the real one is kept for the restore
    // and for the last check.
    const int32_t realBits = GlContext.stencilBits;
    const struct {
        int32_t bits;
        int32_t engineState;
        int32_t result;
    } rows[] = {
        {0, EngineStarted, 0},
        {8, EngineOpened, 0},
        {8, EngineStarted, 1},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE("bits " + std::to_string(row.bits));
        // Runs under the conditions left by the row before, so it also shows that turning the test
        // off works with 0 bits and with an engine that is only opened. It also gives each row the
        // same start.
        ASSERT_EQ(Set(RsStencilEnable, 0), 1);
        GlContext.stencilBits = row.bits;
        CurrentGlobals->engineState = row.engineState;
        EXPECT_EQ(Set(RsStencilEnable, 1), row.result);
        EXPECT_EQ(glIsEnabled(GL_STENCIL_TEST), row.result ? GL_TRUE : GL_FALSE);
        // The cache must follow the outcome and not the request: had it kept 1 after a refusal, it
        // would disagree with the GL.
        EXPECT_EQ(GlRenderStates.stencilEnable, row.result);
    }
    // Both globals are put back before the final checks, which depend on the real context.
    GlContext.stencilBits = realBits;
    CurrentGlobals->engineState = EngineStarted;
    EXPECT_EQ(Set(RsStencilEnable, 0), 1);
    // With the context as it really is.
    EXPECT_EQ(Set(RsStencilEnable, 1), realBits > 0 ? 1 : 0);
    Set(RsStencilEnable, 0);
}

// Mip filters fall back on a texture without levels, and the cache reports what was applied.
TEST_F(GlRenderStateTest, FiltersFallBackWithoutMipLevelsAndTheCacheTakesTheAppliedOne)
{
    Raster *plain = SolidTexture(8, 8, RasterFormat888, {1, 2, 3, 255});
    Raster *mipped = SolidTexture(8, 8, RasterFormat888 | RasterFormatMipmap, {1, 2, 3, 255});
    ASSERT_NE(plain, nullptr);
    ASSERT_NE(mipped, nullptr);
    // The GL names are kept so that the parameters of each texture can be queried whichever raster
    // is current.
    const GLuint plainTexture = GlRasterDataOf(plain)->texture;
    const GLuint mippedTexture = GlRasterDataOf(mipped)->texture;
    auto min = [](GLuint texture) { return TextureParameter(texture, GL_TEXTURE_MIN_FILTER); };
    auto mag = [](GLuint texture) { return TextureParameter(texture, GL_TEXTURE_MAG_FILTER); };

    // 6 on a texture without levels applies linear and caches 2; a mip-mapped texture bound
    // next gets linear too.
    ASSERT_EQ(GlRenderStateSet(RsTextureRaster, plain), 1);
    // The call succeeds although the filter is replaced by a simpler one; only the get below tells
    // the caller.
    EXPECT_EQ(Set(RsTextureFilter, TextureFilterLinearMipLinear), 1);
    EXPECT_EQ(min(plainTexture), GL_LINEAR);
    EXPECT_EQ(Get(RsTextureFilter), TextureFilterLinear);
    ASSERT_EQ(GlRenderStateSet(RsTextureRaster, mipped), 1);
    EXPECT_EQ(min(mippedTexture), GL_LINEAR);

    // 6 without a texture is cached as it is; the mip-mapped texture then gets it.
    ASSERT_EQ(GlRenderStateSet(RsTextureRaster, nullptr), 1);
    EXPECT_EQ(Set(RsTextureFilter, TextureFilterLinearMipLinear), 1);
    EXPECT_EQ(Get(RsTextureFilter), TextureFilterLinearMipLinear);
    ASSERT_EQ(GlRenderStateSet(RsTextureRaster, mipped), 1);
    EXPECT_EQ(min(mippedTexture), GL_LINEAR_MIPMAP_LINEAR);
    EXPECT_EQ(GlRasterDataOf(mipped)->filter, TextureFilterLinearMipLinear);

    // Each value on each kind of texture: minification, magnification, the cached value.
    const struct {
        int32_t filter;
        GLint plainMin, plainMag;
        // What the cache holds once the plain texture is bound. The linear filters with mip levels
        // become 2; the two named Mip become 1, even TextureFilterMipLinear, which magnifies
        // linearly on the mip-mapped texture.
        int32_t plainCached;
        GLint mippedMin, mippedMag;
    } rows[] = {
        {TextureFilterNearest, GL_NEAREST, GL_NEAREST, 1, GL_NEAREST, GL_NEAREST},
        {TextureFilterLinear, GL_LINEAR, GL_LINEAR, 2, GL_LINEAR, GL_LINEAR},
        {TextureFilterMipNearest, GL_NEAREST, GL_NEAREST, 1, GL_NEAREST_MIPMAP_NEAREST, GL_NEAREST},
        {TextureFilterMipLinear, GL_NEAREST, GL_NEAREST, 1, GL_LINEAR_MIPMAP_NEAREST, GL_LINEAR},
        {TextureFilterLinearMipNearest, GL_LINEAR, GL_LINEAR, 2, GL_NEAREST_MIPMAP_LINEAR,
         GL_NEAREST},
        {TextureFilterLinearMipLinear, GL_LINEAR, GL_LINEAR, 2, GL_LINEAR_MIPMAP_LINEAR, GL_LINEAR},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE("filter " + std::to_string(row.filter));
        // With no texture current the filter is cached as asked. If the plain texture of the
        // previous pass were still bound, the fallback would be cached instead and the mip-mapped
        // texture would never see the value under test.
        ASSERT_EQ(GlRenderStateSet(RsTextureRaster, nullptr), 1);
        ASSERT_EQ(Set(RsTextureFilter, row.filter), 1);
        // The mip-mapped texture has to come first, because binding the plain one writes the
        // fallback into the cache.
        ASSERT_EQ(GlRenderStateSet(RsTextureRaster, mipped), 1);
        EXPECT_EQ(min(mippedTexture), row.mippedMin);
        EXPECT_EQ(mag(mippedTexture), row.mippedMag);
        ASSERT_EQ(GlRenderStateSet(RsTextureRaster, plain), 1);
        EXPECT_EQ(min(plainTexture), row.plainMin);
        EXPECT_EQ(mag(plainTexture), row.plainMag);
        EXPECT_EQ(Get(RsTextureFilter), row.plainCached);
        // The raster's own record must hold the applied filter too, not the one asked for.
        EXPECT_EQ(GlRasterDataOf(plain)->filter, row.plainCached);
    }
    // Taken off before the destroys, so that this test does not lean on a destroy clearing the
    // current raster; another test covers that.
    ASSERT_EQ(GlRenderStateSet(RsTextureRaster, nullptr), 1);
    RasterDestroy(plain);
    RasterDestroy(mipped);
}

// Blending is on while the texture has alpha or vertex alpha is set; the alpha test follows the
// texture alone. The steps go through the combinations in both directions, since turning one
// source off must not turn blending off while the other still needs it.
TEST_F(GlRenderStateTest, AlphaTexturesBlendAndTestAndVertexAlphaKeepsBlending)
{
    Raster *alpha = SolidTexture(4, 4, RasterFormat8888, {9, 9, 9, 128});
    Raster *opaque = SolidTexture(4, 4, RasterFormat888, {9, 9, 9, 255});
    ASSERT_NE(alpha, nullptr);
    ASSERT_NE(opaque, nullptr);
    const struct {
        int32_t state;
        // Holds either a raster or a number wrapped as a pointer, so both kinds of state can share
        // one ordered table.
        void *value;
        GLboolean blend, alphaTest, texturing;
    } steps[] = {
        {RsTextureRaster, alpha, GL_TRUE, GL_TRUE, GL_TRUE},
        {RsTextureRaster, opaque, GL_FALSE, GL_FALSE, GL_TRUE},
        {RsTextureRaster, alpha, GL_TRUE, GL_TRUE, GL_TRUE},
        {RsTextureRaster, nullptr, GL_FALSE, GL_FALSE, GL_FALSE},
        // With vertex alpha the blending stays on, whatever the texture.
        {RsVertexAlpha, RenderStateValue(1), GL_TRUE, GL_FALSE, GL_FALSE},
        {RsTextureRaster, alpha, GL_TRUE, GL_TRUE, GL_TRUE},
        {RsTextureRaster, nullptr, GL_TRUE, GL_FALSE, GL_FALSE},
        {RsTextureRaster, opaque, GL_TRUE, GL_FALSE, GL_TRUE},
        // The alpha texture keeps blending on when vertex alpha goes off.
        {RsTextureRaster, alpha, GL_TRUE, GL_TRUE, GL_TRUE},
        {RsVertexAlpha, RenderStateValue(0), GL_TRUE, GL_TRUE, GL_TRUE},
        {RsTextureRaster, opaque, GL_FALSE, GL_FALSE, GL_TRUE},
    };
    int32_t index = 0;
    for (const auto &step : steps) {
        SCOPED_TRACE("step " + std::to_string(index++));
        ASSERT_EQ(GlRenderStateSet(step.state, step.value), 1);
        EXPECT_EQ(glIsEnabled(GL_BLEND), step.blend);
        EXPECT_EQ(glIsEnabled(GL_ALPHA_TEST), step.alphaTest);
        EXPECT_EQ(glIsEnabled(GL_TEXTURE_2D), step.texturing);
    }
    ASSERT_EQ(GlRenderStateSet(RsTextureRaster, nullptr), 1);
    RasterDestroy(alpha);
    RasterDestroy(opaque);
}

// A raster with no texture of its own draws untextured: nothing stays bound, and addressing and
// filter set meanwhile touch no texture and are recorded on no raster.
TEST_F(GlRenderStateTest, ARasterWithoutATextureDrawsUntexturedAndLeavesTheLastTextureAlone)
{
    Raster *texture = SolidTexture(4, 4, RasterFormat888, {200, 100, 50, 255});
    Raster *camera = RasterCreate(64, 32, 0, RasterTypeCamera);
    Raster *zBuffer = RasterCreate(64, 32, 0, RasterTypeZBuffer);
    Raster *empty = RasterCreate(0, 0, 0, RasterTypeTexture);
    // Created empty, then given a size and made a sub raster of the texture. Even with a parent
    // that has a texture it counts as having none of its own.
    Raster *sub = RasterCreate(0, 0, 0, RasterTypeTexture);
    ASSERT_NE(texture, nullptr);
    ASSERT_NE(camera, nullptr);
    ASSERT_NE(zBuffer, nullptr);
    ASSERT_NE(empty, nullptr);
    ASSERT_NE(sub, nullptr);
    // The size is written to the record before the driver call, because the raster was created as
    // 0 by 0.
    sub->width = 2;
    sub->height = 2;
    ASSERT_EQ(Slot(DrvMakeSubRaster)(sub, texture, 0), 1);
    const GLuint name = GlRasterDataOf(texture)->texture;

    for (Raster *raster : {camera, zBuffer, empty, sub}) {
        SCOPED_TRACE("raster type " + std::to_string(raster->type));
        // Each pass starts from nearest and wrap, so that the linear and clamp set further down
        // are real changes and not skipped as equal to the cache.
        ASSERT_EQ(Set(RsTextureFilter, TextureFilterNearest), 1);
        ASSERT_EQ(Set(RsTextureAddress, TextureAddressWrap), 1);
        // A real texture is bound first, so there is a last texture that could wrongly stay bound
        // or be altered.
        ASSERT_EQ(GlRenderStateSet(RsTextureRaster, texture), 1);
        ASSERT_EQ(TextureParameter(name, GL_TEXTURE_MIN_FILTER), GL_NEAREST);

        EXPECT_EQ(GlRenderStateSet(RsTextureRaster, raster), 1);
        EXPECT_EQ(Integer(GL_TEXTURE_BINDING_2D), 0);
        EXPECT_EQ(glIsEnabled(GL_TEXTURE_2D), GL_FALSE);
        // The 2D drawing must switch to its untextured variant as well, as it is chosen apart from
        // the GL enable.
        EXPECT_EQ(Gl2D.variant, Gl2DSmoothUntextured);
        Raster *bound = nullptr;
        ASSERT_EQ(GlRenderStateGet(RsTextureRaster, &bound), 1);
        // The get reports the raster that was asked for, even though no texture is bound for it.
        EXPECT_EQ(bound, raster);

        // Accepted with no texture to apply them to: they go to the cache and wait for the next
        // texture.
        EXPECT_EQ(Set(RsTextureFilter, TextureFilterLinear), 1);
        EXPECT_EQ(Set(RsTextureAddress, TextureAddressClamp), 1);
        EXPECT_EQ(TextureParameter(name, GL_TEXTURE_MIN_FILTER), GL_NEAREST);
        EXPECT_EQ(TextureParameter(name, GL_TEXTURE_WRAP_S), GL_REPEAT);
        // Still 0, so nothing was recorded on the raster that happened to be current.
        EXPECT_EQ(GlRasterDataOf(raster)->filter, 0);
        EXPECT_EQ(GlRasterDataOf(raster)->addressU, 0);

        // The texture bound again takes what was set meanwhile.
        EXPECT_EQ(GlRenderStateSet(RsTextureRaster, texture), 1);
        EXPECT_EQ(Integer(GL_TEXTURE_BINDING_2D), GLint(name));
        EXPECT_EQ(TextureParameter(name, GL_TEXTURE_MIN_FILTER), GL_LINEAR);
        EXPECT_EQ(TextureParameter(name, GL_TEXTURE_WRAP_T), GLint(ClampToEdge));
        EXPECT_EQ(Gl2D.variant, Gl2DSmoothTextured);
    }
    ASSERT_EQ(GlRenderStateSet(RsTextureRaster, nullptr), 1);
    // The sub raster goes first and the texture it was made from last.
    for (Raster *raster : {sub, empty, zBuffer, camera, texture}) {
        RasterDestroy(raster);
    }
}

// Clamping repeats the edge texels: under linear filtering nothing of the border colour (black
// by default) may reach the picture however far the coordinates run past the edge.
TEST_F(GlRenderStateTest, ClampedAddressingRepeatsTheEdgeTexels)
{
    // White against a black border and a blue clear: a trace of the border darkens a pixel, and a
    // pixel left undrawn stays blue.
    Raster *white = SolidTexture(2, 2, RasterFormat888, {255, 255, 255, 255});
    ASSERT_NE(white, nullptr);
    ASSERT_EQ(GlRenderStateSet(RsTextureRaster, white), 1);
    // Linear filtering is what makes the test bite, since it mixes neighbouring texels and could
    // draw the border in at the edge.
    ASSERT_EQ(Set(RsTextureFilter, TextureFilterLinear), 1);
    ASSERT_EQ(Set(RsTextureAddress, TextureAddressClamp), 1);
    const GLuint name = GlRasterDataOf(white)->texture;
    EXPECT_EQ(TextureParameter(name, GL_TEXTURE_WRAP_S), GLint(ClampToEdge));
    EXPECT_EQ(TextureParameter(name, GL_TEXTURE_WRAP_T), GLint(ClampToEdge));
    EXPECT_EQ(GlRasterDataOf(white)->addressU, TextureAddressClamp);

    glViewport(0, 0, WindowWidth, WindowHeight);
    ClearWindow(0, 0, 255);
    // The texture environment modulates, so only a white colour lets the texel through unchanged.
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    // The corners run counter-clockwise, the front face, so culling of back faces keeps the quad.
    // With the identity matrices of the start, -1 to 1 fills the window.
    glBegin(GL_QUADS);
    // The coordinates run from -1 to 2, a whole texture width past each edge, so only the middle
    // third of the window lies inside the texture.
    glTexCoord2f(-1.0f, -1.0f);
    glVertex2f(-1.0f, -1.0f);
    glTexCoord2f(2.0f, -1.0f);
    glVertex2f(1.0f, -1.0f);
    glTexCoord2f(2.0f, 2.0f);
    glVertex2f(1.0f, 1.0f);
    glTexCoord2f(-1.0f, 2.0f);
    glVertex2f(-1.0f, 1.0f);
    glEnd();
    // The four corners, the centre and a point between. Across 640 pixels s is -1 + 3x / 640, so x
    // = 320 gives 0.5, inside, and x = 160 gives -0.25, outside.
    for (const auto &at : {std::array<int32_t, 2>{0, 0}, {639, 479}, {320, 240}, {160, 120},
                           {639, 0}, {0, 479}}) {
        EXPECT_EQ(WindowPixel(at[0], at[1]), (Pixel{255, 255, 255, 255}))
            << "at " << at[0] << ", " << at[1];
    }

    // Back to repeating: the same texture object takes it, recorded on the raster.
    ASSERT_EQ(Set(RsTextureAddressU, TextureAddressWrap), 1);
    // Only the U direction was changed, so S repeats while T must stay clamped.
    EXPECT_EQ(TextureParameter(name, GL_TEXTURE_WRAP_S), GL_REPEAT);
    EXPECT_EQ(TextureParameter(name, GL_TEXTURE_WRAP_T), GLint(ClampToEdge));
    EXPECT_EQ(GlRasterDataOf(white)->addressU, TextureAddressWrap);
    ASSERT_EQ(GlRenderStateSet(RsTextureRaster, nullptr), 1);
    RasterDestroy(white);
}

// A destroyed texture raster is forgotten: a new raster in its place is bound, not taken for it.
TEST_F(GlRenderStateTest, ADestroyedTextureRasterIsNoLongerTheTextureRaster)
{
    Raster *first = SolidTexture(4, 4, RasterFormat888, {1, 1, 1, 255});
    ASSERT_NE(first, nullptr);
    ASSERT_EQ(GlRenderStateSet(RsTextureRaster, first), 1);
    // Destroyed while it is still the current texture raster, which is the case under test.
    RasterDestroy(first);
    // Starts as the old pointer, so the null must come from the get. The pointer is only compared
    // from here on, never followed.
    Raster *bound = first;
    ASSERT_EQ(GlRenderStateGet(RsTextureRaster, &bound), 1);
    EXPECT_EQ(bound, nullptr);
    EXPECT_EQ(glIsEnabled(GL_TEXTURE_2D), GL_FALSE);

    Raster *second = SolidTexture(4, 4, RasterFormat888, {2, 2, 2, 255});
    ASSERT_NE(second, nullptr);
    // The test depends on this reuse. A cache still holding the old address would find the new
    // raster equal to it and skip the binding.
    EXPECT_EQ(second, first) << "the pool hands the same record out again";
    ASSERT_EQ(GlRenderStateSet(RsTextureRaster, second), 1);
    EXPECT_EQ(Integer(GL_TEXTURE_BINDING_2D), GLint(GlRasterDataOf(second)->texture));
    EXPECT_EQ(glIsEnabled(GL_TEXTURE_2D), GL_TRUE);
    ASSERT_EQ(GlRenderStateSet(RsTextureRaster, nullptr), 1);
    RasterDestroy(second);
}

// Stand-ins for the 2D variants, to see which one the render states put in the device block.
template <int Variant>
static int32_t FakePrimitive(int32_t, Im2DVertex *, int32_t)
{
    return Variant;
}

template <int Variant>
static int32_t FakeIndexedPrimitive(int32_t, Im2DVertex *, int32_t, const uint32_t *, int32_t)
{
    return Variant;
}

TEST_F(GlRenderStateTest, TheRenderStatesSelectThe2DVariantsAndPerVertexCalls)
{
    EXPECT_EQ(Gl2D.deviceBlock, &CurrentGlobals->deviceBlock);
    // A copy of the whole selection, from which the replaced entries are restored at the end.
    const Gl2DSelection installed = Gl2D;
    Gl2D.primitive[0] = FakePrimitive<0>;
    Gl2D.primitive[1] = FakePrimitive<1>;
    Gl2D.primitive[2] = FakePrimitive<2>;
    Gl2D.primitive[3] = FakePrimitive<3>;
    Gl2D.indexedPrimitive[0] = FakeIndexedPrimitive<0>;
    Gl2D.indexedPrimitive[1] = FakeIndexedPrimitive<1>;
    Gl2D.indexedPrimitive[2] = FakeIndexedPrimitive<2>;
    Gl2D.indexedPrimitive[3] = FakeIndexedPrimitive<3>;
    Raster *texture = SolidTexture(4, 4, RasterFormat888, {1, 1, 1, 255});
    ASSERT_NE(texture, nullptr);

    EXPECT_EQ(Gl2D.variant, Gl2DSmoothUntextured);
    EXPECT_EQ(Gl2D.vertex, glVertex3fv);
    EXPECT_EQ(Gl2D.colour, glColor3ubv);
    const struct {
        int32_t state;
        void *value;
        int32_t variant;
        // Two components are enough only when depth test and depth writes are both off. Turning
        // the test off keeps glVertex3fv, turning writes off as well gives glVertex2fv, and
        // bringing either back returns to three.
        Gl2DVertexFunction vertex;
        // Four components with vertex alpha, otherwise three; glColor3ubv makes the GL set alpha
        // to 1.
        Gl2DColourFunction colour;
    } steps[] = {
        {RsShadeMode, RenderStateValue(ShadeFlat), Gl2DFlatUntextured, glVertex3fv, glColor3ubv},
        {RsTextureRaster, texture, Gl2DFlatTextured, glVertex3fv, glColor3ubv},
        {RsShadeMode, RenderStateValue(ShadeGouraud), Gl2DSmoothTextured, glVertex3fv, glColor3ubv},
        {RsVertexAlpha, RenderStateValue(1), Gl2DSmoothTextured, glVertex3fv, glColor4ubv},
        {RsZTest, RenderStateValue(0), Gl2DSmoothTextured, glVertex3fv, glColor4ubv},
        {RsZWrite, RenderStateValue(0), Gl2DSmoothTextured, glVertex2fv, glColor4ubv},
        {RsTextureRaster, nullptr, Gl2DSmoothUntextured, glVertex2fv, glColor4ubv},
        {RsZWrite, RenderStateValue(1), Gl2DSmoothUntextured, glVertex3fv, glColor4ubv},
        {RsVertexAlpha, RenderStateValue(0), Gl2DSmoothUntextured, glVertex3fv, glColor3ubv},
        {RsZWrite, RenderStateValue(0), Gl2DSmoothUntextured, glVertex2fv, glColor3ubv},
        {RsZTest, RenderStateValue(1), Gl2DSmoothUntextured, glVertex3fv, glColor3ubv},
        {RsShadeMode, RenderStateValue(ShadeFlat), Gl2DFlatUntextured, glVertex3fv, glColor3ubv},
    };
    int32_t index = 0;
    for (const auto &step : steps) {
        SCOPED_TRACE("step " + std::to_string(index++));
        ASSERT_EQ(GlRenderStateSet(step.state, step.value), 1);
        EXPECT_EQ(Gl2D.variant, step.variant);
        EXPECT_EQ(Gl2D.vertex, step.vertex);
        EXPECT_EQ(Gl2D.colour, step.colour);
        const DeviceBlock &block = CurrentGlobals->deviceBlock;
        ASSERT_NE(block.im2DPrimitive, nullptr);
        ASSERT_NE(block.im2DIndexedPrimitive, nullptr);
        EXPECT_EQ(block.im2DPrimitive(0, nullptr, 0), step.variant);
        EXPECT_EQ(block.im2DIndexedPrimitive(0, nullptr, 0, nullptr, 0), step.variant);
    }
    for (int32_t i = 0; i < 4; ++i) {
        Gl2D.primitive[i] = installed.primitive[i];
        Gl2D.indexedPrimitive[i] = installed.indexedPrimitive[i];
    }
    // The steps already replaced it by a null raster, so it is not current when destroyed.
    RasterDestroy(texture);
}

// Goes through the engine's own calls, which add the camera check before the driver is reached.
TEST_F(GlRenderStateTest, TheEngineReachesTheRenderStatesOnlyWithACurrentCamera)
{
    EXPECT_EQ(RenderStateSet(RsZWrite, RenderStateValue(0)), 0);
    EXPECT_EQ(ErrorTake().code, ErrorNoCamera);
    // The refused set must stop before the driver, so depth writes are still on.
    EXPECT_EQ(Integer(GL_DEPTH_WRITEMASK), GL_TRUE);

    int32_t stand = 0;   // any camera will do: the driver's set does not look at it
    CurrentGlobals->currentCamera = reinterpret_cast<Camera *>(&stand);
    EXPECT_EQ(RenderStateSet(RsZWrite, RenderStateValue(0)), 1);
    EXPECT_EQ(Integer(GL_DEPTH_WRITEMASK), GL_FALSE);
    // With a camera present the driver's own refusal comes back through the engine unchanged.
    EXPECT_EQ(RenderStateSet(RsSrcBlend, RenderStateValue(BlendSrcColour)), 0);
    // Cleared before the reads, which shows that a get needs no camera. It also keeps the address
    // of a local variable from outliving the test.
    CurrentGlobals->currentCamera = nullptr;
    int32_t value = -1;
    EXPECT_EQ(RenderStateGet(RsZWrite, &value), 1);
    EXPECT_EQ(value, 0);
    // A state the driver cannot read is a failure through the engine as well.
    EXPECT_EQ(RenderStateGet(RsStencilMask, &value), 0);
}

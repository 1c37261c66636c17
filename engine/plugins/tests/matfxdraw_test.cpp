// The material effects drawn on a real window: MatFxPipeline's submit node with the effects
// draw around its own, the environment map looked up by the normals in the map's frame and
// added by its coefficient, the second texture blended by the packet's second coordinates (and
// left out without them), a uniform bump giving the surface back, every effect leaving the
// client arrays, colour and blends as it found them, the combined bump Texture, and a steady
// frame allocating nothing. Pixels are read back with glReadPixels.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/engine.h"
#include "engine/core/renderstate.h"
#include "engine/image/image.h"
#include "engine/opengl/glsubmit.h"
#include "engine/pipe/pipeheap.h"
#include "engine/pipe/pipeplatform.h"
#include "engine/plugins/matfx.h"
#include "engine/plugins/matfx_local.h"
#include "engine/plugins/tests/matfx_fixture.h"
#include "engine/world/light.h"

namespace {

const Pixel Red = {255, 0, 0, 255};
const Pixel Green = {0, 255, 0, 255};
const Pixel Blue = {0, 0, 255, 255};

}   // namespace

class MatFxDrawTest : public MatFxEngineTest {};

TEST_F(MatFxDrawTest, ThePipelinesSubmitNodeDrawsThroughTheEffectsAroundItsOwnDraw)
{
    NodeInstance *node = MatFxGetPipelineNode();
    ASSERT_NE(MatFxGetPipeline(), nullptr);
    ASSERT_NE(node, nullptr);
    EXPECT_STREQ(node->descriptor->name, "OpenGLSubmitWithLight.csl");
    EXPECT_EQ(PipelineNodeGetDrawFunction(node), MatFxEffectsDraw);
    EXPECT_EQ(MatFxPlugin.baseDraw, GlSubmitDefaultDraw);
}

TEST_F(MatFxDrawTest, AnEffectGivesMatFxPipelineAndNoneClearsTheRecordButKeepsIt)
{
    Texture *map = SolidTexture("specular", 4, Red);
    Pipeline *pipeline = nullptr;
    MaterialGetPipeline(material, &pipeline);
    EXPECT_EQ(pipeline, nullptr);
    ASSERT_EQ(MatFxSetEffect(material, EffectEnvMap), material);
    MaterialGetPipeline(material, &pipeline);
    EXPECT_EQ(pipeline, MatFxGetPipeline());
    ASSERT_EQ(MatFxSetEnvMap(material, map, mapFrame, 0, 0.5f), material);
    EXPECT_EQ(map->refCount, 2);

    // Env map to dual texture: the map goes, the slot starts at blends 5 and 6.
    ASSERT_EQ(MatFxSetEffect(material, EffectDualTexture), material);
    EXPECT_EQ(map->refCount, 1);
    const MaterialEffect *effect = MatFxGetMaterialEffect(material);
    EXPECT_EQ(effect->slots[0].dual.srcBlend, 5);
    EXPECT_EQ(effect->slots[0].dual.destBlend, 6);
    EXPECT_EQ(effect->slots[0].dual.texture, nullptr);

    ASSERT_EQ(MatFxSetEffect(material, EffectNone), material);
    static const MaterialEffect zero = {};
    EXPECT_EQ(std::memcmp(effect, &zero, sizeof zero), 0);
    MaterialGetPipeline(material, &pipeline);
    EXPECT_EQ(pipeline, MatFxGetPipeline());
}

// An unlit, untextured square draws black; the map (coefficient 1) then shows the texel its
// normals point at. The map: red at (0.5, -0.5) (columns 1 and 2, rows 1 and 2, with the
// texture repeating), green at u 0 or 1 in those rows, blue in the rows of v 0 and -1.
TEST_F(MatFxDrawTest, TheMapIsLookedUpByTheNormalInTheMapFrame)
{
    Texture *map = MakeTexture("map", 4, 4, [](int32_t x, int32_t y) {
        if (y == 0 || y == 3) {
            return Blue;
        }
        return x == 0 || x == 3 ? Green : Red;
    });
    ASSERT_NE(map, nullptr);
    ASSERT_EQ(MatFxSetEffect(material, EffectEnvMap), material);
    ASSERT_EQ(MatFxSetEnvMap(material, map, mapFrame, 0, 1.0f), material);
    const struct {
        const char *name;
        Vector normal;
        float mapTurn;   // about y, degrees
        Pixel expected;
    } cases[] = {
        {"(0, 0, 1): (0.5, -0.5)", {0, 0, 1}, 0, Red},
        {"(1, 0, 0): (1.0, -0.5)", {1, 0, 0}, 0, Green},
        {"(0, 1, 0): (0.5, -1.0)", {0, 1, 0}, 0, Blue},
        {"(0, 0, 1) with the map turned to make it (1, 0, 0)", {0, 0, 1}, 90, Green},
    };
    const Vector y = {0, 1, 0};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        FrameRotate(mapFrame, &y, c.mapTurn, CombineReplace);
        MakeSquare({GeomNormals, c.normal, {}, {}, {}});
        EXPECT_EQ(DrawFrame(), c.expected);
    }
}

TEST_F(MatFxDrawTest, TheMapIsAddedToTheBasePassScaledByTheCoefficient)
{
    const Pixel texel = {200, 100, 50, 255};
    Texture *map = SolidTexture("specular", 4, texel);
    ASSERT_EQ(MatFxSetEffect(material, EffectEnvMap), material);
    MakeSquare({GeomNormals | GeomPrelit, {0, 0, 1}, {40, 60, 80, 255}, {}, {}});
    // Without a map the pass is left out: the base pass alone.
    const Pixel base = DrawFrame();
    ExpectNear(base, Pixel{40, 60, 80, 255}, 1);
    ASSERT_EQ(MatFxSetEnvMap(material, map, mapFrame, 0, 0.5f), material);
    Pixel expected = base;
    for (int32_t c = 0; c < 3; ++c) {
        expected[c] = uint8_t(base[c] + 0.5f * texel[c] + 0.5f);
    }
    ExpectNear(DrawFrame(), expected, 2);
}

TEST_F(MatFxDrawTest, TheSecondTextureBlendsOverTheFirstByTheSecondCoordinates)
{
    MaterialSetTexture(material, SolidTexture("base", 2, Pixel{200, 0, 0, 255}));
    // Left column green, right column blue, both half transparent.
    Texture *second = MakeTexture("second", 2, 2, [](int32_t x, int32_t) {
        return x == 0 ? Pixel{0, 200, 0, 128} : Pixel{0, 0, 200, 128};
    });
    ASSERT_EQ(MatFxSetEffect(material, EffectDualTexture), material);
    ASSERT_EQ(MatFxSetDualTexture(material, second), material);
    const float a = 128.0f / 255.0f;
    const struct {
        const char *name;
        uint8_t textured;
        Pixel expected;
    } cases[] = {
        {"by the second set, on the right column", GeomTextured2,
         {uint8_t(200 * (1 - a) + 0.5f), 0, uint8_t(200 * a + 0.5f), 255}},
        // Without "PxUVs.csl" the second pass has no coordinates to draw with.
        {"without a second set, the base pass alone", GeomTextured, {200, 0, 0, 255}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The first set would show the left column.
        MakeSquare({uint8_t(c.textured | GeomPrelit), {0, 0, 1}, {255, 255, 255, 255},
                    {0.25f, 0.25f}, {0.75f, 0.25f}});
        ExpectNear(DrawFrame(), c.expected, 2);
    }
}

// The height darkens the surface in the first pass and is added back in the second: a uniform
// height gives the surface's own colour, half of it if the second pass were missing.
TEST_F(MatFxDrawTest, AUniformBumpGivesTheSurfaceBack)
{
    MaterialSetTexture(material, SolidTexture("base", 4, Pixel{200, 200, 200, 255}));
    Texture *height = SolidTexture("height", 4, Pixel{128, 128, 128, 255});
    ASSERT_EQ(MatFxSetEffect(material, EffectBumpMap), material);
    ASSERT_EQ(MatFxSetBumpTexture(material, height), material);
    const Vector above = {0, 0, -10};
    FrameTranslate(mapFrame, &above, CombineReplace);
    ASSERT_EQ(MatFxSetBumpParameters(material, mapFrame, 0.5f), material);
    MakeSquare({GeomTextured | GeomPrelit | GeomNormals, {0, 0, -1}, {255, 255, 255, 255},
                {0.5f, 0.5f}, {}});
    ExpectNear(DrawFrame(), Pixel{200, 200, 200, 255}, 3);
}

namespace {

struct ArrayState {
    GLboolean texCoords, colours, lighting;
    void *texCoordPointer;
    std::array<GLfloat, 4> colour;
    int32_t srcBlend, destBlend;

    bool operator==(const ArrayState &) const = default;
};

ArrayState ArraysNow()
{
    ArrayState state = {};
    state.texCoords = glIsEnabled(GL_TEXTURE_COORD_ARRAY);
    state.colours = glIsEnabled(GL_COLOR_ARRAY);
    state.lighting = glIsEnabled(GL_LIGHTING);
    glGetPointerv(GL_TEXTURE_COORD_ARRAY_POINTER, &state.texCoordPointer);
    glGetFloatv(GL_CURRENT_COLOR, state.colour.data());
    RenderStateGet(RsSrcBlend, &state.srcBlend);
    RenderStateGet(RsDestBlend, &state.destBlend);
    return state;
}

std::vector<std::array<ArrayState, 2>> Probed;

// Around the effects draw: the state before and after it.
int32_t ProbeDraw(Packet *packet, PipelineHeap *heap, Cluster *vertices, Cluster *indices,
                  MeshState *mesh)
{
    const ArrayState before = ArraysNow();
    const int32_t drawn = MatFxEffectsDraw(packet, heap, vertices, indices, mesh);
    Probed.push_back({before, ArraysNow()});
    return drawn;
}

}   // namespace

TEST_F(MatFxDrawTest, EveryEffectLeavesTheArraysColourAndBlendsAsItFoundThem)
{
    Light *ambient = LightCreate(LightAmbient);
    const LightColour dim = {0.3f, 0.3f, 0.3f, 1.0f};
    LightSetColour(ambient, &dim);
    WorldAddLight(world, ambient);
    MaterialSetTexture(material, SolidTexture("base", 4, Pixel{90, 90, 90, 255}));
    Texture *map = SolidTexture("specular", 4, Pixel{50, 50, 50, 255});
    Texture *height = SolidTexture("height", 4, Pixel{20, 20, 20, 255});
    Texture *second = SolidTexture("second", 4, Pixel{10, 10, 10, 200});
    ASSERT_TRUE(PipelineNodeSetDrawFunction(MatFxGetPipelineNode(), ProbeDraw));
    const uint8_t lit = GeomNormals | GeomLight | GeomPrelit | GeomTextured;
    const struct {
        const char *name;
        int32_t type;
        uint8_t flags;
    } cases[] = {
        {"env map, lit, prelit and textured", EffectEnvMap, lit},
        {"env map on an untextured, unlit square", EffectEnvMap, GeomNormals},
        {"bump map", EffectBumpMap, lit},
        {"bump and env map", EffectBumpEnvMap, lit},
        {"dual texture", EffectDualTexture, GeomPrelit | GeomTextured2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(MatFxSetEffect(material, c.type), material);
        MatFxSetEnvMap(material, map, nullptr, 0, 0.5f);
        MatFxSetBumpTexture(material, height);
        MatFxSetBumpParameters(material, nullptr, 1.0f);
        MatFxSetDualTexture(material, second);
        ErrorTake();   // the setters of the slots the type does not have
        MakeSquare({c.flags, {0, 0, -1}, {255, 255, 255, 255}, {0.5f, 0.5f}, {0.5f, 0.5f}});
        Probed.clear();
        DrawFrame();
        ASSERT_EQ(Probed.size(), 1u);
        EXPECT_TRUE(Probed[0][0] == Probed[0][1]);
        EXPECT_EQ(Probed[0][0].texCoords, GLboolean((c.flags & GeomTexturedMask) != 0));
    }
    PipelineNodeSetDrawFunction(MatFxGetPipelineNode(), MatFxEffectsDraw);
    WorldRemoveLight(world, ambient);
    LightDestroy(ambient);
}

namespace {

// Around the effects draw: every block the pipeline heap can still give is taken, and the heap
// may not grow, so that the passes find no room for their coordinates.
int32_t FullHeapDraw(Packet *packet, PipelineHeap *heap, Cluster *vertices, Cluster *indices,
                     MeshState *mesh)
{
    std::vector<void *> taken;
    TestMemory.refuseFrom = 1;
    for (size_t size = size_t(1) << 24; size >= 32;) {
        void *block = PipelineHeapAlloc(heap, size);
        if (block) {
            taken.push_back(block);
        } else {
            size /= 2;
        }
    }
    const int32_t drawn = MatFxEffectsDraw(packet, heap, vertices, indices, mesh);
    TestMemory.refuseFrom = 0;
    for (void *block : taken) {
        PipelineHeapFree(heap, block);
    }
    return drawn;
}

}   // namespace

// Without heap memory for their coordinates the environment pass and the bump's second pass
// are left out; what does not need the heap is drawn.
TEST_F(MatFxDrawTest, AFullPipelineHeapLeavesOutThePassesThatNeedIt)
{
    MaterialSetTexture(material, SolidTexture("base", 4, Pixel{200, 200, 200, 255}));
    Texture *map = SolidTexture("specular", 4, Red);
    Texture *height = SolidTexture("height", 4, Pixel{128, 128, 128, 255});
    const struct {
        const char *name;
        int32_t type;
        uint8_t flags;
        Pixel drawn, withoutHeap;
    } cases[] = {
        {"env map over black", EffectEnvMap, GeomNormals, Red, {0, 0, 0, 255}},
        {"uniform bump", EffectBumpMap, GeomTextured | GeomPrelit | GeomNormals,
         {200, 200, 200, 255}, {100, 100, 100, 255}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(MatFxSetEffect(material, c.type), material);
        MatFxSetEnvMap(material, map, mapFrame, 0, 1.0f);
        MatFxSetBumpTexture(material, height);
        ErrorTake();
        MakeSquare({c.flags, {0, 0, 1}, {255, 255, 255, 255}, {0.5f, 0.5f}, {}});
        ExpectNear(DrawFrame(), c.drawn, 3);
        ASSERT_TRUE(PipelineNodeSetDrawFunction(MatFxGetPipelineNode(), FullHeapDraw));
        ExpectNear(DrawFrame(), c.withoutHeap, 3);
        ASSERT_TRUE(PipelineNodeSetDrawFunction(MatFxGetPipelineNode(), MatFxEffectsDraw));
        EXPECT_EQ(ErrorTake().code, uint32_t(ErrorOutOfMemory));
    }
}

// The passes take their buffers from the pipeline heap, which every frame resets.
TEST_F(MatFxDrawTest, ASecondIdenticalFrameCallsNoEngineMemoryFunction)
{
    MaterialSetTexture(material, SolidTexture("base", 4, Pixel{90, 90, 90, 255}));
    Texture *map = SolidTexture("specular", 4, Pixel{50, 50, 50, 255});
    Texture *height = SolidTexture("height", 4, Pixel{20, 20, 20, 255});
    ASSERT_EQ(MatFxSetEffect(material, EffectBumpEnvMap), material);
    ASSERT_EQ(MatFxSetEnvMap(material, map, mapFrame, 0, 0.5f), material);
    ASSERT_EQ(MatFxSetBumpTexture(material, height), material);
    MakeSquare({GeomTextured | GeomPrelit | GeomNormals, {0, 0, -1}, {255, 255, 255, 255},
                {0.5f, 0.5f}, {}});
    const Pixel first = DrawFrame();
    const int64_t calls = TestMemory.calls;
    EXPECT_EQ(DrawFrame(), first);
    EXPECT_EQ(TestMemory.calls, calls);
}

namespace {

// A texture's level-0 texels through the engine's Image conversion.
std::vector<Pixel> Texels(const Texture *texture)
{
    Raster *raster = TextureGetRaster(texture);
    Image *image = ImageCreate(RasterGetWidth(raster), RasterGetHeight(raster), 32);
    std::vector<Pixel> texels;
    if (image && ImageAllocatePixels(image) && ImageFromRaster(image, raster)) {
        for (int32_t y = 0; y < image->height; ++y) {
            for (int32_t x = 0; x < image->width; ++x) {
                Pixel p;
                std::memcpy(p.data(), image->pixels + y * image->stride + 4 * x, 4);
                texels.push_back(p);
            }
        }
    }
    ImageDestroy(image);
    return texels;
}

}   // namespace

TEST_F(MatFxDrawTest, TheCombinedBumpTextureHasTheBasesColoursAndTheHeightsBrightness)
{
    Texture *base = SolidTexture("base", 4, Pixel{10, 20, 30, 255});
    TextureSetFilterMode(base, TextureFilterLinear);
    TextureSetAddressing(base, TextureAddressClamp);
    // Brightness 200 on the left half, 90 on the right, in red and in blue.
    const auto halves = [](int32_t width) {
        return [width](int32_t x, int32_t) {
            return x < width / 2 ? Pixel{200, 0, 0, 255} : Pixel{0, 0, 90, 255};
        };
    };
    const struct {
        const char *name;
        int32_t heightSize;
    } cases[] = {{"of another size, resampled", 8}, {"of the same size", 4}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Texture *height = MakeTexture("height", c.heightSize, c.heightSize, halves(c.heightSize));
        Texture *combined = MatFxPrepareBumpTexture(base, height);
        ASSERT_NE(combined, nullptr);
        textures.push_back(combined);
        EXPECT_STREQ(TextureGetName(combined), "base_B");
        EXPECT_EQ(TextureGetFilterMode(combined), TextureFilterLinear);
        EXPECT_EQ(TextureGetAddressingU(combined), TextureAddressClamp);
        EXPECT_EQ(TextureGetAddressingV(combined), TextureAddressClamp);
        const std::vector<Pixel> texels = Texels(combined);
        ASSERT_EQ(texels.size(), 16u);
        for (int32_t k = 0; k < 16; ++k) {
            const uint8_t alpha = k % 4 < 2 ? 200 : 90;
            EXPECT_EQ(texels[k], (Pixel{10, 20, 30, alpha})) << "texel " << k;
        }
    }
    // Addressing that differs between the directions is not carried over; a long name is cut
    // before its suffix.
    const std::string longName(31, 'n');
    TextureSetName(base, longName.c_str());
    TextureSetAddressingV(base, TextureAddressWrap);
    Texture *combined = MatFxPrepareBumpTexture(base, base);
    ASSERT_NE(combined, nullptr);
    textures.push_back(combined);
    EXPECT_EQ(TextureGetAddressingU(combined), 0);
    EXPECT_EQ(TextureGetAddressingV(combined), 0);
    EXPECT_EQ(std::string(TextureGetName(combined)), std::string(29, 'n') + "_B");
    EXPECT_EQ(MatFxPrepareBumpTexture(base, nullptr), nullptr);
    EXPECT_EQ(ErrorTake().code, uint32_t(ErrorInvalidArgument));
}

TEST_F(MatFxDrawTest, TheBumpSlotKeepsTheCombinedTextureAndTheHeightsReference)
{
    MaterialSetTexture(material, SolidTexture("base", 4, Pixel{10, 20, 30, 255}));
    Texture *heights[2] = {SolidTexture("h1", 8, Pixel{9, 9, 9, 255}),
                           SolidTexture("h2", 2, Pixel{7, 7, 7, 255})};
    ASSERT_EQ(MatFxSetEffect(material, EffectBumpMap), material);
    const EffectBumpSlot &slot = MatFxGetMaterialEffect(material)->slots[0].bump;
    for (Texture *height : heights) {
        ASSERT_EQ(MatFxSetBumpTexture(material, height), material);
        EXPECT_EQ(slot.heightTexture, height);
        EXPECT_EQ(height->refCount, 2);
        ASSERT_NE(slot.bumpTexture, nullptr);
        EXPECT_STREQ(TextureGetName(slot.bumpTexture), "base_B");
        EXPECT_EQ(slot.bumpTexture->refCount, 1);
        EXPECT_EQ(slot.inverseWidth, 0.25f);   // the combined Texture has the base's size
    }
    EXPECT_EQ(heights[0]->refCount, 1);
    ASSERT_EQ(MatFxSetBumpTexture(material, nullptr), material);
    EXPECT_EQ(heights[1]->refCount, 1);
    EXPECT_EQ(slot.bumpTexture, nullptr);
    EXPECT_EQ(slot.inverseWidth, 0.25f);
}

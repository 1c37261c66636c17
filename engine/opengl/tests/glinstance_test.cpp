// Instancing on the OpenGL driver, on a real window with the pixels read back: Atomics render
// with AtomicDefaultRender through the driver's default pipelines. An indexed and an unindexed
// MeshSet both draw, lit (the unindexed output reaches the light enumeration too); a Geometry
// with a second texture-coordinate set hands it to the Material pipeline; and a scene of 32
// patches, at a resource arena smaller than its caches and at one that holds them all, builds
// each cache once, then neither rebuilds nor refreshes nor evicts while it stays unchanged,
// and refreshes only the positions and normals of the one patch edited under a lock.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/arena.h"
#include "engine/core/camera.h"
#include "engine/core/frame.h"
#include "engine/core/renderstate.h"
#include "engine/image/texture.h"
#include "engine/opengl/glsubmit.h"
#include "engine/opengl/tests/gl_world_fixture.h"
#include "engine/pipe/pipemodule.h"
#include "engine/pipe/pipeplatform.h"
#include "engine/pipe/stdclusters.h"
#include "engine/world/atomic.h"
#include "engine/world/geometry.h"
#include "engine/world/light.h"
#include "engine/world/material.h"
#include "engine/world/mesh.h"
#include "engine/world/nodes/instance.h"
#include "engine/world/world.h"
#include "engine/world/worldplugin.h"

namespace {

// The fixture's Lights in the World from the start; its square unused: the tests place
// Atomics of their own, each on a Frame of the fixture's.
class GlInstanceTest : public GlWorldEngineTest {
protected:
    std::vector<Atomic *> atomics;

    void SetUp() override
    {
        GlWorldEngineTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        WorldAddLight(world, ambient);
        WorldAddLight(world, directional);
        InstanceClearCounters();
    }

    void TearDown() override
    {
        for (Atomic *placed : atomics) {
            AtomicDestroy(placed);
        }
        if (material) {
            material->pipeline = nullptr;   // a test's own, should it have stopped early
        }
        GlWorldEngineTest::TearDown();
    }

    // The Geometry on a new Atomic on a Frame at (x, y, z), in the World.
    Atomic *Place(Geometry *geometry, float x, float y, float z)
    {
        Atomic *placed = AtomicCreate();
        AtomicSetGeometry(placed, geometry, 0);
        GeometryDestroy(geometry);   // the Atomic holds it
        AtomicSetFrame(placed, NewFrame(x, y, z));
        WorldAddAtomic(world, placed);
        atomics.push_back(placed);
        return placed;
    }

    // One frame of every Atomic, the window cleared to blue first, ended at the arena's frame
    // mark (what presenting does); the bytes the arena evicted during it.
    size_t DrawAtomics()
    {
        EXPECT_NE(CameraBeginUpdate(camera), nullptr);
        ClearWindow(0, 0, 255);
        for (Atomic *placed : atomics) {
            EXPECT_EQ(AtomicDefaultRender(placed), placed);
        }
        EXPECT_NE(CameraEndUpdate(camera), nullptr);
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        const size_t evicted = ResourceArenaGetGlobals()->bytesEvictedThisFrame;
        ResourceFrameMark();
        return evicted;
    }

    static int64_t PixelsNotBlue(const WindowPixels &image)
    {
        int64_t count = 0;
        for (size_t at = 0; at < image.size(); at += 4) {
            count += !(image[at] == 0 && image[at + 1] == 0 && image[at + 2] == 255);
        }
        return count;
    }
};

// A square of side 2 facing the camera as two triangles over six consecutive vertices, so that
// the same vertices serve an indexed MeshSet and an unindexed one.
Geometry *SquareOfSixVertices(uint8_t flags, Material *material)
{
    Geometry *geometry = GeometryCreate(6, 2, flags);
    if (!geometry) {
        return nullptr;
    }
    MorphKey *key = GeometryGetMorphKey(geometry, 0);
    const Vector corners[6] = {{-1, -1, 0}, {1, 1, 0}, {1, -1, 0},
                               {-1, -1, 0}, {-1, 1, 0}, {1, 1, 0}};
    for (int32_t v = 0; v < 6; ++v) {
        key->vertices[v] = corners[v];
        if (key->normals) {
            key->normals[v] = Vector{0, 0, -1};
        }
        if (geometry->prelitColours) {
            geometry->prelitColours[v] = RGBA{255, 255, 255, 255};
        }
    }
    GeometryTriangle *triangles = GeometryGetTriangles(geometry);
    GeometrySetTriangle(geometry, triangles, 0, 1, 2);
    GeometrySetTriangle(geometry, triangles + 1, 3, 4, 5);
    for (int32_t t = 0; t < 2; ++t) {
        GeometrySetTriangleMaterial(geometry, triangles + t, material);
    }
    return GeometryFinish(geometry);
}

}   // namespace

// Both lit to full brightness by the directional Light: a packet that missed the light
// enumeration would reach the submit node without Lights and draw black.
TEST_F(GlInstanceTest, IndexedAndUnindexedMeshSetsBothDrawLit)
{
    for (const bool unindexed : {false, true}) {
        SCOPED_TRACE(unindexed ? "unindexed" : "indexed");
        Geometry *geometry =
            SquareOfSixVertices(GeomNormals | GeomLight | GeomModulateMaterialColour, material);
        ASSERT_NE(geometry, nullptr);
        ASSERT_EQ(geometry->meshSet->meshCount, 1u);
        if (unindexed) {
            // The builders never make one: the built list over consecutive vertices becomes one,
            // keeping its serial.
            geometry->meshSet->flags |= MeshUnindexed;
        }
        Atomic *square = Place(geometry, 0, 0, 3);
        DrawAtomics();
        const Pixel centre = WindowPixel(WindowWidth / 2, WindowHeight / 2);
        for (int32_t c = 0; c < 3; ++c) {
            EXPECT_GE(centre[c], 253) << "channel " << c;
        }
        // The whole square: as many pixels as the gllit square of the same size and place.
        EXPECT_GT(PixelsNotBlue(WindowImage()), 30000);
        const InstanceCache *cache = InstanceCacheOf(square->geometry->instanceCache);
        EXPECT_EQ(cache->meshes[0].indices == nullptr, unindexed);
        AtomicDestroy(square);
        atomics.clear();
    }
}

namespace {

// What the probe draw function saw of "PxUVs.csl" (the submit node's seventh cluster).
struct UVsSeen {
    int32_t packets = 0;
    bool present = false;
    uint32_t stride = 0, used = 0;
    std::vector<TexCoord> values;
};
UVsSeen SeenUVs;

// Draws with the second texture-coordinate set in place of the first: what a two-texture
// effect does with it.
int32_t SecondSetDraw(Packet *packet, PipelineHeap *heap, Cluster *vertices, Cluster *indices,
                      MeshState *mesh)
{
    ++SeenUVs.packets;
    const Cluster *uvs = ClusterLockRead(packet, 6);
    SeenUVs.present = ClusterHasData(uvs) != 0;
    if (SeenUVs.present) {
        SeenUVs.stride = uvs->stride;
        SeenUVs.used = uvs->used;
        const TexCoord *set = ClusterElements<const TexCoord>(uvs);
        SeenUVs.values.assign(set, set + uvs->used);
        glTexCoordPointer(2, GL_FLOAT, GLsizei(uvs->stride), uvs->data);
    }
    return GlSubmitDefaultDraw(packet, heap, vertices, indices, mesh);
}

}   // namespace

// Texture coordinates 1 pick the red texel of a 2 x 1 texture, set 2 the green one: the default
// pipelines draw red, a Material pipeline whose submit node draws with "PxUVs.csl" draws green,
// having been handed set 2 of the drawn vertices.
TEST_F(GlInstanceTest, ASecondTextureSetReachesTheMaterialPipeline)
{
    Raster *raster = RasterCreate(2, 1, 0, RasterTypeTexture | RasterFormat8888);
    ASSERT_NE(raster, nullptr);
    uint8_t *texels = RasterLock(raster, 0, RasterLockWrite | RasterLockNoFetch);
    ASSERT_NE(texels, nullptr);
    const uint8_t redGreen[8] = {255, 0, 0, 255, 0, 255, 0, 255};
    std::memcpy(texels, redGreen, sizeof(redGreen));
    RasterUnlock(raster);
    Texture *texture = TextureCreate(raster);
    ASSERT_NE(texture, nullptr);
    TextureSetFilterMode(texture, TextureFilterNearest);
    MaterialSetTexture(material, texture);
    TextureDestroy(texture);

    Geometry *geometry = SquareOfSixVertices(GeomTextured2 | GeomPrelit, material);
    ASSERT_NE(geometry, nullptr);
    TexCoord *set1 = GeometryGetTexCoords(geometry, 1);
    TexCoord *set2 = GeometryGetTexCoords(geometry, 2);
    ASSERT_NE(set1, nullptr);
    ASSERT_NE(set2, nullptr);
    for (int32_t v = 0; v < 6; ++v) {
        set1[v] = TexCoord{0.25f, 0.5f};
        set2[v] = TexCoord{0.75f, 0.5f - 0.01f * float(v)};   // told apart by vertex
    }
    Place(geometry, 0, 0, 3);
    DrawAtomics();
    EXPECT_EQ(WindowPixel(WindowWidth / 2, WindowHeight / 2), (Pixel{255, 0, 0, 255}));

    NodeDescriptor *list[] = {OpenGLSubmitWithLightGetDescriptor(), nullptr};
    Pipeline *created = PipelineCreate();
    Pipeline *own = PipelineUnlock(PipelineAddNodes(PipelineLock(created), nullptr, list));
    ASSERT_NE(own, nullptr);
    NodeInstance *submit =
        PipelineFindNodeByName(own, OpenGLSubmitWithLightGetDescriptor()->name, nullptr);
    ASSERT_EQ(PipelineNodeSetDrawFunction(submit, SecondSetDraw), 1);
    material->pipeline = own;
    SeenUVs = UVsSeen{};
    DrawAtomics();
    EXPECT_EQ(WindowPixel(WindowWidth / 2, WindowHeight / 2), (Pixel{0, 255, 0, 255}));
    EXPECT_EQ(SeenUVs.packets, 1);
    ASSERT_TRUE(SeenUVs.present);
    EXPECT_EQ(SeenUVs.stride, sizeof(TexCoord));
    ASSERT_EQ(SeenUVs.used, 6u);
    for (uint32_t v = 0; v < 6; ++v) {
        EXPECT_EQ(SeenUVs.values[v].u, set2[v].u) << "vertex " << v;
        EXPECT_EQ(SeenUVs.values[v].v, set2[v].v) << "vertex " << v;
    }
    material->pipeline = nullptr;
    PipelineDestroy(own);
}

namespace {

// The viewer's largest patch: a two-sided 49 x 49 grid (front cells, each followed by the back
// copy, normals reversed), 5,000 vertices and 9,604 triangles, on a gentle wave.
constexpr int32_t GridCells = 49;
constexpr int32_t SideVertices = (GridCells + 1) * (GridCells + 1);
constexpr int32_t PatchVertices = 2 * SideVertices;
constexpr int32_t PatchTriangles = 4 * GridCells * GridCells;
constexpr int32_t ScenePatches = 32;

// Positions and normals of the wave with its crest shifted by `phase`.
void FillWave(Geometry *geometry, float phase)
{
    MorphKey *key = GeometryGetMorphKey(geometry, 0);
    for (int32_t i = 0; i <= GridCells; ++i) {
        for (int32_t j = 0; j <= GridCells; ++j) {
            const int32_t v = i * (GridCells + 1) + j;
            const float u = float(j) / GridCells, w = float(i) / GridCells;
            const float slope = 0.1f * 6.0f * std::cos(6.0f * u + phase);
            const float length = std::sqrt(1.0f + slope * slope);
            key->vertices[v] = Vector{0.9f * (u - 0.5f), 0.9f * (w - 0.5f),
                                      0.1f * std::sin(6.0f * u + phase)};
            key->normals[v] = Vector{slope / length, 0.0f, -1.0f / length};
            key->vertices[v + SideVertices] = key->vertices[v];
            key->normals[v + SideVertices] =
                Vector{-key->normals[v].x, -key->normals[v].y, -key->normals[v].z};
        }
    }
}

Geometry *WavePatch(Material *material)
{
    Geometry *geometry = GeometryCreate(PatchVertices, PatchTriangles,
                                        GeomTextured | GeomNormals | GeomLight |
                                            GeomModulateMaterialColour);
    if (!geometry) {
        return nullptr;
    }
    FillWave(geometry, 0.0f);
    TexCoord *texCoords = GeometryGetTexCoords(geometry, 1);
    GeometryTriangle *triangles = GeometryGetTriangles(geometry);
    int32_t t = 0;
    const auto add = [&](int32_t a, int32_t b, int32_t c) {
        GeometrySetTriangle(geometry, triangles + t, uint16_t(a), uint16_t(b), uint16_t(c));
        GeometrySetTriangleMaterial(geometry, triangles + t, material);
        ++t;
    };
    for (int32_t i = 0; i <= GridCells; ++i) {
        for (int32_t j = 0; j <= GridCells; ++j) {
            const int32_t v = i * (GridCells + 1) + j;
            texCoords[v] = texCoords[v + SideVertices] =
                TexCoord{float(j) / GridCells, float(i) / GridCells};
        }
    }
    for (int32_t i = 0; i < GridCells; ++i) {
        for (int32_t j = 0; j < GridCells; ++j) {
            const int32_t a = i * (GridCells + 1) + j, b = a + GridCells + 1;
            const int32_t s = SideVertices;
            add(a, b + 1, b);
            add(a, a + 1, b + 1);
            add(a + s, b + s, b + 1 + s);
            add(a + s, b + 1 + s, a + 1 + s);
        }
    }
    return GeometryFinish(geometry);
}

// The arena's size for the engine run: below what the scene's caches take, or above it.
class GlInstanceArenaTest : public GlInstanceTest, public ::testing::WithParamInterface<size_t> {
protected:
    void SetUp() override
    {
        // The arena takes its size when the engine starts.
        ResourceArenaSetSize(GetParam());
        GlInstanceTest::SetUp();
        ResourceArenaSetSize(0);
    }

    void TearDown() override
    {
        ResourceArenaSetSize(0);
        GlInstanceTest::TearDown();
    }

    int32_t CachesOutsideRegion() const
    {
        int32_t outside = 0;
        for (const Atomic *placed : atomics) {
            outside += placed->geometry->instanceCache->link.next == nullptr;
        }
        return outside;
    }
};

}   // namespace

TEST_P(GlInstanceArenaTest, ASteadySceneReinstancesNothingAndAnEditRefreshesOnlyItsPatch)
{
    for (int32_t p = 0; p < ScenePatches; ++p) {
        Geometry *geometry = WavePatch(material);
        ASSERT_NE(geometry, nullptr);
        Place(geometry, float(p % 8) - 3.5f, float(p / 8) - 1.5f, 6.0f);
    }
    const ResourceArenaGlobals *arena = ResourceArenaGetGlobals();
    ASSERT_EQ(arena->arenaSize, GetParam());

    DrawAtomics();
    InstanceCounters counters = InstanceGetCounters();
    EXPECT_EQ(counters.fullBuilds, uint64_t(ScenePatches));
    const size_t cacheBytes = atomics[0]->geometry->instanceCache->size;
    // What did not fit without evicting this frame's caches lives outside the region.
    const bool fitsAll = GetParam() >= ScenePatches * (cacheBytes + sizeof(ResourceEntry));
    if (fitsAll) {
        EXPECT_EQ(CachesOutsideRegion(), 0);
    } else {
        EXPECT_GT(CachesOutsideRegion(), 0);
        EXPECT_LT(CachesOutsideRegion(), ScenePatches);
    }
    EXPECT_LE(arena->bytesInUse, arena->arenaSize);
    const WindowPixels first = WindowImage();
    EXPECT_GT(PixelsNotBlue(first), 20000);

    InstanceClearCounters();
    const int64_t calls = TestMemory.calls;
    for (int32_t frame = 0; frame < 5; ++frame) {
        SCOPED_TRACE("steady frame " + std::to_string(frame));
        EXPECT_EQ(DrawAtomics(), 0u);
        counters = InstanceGetCounters();
        EXPECT_EQ(counters.fullBuilds, 0u);
        EXPECT_EQ(counters.refreshes, 0u);
        EXPECT_EQ(counters.bytesCopied, 0u);
    }
    EXPECT_EQ(TestMemory.calls, calls);
    EXPECT_EQ(WindowImage(), first);

    // The tessellator's edit: new positions and normals under a vertices-and-normals lock.
    Geometry *edited = atomics[5]->geometry;
    const ResourceEntry *entry = edited->instanceCache;
    GeometryLock(edited, LockVertices | LockNormals);
    FillWave(edited, 1.5f);
    ASSERT_NE(GeometryUnlock(edited), nullptr);
    EXPECT_EQ(DrawAtomics(), 0u);
    counters = InstanceGetCounters();
    EXPECT_EQ(counters.fullBuilds, 0u);
    EXPECT_EQ(counters.refreshes, 1u);
    EXPECT_EQ(counters.bytesCopied, uint64_t(24) * PatchVertices);
    EXPECT_EQ(edited->instanceCache, entry);
    EXPECT_NE(WindowImage(), first);
}

INSTANTIATE_TEST_SUITE_P(ArenaSizes, GlInstanceArenaTest,
                         ::testing::Values(size_t(2) << 20, size_t(32) << 20),
                         [](const ::testing::TestParamInfo<size_t> &info) {
                             return std::to_string(info.param >> 20) + "MiB";
                         });

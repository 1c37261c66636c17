// Tessellation without a window (null driver, platform stand-in): the grid's topology, texture
// coordinates, back copies, Material and placement; the partial update after a control point
// or weight moved (the window alone rewritten, every vertex as a whole evaluation gives it, only
// positions and normals locked); the rebuild without the texture "base" (one message, patches
// counted); and every creation step of BuildPatchGeometry refused in turn, leaking nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "App/nurbs/scene.h"
#include "App/nurbs/tessellate.h"
#include "App/nurbs/tests/patch_scene.h"
#include "App/skel/tests/platform_standin.h"
#include "engine/core/engine.h"
#include "engine/core/errors.h"
#include "engine/core/globals.h"
#include "engine/image/imagemodules.h"
#include "engine/image/raster.h"
#include "engine/image/texture.h"
#include "engine/pipe/tests/pipe_fixture.h"
#include "engine/plugins/matfx.h"
#include "engine/world/geometry.h"
#include "engine/world/material.h"
#include "engine/world/mesh.h"
#include "engine/world/worldplugin.h"

using namespace patchscene;

// The null driver chooses no raster format for image files: textures come from a reader of
// the test's, small blank ones under the asked name, "base" only while it is offered.
static bool OfferBase = true;

static Texture *StandInTextureRead(const char *name, const char *)
{
    if (!OfferBase && std::string(name) == "base") {
        return nullptr;
    }
    Raster *raster = RasterCreate(4, 4, 0, RasterTypeTexture | RasterFormat8888);
    Texture *texture = raster ? TextureCreate(raster) : nullptr;
    if (!texture) {
        if (raster) {
            RasterDestroy(raster);
        }
        return nullptr;
    }
    TextureSetName(texture, name);
    return texture;
}

class TessellateTest : public PipelineEngineTest {
protected:
    std::vector<std::string> textures = {"base.png", "specular.png"};
    WorkingDirectory *workingDirectory = nullptr;

    bool ProvideModules() override
    {
        return ImageProvideModules();
    }
    bool AttachPlugins() override
    {
        return WorldPluginAttachModules() && MatFxPluginAttach();
    }
    // Every record a block of its own, so that the leak check sees each one.
    int32_t EngineFlags() override
    {
        return EngineFlagNoPooling;
    }

    void SetUp() override
    {
        StandinPlatformReset();
        workingDirectory = new WorkingDirectory(textures);
        PipelineEngineTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        OfferBase = std::find(textures.begin(), textures.end(), "base.png") != textures.end();
        ASSERT_TRUE(TextureSetReadCallback(StandInTextureRead));
        ASSERT_TRUE(PatchSceneCreate());
        ASSERT_NE(PatchScene.specular, nullptr);
        ErrorTake();
    }

    void TearDown() override
    {
        PatchSceneDestroy();
        PipelineEngineTest::TearDown();
        delete workingDirectory;
    }

    static Geometry *GeometryOf(NurbsSurface *patch)
    {
        return patch->atomic ? patch->atomic->geometry : nullptr;
    }
};

class TessellateWithoutBaseTest : public TessellateTest {
protected:
    TessellateWithoutBaseTest() { textures = {"specular.png"}; }
};

static void ExpectTriangle(const GeometryTriangle &t, int32_t a, int32_t b, int32_t c)
{
    EXPECT_EQ(t.vertices[0], a);
    EXPECT_EQ(t.vertices[1], b);
    EXPECT_EQ(t.vertices[2], c);
    EXPECT_EQ(t.material, 0);
}

TEST_F(TessellateTest, TheGridItsBackCopyAndTheTotals)
{
    struct Case {
        int32_t resU, resV, twoSided;
        int32_t vertices, triangles;
        // The first cell's two triangles, and the second row's first cell's first one.
        int32_t cell0[2][3];
        int32_t row1[3];
    };
    const Case cases[] = {
        {3, 3, 0, 16, 18, {{0, 5, 4}, {0, 1, 5}}, {4, 9, 8}},
        {3, 3, 1, 32, 36, {{0, 5, 4}, {0, 1, 5}}, {4, 9, 8}},
        {15, 15, 0, 256, 450, {{0, 17, 16}, {0, 1, 17}}, {16, 33, 32}},
        {15, 15, 1, 512, 900, {{0, 17, 16}, {0, 1, 17}}, {16, 33, 32}},
        {4, 2, 1, 30, 32, {{0, 6, 5}, {0, 1, 6}}, {5, 11, 10}},
    };
    int32_t triangles = 0, vertices = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.resU) + " x " + std::to_string(c.resV) +
                     (c.twoSided ? " two-sided" : " one-sided"));
        NurbsSurface *patch = PatchAdd(ModelPath("wave.nrb"), c.resU, c.resV);
        ASSERT_NE(patch, nullptr);
        patch->twoSided = c.twoSided;
        ASSERT_TRUE(BuildDerivativeSurfaces(patch));
        ASSERT_EQ(BuildPatchGeometry(patch), 1);
        ASSERT_EQ(TessellatePatch(patch), 1);
        Geometry *geometry = GeometryOf(patch);
        ASSERT_NE(geometry, nullptr);
        EXPECT_EQ(patch->vertexCount, c.vertices);
        EXPECT_EQ(patch->triangleCount, c.triangles);
        EXPECT_EQ(geometry->vertexCount, c.vertices);
        EXPECT_EQ(geometry->triangleCount, c.triangles);
        EXPECT_EQ(geometry->object.flags, PatchGeometryFlags);
        ASSERT_NE(geometry->meshSet, nullptr);

        const GeometryTriangle *t = geometry->triangles;
        ExpectTriangle(t[0], c.cell0[0][0], c.cell0[0][1], c.cell0[0][2]);
        ExpectTriangle(t[1], c.cell0[1][0], c.cell0[1][1], c.cell0[1][2]);
        ExpectTriangle(t[2 * c.resU], c.row1[0], c.row1[1], c.row1[2]);
        const int32_t side = c.vertices / (c.twoSided ? 2 : 1);
        const int32_t sideTriangles = c.triangles / (c.twoSided ? 2 : 1);
        if (c.twoSided) {
            // The same cell wound the other way on the back copy's vertices.
            const int32_t *f = c.cell0[0];
            ExpectTriangle(t[sideTriangles], f[0] + side, f[2] + side, f[1] + side);
            ExpectTriangle(t[sideTriangles + 1], f[0] + side, f[1] + side, c.cell0[1][1] + side);
        }

        // Texture coordinates run from (1, 0) at the first vertex to (0, 1) at the last, the
        // back copy repeating them; the back copy has the front's positions, normals reversed.
        const TexCoord *uv = geometry->texCoords1;
        const MorphKey *key = GeometryGetMorphKey(geometry, 0);
        for (int32_t s = 0; s < (c.twoSided ? 2 : 1); ++s) {
            EXPECT_FLOAT_EQ(uv[s * side].u, 1.0f);
            EXPECT_FLOAT_EQ(uv[s * side].v, 0.0f);
            EXPECT_FLOAT_EQ(uv[s * side + side - 1].u, 0.0f);
            EXPECT_FLOAT_EQ(uv[s * side + side - 1].v, 1.0f);
            EXPECT_FLOAT_EQ(uv[s * side + 1].u, 1.0f - 1.0f / float(c.resU));
        }
        for (int32_t v = 0; c.twoSided && v < side; ++v) {
            EXPECT_EQ(key->vertices[v + side].x, key->vertices[v].x);
            EXPECT_EQ(key->vertices[v + side].y, key->vertices[v].y);
            EXPECT_EQ(key->vertices[v + side].z, key->vertices[v].z);
            EXPECT_EQ(key->normals[v + side].x, -key->normals[v].x);
            EXPECT_EQ(key->normals[v + side].y, -key->normals[v].y);
            EXPECT_EQ(key->normals[v + side].z, -key->normals[v].z);
        }
        EXPECT_GT(key->boundingSphere.radius, 0.0f);

        // One Material: "base" filtered linearly, lit fully, with the specular highlight of the
        // main light's Frame at half strength.
        ASSERT_EQ(geometry->materials.count, 1);
        Material *material = geometry->materials.materials[0];
        ASSERT_NE(material->texture, nullptr);
        EXPECT_STREQ(TextureGetName(material->texture), "base");
        EXPECT_EQ(TextureGetFilterMode(material->texture), 2);
        EXPECT_EQ(material->surfaceProperties.ambient, 1.0f);
        EXPECT_EQ(material->surfaceProperties.specular, 1.0f);
        EXPECT_EQ(material->surfaceProperties.diffuse, 1.0f);
        const MaterialEffect *effect = MatFxGetMaterialEffect(material);
        ASSERT_NE(effect, nullptr);
        EXPECT_EQ(effect->type, EffectEnvMap);
        EXPECT_EQ(effect->slots[0].envMap.texture, PatchScene.specular);
        EXPECT_EQ(effect->slots[0].envMap.frame, PatchScene.lightFrame);
        EXPECT_EQ(effect->slots[0].envMap.coefficient, 0.5f);
        EXPECT_EQ(material->pipeline, MatFxGetPipeline());

        // The Atomic on a Frame of its own below the Clump's, in the Clump and the World.
        Atomic *atomic = patch->atomic;
        ASSERT_NE(AtomicGetFrame(atomic), nullptr);
        EXPECT_EQ(FrameGetParent(AtomicGetFrame(atomic)), ClumpGetFrame(PatchScene.clump));
        EXPECT_EQ(atomic->clump, PatchScene.clump);
        EXPECT_EQ(AtomicGetWorld(atomic), PatchScene.world);
        EXPECT_EQ(geometry->refCount, 1);   // the Atomic's alone

        triangles += c.triangles;
        vertices += c.vertices;
        EXPECT_EQ(ViewerTotals.triangleCount, triangles);
        EXPECT_EQ(ViewerTotals.vertexCount, vertices);
    }
    // Toggling the sidedness and a new resolution rebuild a patch; the totals follow.
    NurbsSurface *patch = Patches.head;   // 4 x 2, two-sided
    ASSERT_EQ(ToggleTwoSided(patch), 1);
    EXPECT_EQ(patch->vertexCount, 15);
    ASSERT_EQ(RetessellatePatch(patch, 5, 7), 1);
    EXPECT_EQ(patch->vertexCount, 48);
    EXPECT_EQ(patch->triangleCount, 70);
    EXPECT_EQ(ViewerTotals.triangleCount, triangles - 32 + 70);
    EXPECT_EQ(ViewerTotals.vertexCount, vertices - 30 + 48);
    EXPECT_EQ(RetessellatePatch(patch, 0, 7), 0);
    EXPECT_EQ(patch->resU, 5);
    DestroyAllSurfaces();
    EXPECT_EQ(ViewerTotals.triangleCount, 0);
    EXPECT_EQ(ViewerTotals.vertexCount, 0);
    EXPECT_EQ(ClumpForAllAtomics(PatchScene.clump, [](Atomic *, void *) -> Atomic * {
                  ADD_FAILURE() << "an atomic is left in the Clump";
                  return nullptr;
              }, nullptr),
              PatchScene.clump);
}

// A vertex no evaluation wrote keeps this.
static const Vector Untouched = {1234.5f, -2345.5f, 3456.5f};

TEST_F(TessellateTest, AMovedPointRewritesOnlyItsWindowAndMatchesAWholeEvaluation)
{
    struct Case {
        const char *what;
        std::string file, text;
        int32_t resU, resV, twoSided;
        int32_t column, row;
        bool weight;          // the weight changes instead of the position
        bool wholeGrid;       // the point's support covers the whole domain
    };
    const Case cases[] = {
        {"a corner of the wave", ModelPath("wave.nrb"), "", 15, 15, 0, 0, 0, false, false},
        {"the middle of the wave", ModelPath("wave.nrb"), "", 49, 49, 0, 4, 3, false, false},
        {"a weight of the wave", ModelPath("wave.nrb"), "", 15, 15, 0, 6, 2, true, false},
        {"two-sided wave", ModelPath("wave.nrb"), "", 15, 15, 1, 4, 3, false, false},
        {"a Bezier patch", "bezier.nrb", BezierPatch, 15, 15, 0, 1, 2, false, true},
        {"order 2", ModelPath("fold.nrb"), "", 15, 15, 0, 2, 1, false, false},
        {"unclamped knots", "unclamped.nrb", UnclampedPatch(), 15, 15, 0, 0, 0, false, false},
        {"unclamped, weight", "unclamped.nrb", UnclampedPatch(), 15, 15, 1, 3, 2, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        NurbsSurface *patch = PatchAdd(c.file, c.resU, c.resV, c.text);
        ASSERT_NE(patch, nullptr);
        patch->twoSided = c.twoSided;
        ASSERT_TRUE(BuildDerivativeSurfaces(patch));
        ASSERT_EQ(BuildPatchGeometry(patch), 1);
        ASSERT_EQ(TessellatePatch(patch), 1);
        Geometry *geometry = GeometryOf(patch);
        MorphKey *key = GeometryGetMorphKey(geometry, 0);
        const int32_t side = (c.resU + 1) * (c.resV + 1);
        const int32_t sides = c.twoSided ? 2 : 1;
        const std::vector<Vector> before(key->vertices, key->vertices + side);
        for (int32_t v = 0; v < side * sides; ++v) {
            key->vertices[v] = Untouched;
            key->normals[v] = Untouched;
        }
        const MeshSet *meshSet = geometry->meshSet;
        const uint32_t serial = meshSet->serial;
        geometry->lockFlags = 0;   // as instancing leaves them

        const int32_t i = c.row * patch->pointsU + c.column;
        if (c.weight) {
            const float scale = 1.5f;
            for (int32_t axis = 0; axis < 3; ++axis) {
                patch->points[3 * i + axis] *= scale;
            }
            patch->weights[i] *= scale;
        } else {
            patch->points[3 * i + 2] += 0.4f * patch->weights[i];
        }
        patch->pickedColumn = c.column;
        patch->pickedRow = c.row;
        ASSERT_EQ(UpdateMovedPoint(patch), 1);
        EXPECT_EQ(geometry->lockFlags, LockVertices | LockNormals);
        EXPECT_EQ(geometry->meshSet, meshSet);
        EXPECT_EQ(geometry->meshSet->serial, serial);
        EXPECT_EQ(patch->atomic->geometry, geometry);

        const bool whole = patch->windowFirstColumn == 0 && patch->windowLastColumn == c.resU &&
                           patch->windowFirstRow == 0 && patch->windowLastRow == c.resV;
        EXPECT_EQ(whole, c.wholeGrid) << "window columns " << patch->windowFirstColumn << ".."
                                      << patch->windowLastColumn << ", rows "
                                      << patch->windowFirstRow << ".." << patch->windowLastRow;

        // The edited patch evaluated whole, from derivative surfaces built anew.
        ASSERT_TRUE(BuildDerivativeSurfaces(patch));
        std::vector<Vector> positions(side), normals(side);
        const NurbsGridWindow grid = NurbsWholeGrid(c.resU, c.resV);
        ASSERT_EQ(EvaluateSurfaceGrid(patch, &grid, positions.data(), normals.data()), 1);
        int32_t written = 0, differing = 0;
        for (int32_t row = 0; row <= c.resV; ++row) {
            for (int32_t col = 0; col <= c.resU; ++col) {
                const int32_t k = row * (c.resU + 1) + col;
                const bool inside = row >= patch->windowFirstRow && row <= patch->windowLastRow &&
                                    col >= patch->windowFirstColumn &&
                                    col <= patch->windowLastColumn;
                for (int32_t s = 0; s < sides; ++s) {
                    const Vector &p = key->vertices[k + s * side];
                    const Vector &n = key->normals[k + s * side];
                    const float sign = s ? -1.0f : 1.0f;
                    if (!inside) {
                        EXPECT_EQ(p.x, Untouched.x) << "vertex " << k << " written";
                        EXPECT_EQ(n.x, Untouched.x);
                        continue;
                    }
                    ++written;
                    const Vector d = VecSub(p, key->boundingSphere.centre);
                    EXPECT_LE(VecDot(d, d), key->boundingSphere.radius *
                                                key->boundingSphere.radius)
                        << "vertex " << k << " outside the bounding sphere";
                    EXPECT_NEAR(p.x, positions[k].x, 1e-5f) << "vertex " << k;
                    EXPECT_NEAR(p.y, positions[k].y, 1e-5f);
                    EXPECT_NEAR(p.z, positions[k].z, 1e-5f);
                    EXPECT_NEAR(n.x, sign * normals[k].x, 1e-4f);
                    EXPECT_NEAR(n.y, sign * normals[k].y, 1e-4f);
                    EXPECT_NEAR(n.z, sign * normals[k].z, 1e-4f);
                }
                // Outside the window the surface did not move.
                if (!inside) {
                    EXPECT_NEAR(positions[k].x, before[k].x, 1e-6f) << "vertex " << k;
                    EXPECT_NEAR(positions[k].y, before[k].y, 1e-6f);
                    EXPECT_NEAR(positions[k].z, before[k].z, 1e-6f);
                } else {
                    differing += std::fabs(positions[k].z - before[k].z) > 1e-6f ||
                                 std::fabs(positions[k].x - before[k].x) > 1e-6f;
                }
            }
        }
        EXPECT_GT(written, 0);
        EXPECT_GT(differing, 0) << "the edit moved nothing";
        DestroyAllSurfaces();
    }
}

// A drag grows the sphere around the moved window instead of walking every vertex; it must
// still hold them all, and a whole-grid evaluation makes it exact again.
TEST_F(TessellateTest, TheBoundingSphereHoldsEveryVertexThroughADrag)
{
    NurbsSurface *patch = PatchAdd(ModelPath("wave.nrb"), 49, 49, "");
    ASSERT_NE(patch, nullptr);
    patch->twoSided = 1;
    ASSERT_TRUE(BuildDerivativeSurfaces(patch));
    ASSERT_EQ(BuildPatchGeometry(patch), 1);
    ASSERT_EQ(TessellatePatch(patch), 1);
    MorphKey *key = GeometryGetMorphKey(GeometryOf(patch), 0);
    const BoundingSphere exact = key->boundingSphere;
    auto holdsAll = [&] {
        for (int32_t v = 0; v < GeometryOf(patch)->vertexCount; ++v) {
            const Vector d = VecSub(key->vertices[v], key->boundingSphere.centre);
            if (VecDot(d, d) > key->boundingSphere.radius * key->boundingSphere.radius) {
                return false;
            }
        }
        return true;
    };
    patch->pickedColumn = 0;
    patch->pickedRow = 0;
    for (int32_t step = 0; step < 8; ++step) {   // outwards, far past the first sphere
        patch->points[0] -= 0.5f * patch->weights[0];
        patch->points[2] += 0.5f * patch->weights[0];
        ASSERT_EQ(UpdateMovedPoint(patch), 1);
        EXPECT_TRUE(holdsAll()) << "step " << step;
    }
    EXPECT_GT(key->boundingSphere.radius, exact.radius);
    ASSERT_EQ(ToggleTwoSided(patch), 1);   // a whole-grid evaluation
    key = GeometryGetMorphKey(GeometryOf(patch), 0);
    BoundingSphere recomputed;
    MorphKeyCalcBoundingSphere(key, &recomputed);
    EXPECT_EQ(key->boundingSphere.radius, recomputed.radius);
    EXPECT_TRUE(holdsAll());
}

TEST_F(TessellateTest, UpdatesRefuseWhatTheyCannotDo)
{
    NurbsSurface *patch = PatchAdd(ModelPath("wave.nrb"), 3, 3);
    ASSERT_NE(patch, nullptr);
    // No atomic yet: every operation leaves the patch alone.
    EXPECT_EQ(TessellatePatch(patch), 0);
    EXPECT_EQ(UpdateMovedPoint(patch), 0);
    EXPECT_EQ(RetessellatePatch(patch, 5, 5), 0);
    EXPECT_EQ(ToggleTwoSided(patch), 0);
    EXPECT_EQ(patch->resU, 3);
    EXPECT_EQ(patch->twoSided, 0);
    EXPECT_EQ(ReleasePatchGeometry(patch), 1);
    // A picked point outside the net.
    ASSERT_TRUE(BuildDerivativeSurfaces(patch));
    ASSERT_EQ(BuildPatchGeometry(patch), 1);
    patch->pickedColumn = patch->pointsU;
    patch->pickedRow = 0;
    EXPECT_EQ(UpdateMovedPoint(patch), 0);
    // A grid beyond the vertex limit of a Geometry is refused before anything is made.
    NurbsSurface *large = PatchAdd(ModelPath("wave.nrb"), 300, 300);
    ASSERT_TRUE(BuildDerivativeSurfaces(large));
    EXPECT_EQ(BuildPatchGeometry(large), 0);
    EXPECT_EQ(large->atomic, nullptr);
    EXPECT_EQ(ViewerTotals.vertexCount, 16);
}

TEST_F(TessellateWithoutBaseTest, EveryPatchIsCountedAndTheFailureToldOnce)
{
    for (const char *name : {"wave.nrb", "fold.nrb", "cushion.nrb"}) {
        ASSERT_NE(PatchAdd(ModelPath(name), 7, 7), nullptr);
    }
    EXPECT_EQ(RebuildScene(), 3);
    EXPECT_EQ(StandinPlatform.messages,
              std::vector<std::string>{"3 patches could not be tessellated."});
    int32_t number = 0;
    for (NurbsSurface *patch = Patches.head; patch; patch = patch->next) {
        EXPECT_EQ(patch->patchNumber, ++number);
        EXPECT_EQ(patch->atomic, nullptr);
        ASSERT_NE(patch->derivU, nullptr);
    }
    EXPECT_EQ(ViewerTotals.patchCount, 3);
    EXPECT_EQ(ViewerTotals.triangleCount, 0);
    EXPECT_EQ(ViewerTotals.vertexCount, 0);
}

TEST_F(TessellateTest, ARebuildCountsAndNumbersEveryPatchWithoutAMessage)
{
    for (const char *name : {"wave.nrb", "fold.nrb"}) {
        ASSERT_NE(PatchAdd(ModelPath(name), 3, 5), nullptr);
    }
    EXPECT_EQ(RebuildScene(), 0);
    EXPECT_TRUE(StandinPlatform.messages.empty());
    EXPECT_EQ(ViewerTotals.patchCount, 2);
    EXPECT_EQ(ViewerTotals.triangleCount, 60);
    EXPECT_EQ(ViewerTotals.vertexCount, 48);
    // A second rebuild of the same patches counts them once.
    EXPECT_EQ(RebuildScene(), 0);
    EXPECT_EQ(ViewerTotals.triangleCount, 60);
}

// Every allocation of a build refused in turn: each failure leaves no atomic, no block and the
// totals as they were, until the build goes through.
TEST_F(TessellateTest, ARefusedAllocationAnywhereInTheBuildLeavesNothing)
{
    NurbsSurface *patch = PatchAdd(ModelPath("wave.nrb"), 3, 3);
    ASSERT_NE(patch, nullptr);
    patch->twoSided = 1;
    ASSERT_TRUE(BuildDerivativeSurfaces(patch));
    // Once through first: what a build leaves behind for good (the image path) is made.
    ASSERT_EQ(BuildPatchGeometry(patch), 1);
    ReleasePatchGeometry(patch);
    const int64_t live = CountingMemory.live;
    int32_t refused = 0;
    for (int64_t n = 1; n < 1000; ++n) {
        RefuseAllocation(n);
        const int32_t built = BuildPatchGeometry(patch);
        CountingMemory.refuseAt = 0;
        ErrorTake();
        if (built) {
            break;
        }
        ++refused;
        SCOPED_TRACE("allocation " + std::to_string(n) + " refused");
        EXPECT_EQ(patch->atomic, nullptr);
        EXPECT_EQ(CountingMemory.live, live);
        EXPECT_EQ(ViewerTotals.triangleCount, 0);
        EXPECT_EQ(ViewerTotals.vertexCount, 0);
    }
    EXPECT_GT(refused, 5);
    ASSERT_NE(patch->atomic, nullptr);
    EXPECT_EQ(TessellatePatch(patch), 1);
    EXPECT_EQ(ViewerTotals.triangleCount, 36);
}

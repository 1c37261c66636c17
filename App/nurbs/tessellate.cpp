// Tessellation of patches into engine geometry: BuildPatchGeometry (grid topology, texture
// coordinates, the environment-mapped Material, the Atomic on its Frame in the Clump and World),
// TessellatePatch over a grid window, ReleasePatchGeometry, RetessellatePatch, ToggleTwoSided,
// UpdateMovedPoint and the viewer's totals. Depends on the surface evaluator, the world objects,
// the material effects and the platform's path conversion.
#include "App/nurbs/tessellate.h"

#include <cmath>

#include "App/nurbs/datafolder.h"
#include "App/nurbs/surface/nurbseval.h"
#include "App/nurbs/surface/nurbssurface.h"
#include "App/skel/platform.h"
#include "engine/core/frame.h"
#include "engine/core/vector.h"
#include "engine/image/image.h"
#include "engine/image/texture.h"
#include "engine/plugins/matfx.h"
#include "engine/world/atomic.h"
#include "engine/world/geometry.h"
#include "engine/world/material.h"
#include "engine/world/world.h"

PatchSceneObjects PatchScene;
PatchTotals ViewerTotals;

// ---------------------------------------------------------------------------------------------
// Building.

// The patch's texture "base" from the viewer's texture folder, linearly filtered; one
// reference is the caller's. Null when it cannot be read.
static Texture *PatchReadBaseTexture()
{
    char *path = MakePlatformPath(ViewerTextureFolder());
    const char *set = path ? ImageSetPath(path) : nullptr;
    FreePlatformPath(path);
    if (!set) {
        return nullptr;
    }
    Texture *base = TextureRead("base", nullptr);
    if (base && !TextureSetFilterMode(base, 2)) {
        TextureDestroy(base);
        return nullptr;
    }
    return base;
}

// The one Material of a patch: the base texture, full lighting coefficients and the
// environment map of the main light's Frame as highlight. One reference is the caller's; null
// (nothing left behind) when a step fails.
static Material *PatchCreateMaterial(Texture *base)
{
    Material *material = MaterialCreate();
    if (!material) {
        return nullptr;
    }
    const SurfaceProperties lit = {1.0f, 1.0f, 1.0f};
    MaterialSetSurfaceProperties(material, &lit);
    if (!MatFxSetEffect(material, EffectEnvMap) ||
        !MatFxSetEnvMap(material, PatchScene.specular, PatchScene.lightFrame, 0,
                        PatchHighlightCoefficient) ||
        !MaterialSetTexture(material, base)) {
        MaterialDestroy(material);
        return nullptr;
    }
    return material;
}

// The triangles cell by cell (row outer, column inner), each cell's front pair followed by its
// back pair when two-sided, all of the one Material. 0 when the Material cannot join the
// Geometry's list.
static int32_t PatchFillTriangles(Geometry *geometry, const NurbsSurface *patch,
                                  Material *material)
{
    const int32_t resU = patch->resU;
    const int32_t resV = patch->resV;
    const int32_t side = (resU + 1) * (resV + 1);
    GeometryTriangle *triangles = GeometryGetTriangles(geometry);
    GeometryTriangle *t = triangles;
    const int32_t sideTriangles = 2 * resU * resV;
    for (int32_t i = 0; i < resV; ++i) {
        for (int32_t j = 0; j < resU; ++j) {
            const int32_t a = i * (resU + 1) + j;
            const int32_t b = a + resU + 1;
            const int32_t cell = 2 * (i * resU + j);
            t = triangles + cell;
            GeometrySetTriangle(geometry, t, uint16_t(a), uint16_t(b + 1), uint16_t(b));
            GeometrySetTriangle(geometry, t + 1, uint16_t(a), uint16_t(a + 1), uint16_t(b + 1));
            if (!GeometrySetTriangleMaterial(geometry, t, material) ||
                !GeometrySetTriangleMaterial(geometry, t + 1, material)) {
                return 0;
            }
            if (patch->twoSided) {
                // The back copy: the same cell seen from behind, wound the other way.
                GeometryTriangle *back = triangles + sideTriangles + cell;
                GeometrySetTriangle(geometry, back, uint16_t(a + side), uint16_t(b + side),
                                    uint16_t(b + 1 + side));
                GeometrySetTriangle(geometry, back + 1, uint16_t(a + side),
                                    uint16_t(b + 1 + side), uint16_t(a + 1 + side));
                if (!GeometrySetTriangleMaterial(geometry, back, material) ||
                    !GeometrySetTriangleMaterial(geometry, back + 1, material)) {
                    return 0;
                }
            }
        }
    }
    return 1;
}

// The texture runs right to left along U and top to bottom along V; the back copy repeats it.
static void PatchFillTexCoords(Geometry *geometry, const NurbsSurface *patch)
{
    TexCoord *uv = GeometryGetTexCoords(geometry, 1);
    const int32_t side = (patch->resU + 1) * (patch->resV + 1);
    for (int32_t i = 0; i <= patch->resV; ++i) {
        for (int32_t j = 0; j <= patch->resU; ++j) {
            const int32_t k = i * (patch->resU + 1) + j;
            uv[k] = TexCoord{1.0f - float(j) / float(patch->resU), float(i) / float(patch->resV)};
            if (patch->twoSided) {
                uv[k + side] = uv[k];
            }
        }
    }
}

// The Geometry with its triangles, texture coordinates and MeshSet; null (nothing left behind)
// when a step fails.
static Geometry *PatchCreateGeometry(NurbsSurface *patch)
{
    Geometry *geometry =
        GeometryCreate(patch->vertexCount, patch->triangleCount, PatchGeometryFlags);
    if (!geometry) {
        return nullptr;
    }
    Texture *base = PatchReadBaseTexture();
    Material *material = base ? PatchCreateMaterial(base) : nullptr;
    const bool built = material && PatchFillTriangles(geometry, patch, material);
    if (built) {
        PatchFillTexCoords(geometry, patch);
    }
    // The Geometry's triangles hold the Material, the Material holds the texture.
    if (material) {
        MaterialDestroy(material);
    }
    if (base) {
        TextureDestroy(base);
    }
    if (!built || !GeometryUnlock(geometry)) {
        GeometryDestroy(geometry);
        return nullptr;
    }
    return geometry;
}

// The Atomic of the Geometry on a Frame of its own below the Clump's, in the Clump and the
// World; the Atomic keeps the Geometry's reference. Null (the Geometry released) when the
// Atomic or its Frame cannot be made.
static Atomic *PatchCreateAtomic(Geometry *geometry)
{
    Atomic *atomic = AtomicCreate();
    Frame *frame = atomic ? FrameCreate() : nullptr;
    if (!frame) {
        if (atomic) {
            AtomicDestroy(atomic);
        }
        GeometryDestroy(geometry);
        return nullptr;
    }
    AtomicSetFrame(atomic, frame);
    ClumpAddAtomic(PatchScene.clump, atomic);
    FrameAddChild(ClumpGetFrame(PatchScene.clump), frame);
    WorldAddAtomic(PatchScene.world, atomic);
    AtomicSetGeometry(atomic, geometry, 0);
    GeometryDestroy(geometry);
    return atomic;
}

int32_t BuildPatchGeometry(NurbsSurface *patch)
{
    if (!patch || patch->atomic || !PatchScene.world || !PatchScene.clump ||
        !ClumpGetFrame(PatchScene.clump) || patch->resU < 1 || patch->resV < 1) {
        return 0;
    }
    const int64_t sides = patch->twoSided ? 2 : 1;
    const int64_t vertices = sides * (int64_t(patch->resU) + 1) * (int64_t(patch->resV) + 1);
    if (vertices > GeometryMaxVertices) {
        return 0;
    }
    patch->vertexCount = int32_t(vertices);
    patch->triangleCount = int32_t(sides * 2 * patch->resU * patch->resV);

    Geometry *geometry = PatchCreateGeometry(patch);
    Atomic *atomic = geometry ? PatchCreateAtomic(geometry) : nullptr;
    if (!atomic) {
        return 0;
    }
    patch->atomic = atomic;
    // A fresh Geometry has no positions yet: the next evaluation covers the whole grid.
    patch->windowFirstColumn = 0;
    patch->windowLastColumn = patch->resU;
    patch->windowFirstRow = 0;
    patch->windowLastRow = patch->resV;
    ViewerTotals.triangleCount += patch->triangleCount;
    ViewerTotals.vertexCount += patch->vertexCount;
    return 1;
}

// ---------------------------------------------------------------------------------------------
// Evaluating.

static bool PatchWindowIsWholeGrid(const NurbsSurface *patch)
{
    return patch->windowFirstColumn <= 0 && patch->windowLastColumn >= patch->resU &&
           patch->windowFirstRow <= 0 && patch->windowLastRow >= patch->resV;
}

// The sphere grown just enough to hold the window's new positions as well (the back copy shares
// them). Walking every vertex for an exact sphere would cost more than a corner window's
// evaluation on every frame of a drag; a sphere that only grows stays safe for culling and
// picking, and the next whole-grid evaluation makes it exact again.
static BoundingSphere PatchGrowSphere(BoundingSphere sphere, const Vector *positions,
                                      const NurbsSurface *patch, const NurbsGridWindow &window)
{
    for (int32_t i = window.firstRow; i <= window.lastRow; ++i) {
        for (int32_t j = window.firstColumn; j <= window.lastColumn; ++j) {
            const Vector d = VecSub(positions[i * (patch->resU + 1) + j], sphere.centre);
            const float distance = std::sqrt(VecDot(d, d));
            if (distance > sphere.radius) {
                // The smallest sphere holding the old one and the point, a little larger so
                // that rounding cannot leave the point outside.
                const float radius = 0.5f * (sphere.radius + distance);
                sphere.centre = VecAdd(sphere.centre,
                                       VecScale(d, (radius - sphere.radius) / distance));
                sphere.radius = radius * 1.001f;
            }
        }
    }
    return sphere;
}

int32_t TessellatePatch(NurbsSurface *patch)
{
    if (!patch || !patch->atomic || !patch->atomic->geometry) {
        return 0;
    }
    Geometry *geometry = patch->atomic->geometry;
    MorphKey *key = GeometryGetMorphKey(geometry, 0);
    Vector *positions = MorphKeyGetVertices(key);
    Vector *normals = MorphKeyGetNormals(key);
    const int32_t half = patch->twoSided ? geometry->vertexCount / 2 : 0;
    NurbsGridWindow window = {patch->resU,          patch->resV,
                              patch->windowFirstRow, patch->windowLastRow,
                              patch->windowFirstColumn, patch->windowLastColumn,
                              0};
    // Positions and normals alone change: instancing recopies just those, and the triangles
    // and MeshSet stay as built.
    GeometryLock(geometry, LockVertices | LockNormals);
    const int32_t evaluated = EvaluateSurfaceGrid(patch, &window, positions, normals);
    if (evaluated && patch->twoSided) {
        for (int32_t i = window.firstRow; i <= window.lastRow; ++i) {
            for (int32_t j = window.firstColumn; j <= window.lastColumn; ++j) {
                const int32_t k = i * (patch->resU + 1) + j;
                positions[k + half] = positions[k];
                normals[k + half] = VecScale(normals[k], -1.0f);
            }
        }
    }
    BoundingSphere sphere;
    if (PatchWindowIsWholeGrid(patch) || key->boundingSphere.radius <= 0.0f) {
        MorphKeyCalcBoundingSphere(key, &sphere);
    } else {
        sphere = PatchGrowSphere(key->boundingSphere, positions, patch, window);
    }
    MorphKeySetBoundingSphere(key, &sphere);
    // The Atomic keeps its own copy of the key's sphere, taken when the Geometry was set (before
    // any position existed): it takes the new one at the next sync, for the World's sectors and
    // for picking.
    patch->atomic->interpolator.flags |= MorphReinterpolateSphere;
    if (Frame *frame = AtomicGetFrame(patch->atomic)) {
        FrameMarkDirty(frame);
    }
    GeometryUnlock(geometry);
    return evaluated;
}

int32_t ReleasePatchGeometry(NurbsSurface *patch)
{
    if (!patch || !patch->atomic) {
        return 1;
    }
    Atomic *atomic = patch->atomic;
    if (atomic->clump) {
        ClumpRemoveAtomic(atomic->clump, atomic);
    }
    if (World *world = AtomicGetWorld(atomic)) {
        WorldRemoveAtomic(world, atomic);
    }
    Frame *frame = AtomicGetFrame(atomic);
    if (frame) {
        FrameRemoveChild(frame);
    }
    AtomicSetFrame(atomic, nullptr);
    if (frame) {
        FrameDestroy(frame);
    }
    AtomicDestroy(atomic);
    patch->atomic = nullptr;
    ViewerTotals.triangleCount -= patch->triangleCount;
    ViewerTotals.vertexCount -= patch->vertexCount;
    return 1;
}

// The patch's grid rebuilt from nothing and evaluated whole.
static int32_t PatchRebuild(NurbsSurface *patch)
{
    ReleasePatchGeometry(patch);
    if (!BuildPatchGeometry(patch)) {
        return 0;
    }
    return TessellatePatch(patch);
}

int32_t RetessellatePatch(NurbsSurface *patch, int32_t resU, int32_t resV)
{
    if (!patch || !patch->atomic || resU < 1 || resV < 1) {
        return 0;
    }
    if (resU == patch->resU && resV == patch->resV) {
        return 1;
    }
    patch->resU = resU;
    patch->resV = resV;
    return PatchRebuild(patch);
}

int32_t ToggleTwoSided(NurbsSurface *patch)
{
    if (!patch || !patch->atomic) {
        return 0;
    }
    patch->twoSided = !patch->twoSided;
    return PatchRebuild(patch);
}

// The grid lines whose parameters lie in [from, to] of the domain [lo, hi] cut into res
// segments, clamped to the grid.
static void PatchWindowRange(float from, float to, float lo, float hi, int32_t res,
                             int32_t *first, int32_t *last)
{
    const double width = double(hi) - double(lo);
    double a = width > 0.0 ? std::floor((double(from) - lo) * res / width) : 0.0;
    double b = width > 0.0 ? std::floor((double(to) - lo) * res / width) : double(res);
    a = a < 0.0 ? 0.0 : (a > res ? res : a);
    b = b < 0.0 ? 0.0 : (b > res ? res : b);
    *first = int32_t(a);
    *last = int32_t(b);
}

int32_t UpdateMovedPoint(NurbsSurface *patch)
{
    if (!patch || !patch->atomic) {
        return 0;
    }
    const int32_t c = patch->pickedColumn;
    const int32_t r = patch->pickedRow;
    if (!UpdateDerivativeSurfaces(patch, c, r)) {
        return 0;
    }
    // The point moves the surface only over its support: knots c .. c + order in each direction.
    PatchWindowRange(patch->knotsU[c], patch->knotsU[c + patch->orderU], patch->uMin,
                     patch->uMax, patch->resU, &patch->windowFirstColumn,
                     &patch->windowLastColumn);
    PatchWindowRange(patch->knotsV[r], patch->knotsV[r + patch->orderV], patch->vMin,
                     patch->vMax, patch->resV, &patch->windowFirstRow, &patch->windowLastRow);
    return TessellatePatch(patch);
}

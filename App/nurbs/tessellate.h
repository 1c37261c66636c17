// Tessellation of a patch into engine geometry: one Geometry with one environment-mapped
// Material on an Atomic of its own Frame in the viewer's Clump and World (BuildPatchGeometry),
// positions and normals evaluated over a window of its grid (TessellatePatch, UpdateMovedPoint),
// its release (ReleasePatchGeometry), and the changes of resolution and sidedness that rebuild
// it. Keeps the viewer's totals over the patches that own geometry.
#pragma once

#include <cstdint>

struct Clump;
struct Frame;
struct NurbsSurface;
struct Texture;
struct World;

// What every patch's geometry joins and is drawn with. Made and released by the viewer's
// start-up and shutdown; null while not made (the tessellator then builds nothing).
struct PatchSceneObjects {
    World *world;
    Clump *clump;         // every patch atomic's Frame hangs below the Clump's
    Frame *lightFrame;    // the main light's: the environment map moves with it
    Texture *specular;    // the environment map of every patch's highlight
};

extern PatchSceneObjects PatchScene;

// Sums over the patches that currently own an atomic (the patch count over all patches of the
// last rebuild). Written by the operations below and by the scene's rebuild.
struct PatchTotals {
    int32_t patchCount;
    int32_t triangleCount;
    int32_t vertexCount;
};

extern PatchTotals ViewerTotals;

// The geometry flags of every patch: textured, normals, lit, modulated by the Material colour.
constexpr uint8_t PatchGeometryFlags = 0x74;
// The environment map's share of a patch's colour.
constexpr float PatchHighlightCoefficient = 0.5f;

// The patch's grid as a Geometry (triangles, texture coordinates, Material) on a new Atomic in
// the Clump and the World; the window is set to the whole grid, positions are left for
// TessellatePatch. 1, or 0 with nothing made (the patch keeps no atomic): no scene, a
// resolution below 1 or beyond the vertex limit, no texture "base", or no memory.
int32_t BuildPatchGeometry(NurbsSurface *patch);

// Evaluates positions and normals over the patch's window under a vertices-and-normals lock
// (the triangles and MeshSet stay as built), the back copy too when two-sided, then the
// bounding sphere. 1, or 0 for a patch without an atomic or derivative surfaces.
int32_t TessellatePatch(NurbsSurface *patch);

// Takes the atomic out of the Clump and the World and destroys it with its Frame (and so the
// Geometry); the totals lose the patch's counts. A patch without an atomic is left alone. 1.
int32_t ReleasePatchGeometry(NurbsSurface *patch);

// A new grid of resU x resV segments, built and evaluated whole; nothing when both equal the
// patch's. 1, or 0 for a patch without an atomic or resolutions below 1 (nothing changed), or
// when the rebuild failed (the patch is then left without an atomic).
int32_t RetessellatePatch(NurbsSurface *patch, int32_t resU, int32_t resV);

// Flips the two-sided flag and rebuilds the grid whole. 1, or 0 as RetessellatePatch.
int32_t ToggleTwoSided(NurbsSurface *patch);

// After the patch's picked control point (column, row) moved or changed weight: the derivative
// surfaces' row and column through it, then only the grid window under its support. 1, or 0
// for a patch without an atomic or a picked point outside the net.
int32_t UpdateMovedPoint(NurbsSurface *patch);

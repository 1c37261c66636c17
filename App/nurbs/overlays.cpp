// The viewer's overlays: the shared grow-only arrays (EnsureOverlayBuffers), the per-vertex
// colours with the depth cue, and the three line overlays of a patch (DrawWireFrame,
// DrawNormals, DrawControlNet), each filled into the arrays and drawn through immediate-mode 3D
// under its atomic's Frame. Reads the settings (scene.h) and the controls' selection
// (controls.h); depends on the immediate mode, the frames and the engine's memory table.
#include "App/nurbs/overlays.h"

#include "App/nurbs/controls.h"
#include "App/nurbs/scene.h"
#include "App/nurbs/surface/nurbssurface.h"
#include "engine/core/frame.h"
#include "engine/core/memory.h"
#include "engine/pipe/im3d.h"
#include "engine/world/atomic.h"
#include "engine/world/geometry.h"

OverlayBufferState OverlayBuffers;

int32_t EnsureOverlayBuffers(int32_t vertexCount, int32_t indexCount)
{
    if (vertexCount < 0 || indexCount < 0) {
        return 0;
    }
    // An array whose block cannot grow keeps its block and its capacity (a resize that fails
    // leaves the old block untouched); the overlay then skips the frame.
    if (vertexCount > OverlayBuffers.vertexCapacity) {
        const size_t bytes = size_t(vertexCount) * sizeof(Im3DVertex);
        auto *grown = static_cast<Im3DVertex *>(EngineResize(OverlayBuffers.vertices, bytes));
        if (!grown) {
            return 0;
        }
        // The overlays write positions and colours only; the rest of each record stays zero
        // rather than whatever the block held.
        for (int32_t k = OverlayBuffers.vertexCapacity; k < vertexCount; ++k) {
            grown[k] = Im3DVertex{};
        }
        OverlayBuffers.vertices = grown;
        OverlayBuffers.vertexCapacity = vertexCount;
    }
    if (indexCount > OverlayBuffers.indexCapacity) {
        const size_t bytes = size_t(indexCount) * sizeof(uint32_t);
        void *grown = EngineResize(OverlayBuffers.indices, bytes);
        if (!grown) {
            return 0;
        }
        OverlayBuffers.indices = static_cast<uint32_t *>(grown);
        OverlayBuffers.indexCapacity = indexCount;
    }
    return 1;
}

void FreeOverlayBuffers()
{
    if (OverlayBuffers.vertices) {
        EngineFree(OverlayBuffers.vertices);
    }
    if (OverlayBuffers.indices) {
        EngineFree(OverlayBuffers.indices);
    }
    OverlayBuffers = OverlayBufferState{};
}

RGBA OverlayDepthCueColour(const Vector *position, const Vector *viewDirection)
{
    float c = (VecDot(*position, *viewDirection) + 1.0f) * 0.5f;
    // A dragged point can leave the unit sphere the patches were fitted into; beyond it the
    // shade stays white or black instead of wrapping round the byte.
    if (!(c > 0.0f)) {
        c = 0.0f;
    } else if (c > 1.0f) {
        c = 1.0f;
    }
    const uint8_t shade = uint8_t(255.0f * c * c);
    return RGBA{shade, shade, shade, 255};
}

// The front-side grid of MorphKey 0 (positions, normals), or null when the patch has no atomic
// or its geometry does not hold the grid it claims.
static MorphKey *OverlayFrontGrid(const NurbsSurface *patch, int32_t *count)
{
    if (!patch || !patch->atomic || !patch->atomic->geometry || patch->resU < 1 ||
        patch->resV < 1) {
        return nullptr;
    }
    Geometry *geometry = patch->atomic->geometry;
    const int64_t front = int64_t(patch->resU + 1) * int64_t(patch->resV + 1);
    MorphKey *key = GeometryGetMorphKey(geometry, 0);
    if (!key || !key->vertices || front > geometry->vertexCount) {
        return nullptr;
    }
    *count = int32_t(front);
    return key;
}

// The grid vertices' colour: the selected patch's own, else grey or the depth cue.
static void OverlayColourGrid(Im3DVertex *vertices, const Vector *positions, int32_t count,
                              int32_t stride, const NurbsSurface *patch, const RGBA &selected,
                              const Vector *viewDirection)
{
    const bool isSelected = patch == ViewerSelection.patch;
    const bool cued = !isSelected && ViewerSettings.depthCue && viewDirection;
    for (int32_t k = 0; k < count; ++k) {
        const RGBA colour = isSelected ? selected
                            : cued     ? OverlayDepthCueColour(&positions[k], viewDirection)
                                       : OverlayPlainColour;
        for (int32_t s = 0; s < stride; ++s) {
            vertices[k * stride + s].colour = colour;
        }
    }
}

// Hands the filled arrays to the immediate mode under the atomic's Frame and draws them as a
// line list, through `indexCount` indices or (0) over every vertex.
static int32_t OverlaySubmit(const NurbsSurface *patch, int32_t vertexCount, int32_t indexCount)
{
    Frame *frame = AtomicGetFrame(patch->atomic);
    const Matrix *ltm = frame ? FrameGetLTM(frame) : nullptr;
    if (!Im3DTransform(OverlayBuffers.vertices, vertexCount, ltm, Im3DOpaque)) {
        // A failed execution may leave the batch open with nothing to draw.
        Im3DEnd();
        return 0;
    }
    const int32_t drawn = indexCount > 0
                              ? Im3DRenderIndexedPrimitive(Im3DLineList, OverlayBuffers.indices,
                                                           indexCount)
                              : Im3DRenderPrimitive(Im3DLineList);
    Im3DEnd();
    if (drawn) {
        OverlayBuffers.verticesSubmitted += uint64_t(indexCount > 0 ? indexCount : vertexCount);
        ++OverlayBuffers.drawCalls;
    }
    return drawn;
}

int32_t DrawWireFrame(NurbsSurface *patch, const Vector *viewDirection)
{
    int32_t count = 0;
    const MorphKey *key = OverlayFrontGrid(patch, &count);
    if (!key) {
        return 0;
    }
    const int32_t resU = patch->resU;
    const int32_t resV = patch->resV;
    const int32_t indexCount = 2 * (resU * (resV + 1) + (resU + 1) * resV);
    if (!EnsureOverlayBuffers(count, indexCount)) {
        return 0;
    }
    Im3DVertex *vertices = OverlayBuffers.vertices;
    for (int32_t k = 0; k < count; ++k) {
        vertices[k].position = key->vertices[k];
    }
    OverlayColourGrid(vertices, key->vertices, count, 1, patch, OverlaySelectedWireColour,
                      viewDirection);
    uint32_t *index = OverlayBuffers.indices;
    for (int32_t i = 0; i <= resV; ++i) {
        for (int32_t j = 0; j < resU; ++j) {
            const uint32_t k = uint32_t(i * (resU + 1) + j);
            *index++ = k;
            *index++ = k + 1;
        }
    }
    for (int32_t i = 0; i < resV; ++i) {
        for (int32_t j = 0; j <= resU; ++j) {
            const uint32_t k = uint32_t(i * (resU + 1) + j);
            *index++ = k;
            *index++ = k + uint32_t(resU + 1);
        }
    }
    return OverlaySubmit(patch, count, indexCount);
}

int32_t DrawNormals(NurbsSurface *patch, const Vector *viewDirection)
{
    int32_t count = 0;
    const MorphKey *key = OverlayFrontGrid(patch, &count);
    if (!key || !key->normals) {
        return 0;
    }
    if (!EnsureOverlayBuffers(2 * count, 0)) {
        return 0;
    }
    const float s = ViewerSettings.normalsScale;
    Im3DVertex *vertices = OverlayBuffers.vertices;
    for (int32_t k = 0; k < count; ++k) {
        const Vector &p = key->vertices[k];
        const Vector along = VecScale(key->normals[k], s);
        vertices[2 * k].position = patch->twoSided ? VecSub(p, along) : p;
        vertices[2 * k + 1].position = VecAdd(p, along);
    }
    OverlayColourGrid(vertices, key->vertices, count, 2, patch, OverlaySelectedNormalColour,
                      viewDirection);
    return OverlaySubmit(patch, 2 * count, 0);
}

int32_t DrawControlNet(NurbsSurface *patch)
{
    if (!patch || !patch->atomic || !patch->points || !patch->weights || patch->pointsU < 1 ||
        patch->pointsV < 1) {
        return 0;
    }
    const int32_t nU = patch->pointsU;
    const int32_t nV = patch->pointsV;
    // Nets the immediate mode could not take are refused before their arrays are grown.
    if (int64_t(nU) * nV > Im3DMaxVertices) {
        return 0;
    }
    const int32_t count = nU * nV;
    const int32_t indexCount = 2 * ((nU - 1) * nV + nU * (nV - 1));
    if (indexCount == 0 || !EnsureOverlayBuffers(count, indexCount)) {
        return 0;
    }
    const bool picked = ViewerSelection.patch == patch && ViewerSelection.pointPicked &&
                        patch->pickedColumn >= 0 && patch->pickedColumn < nU &&
                        patch->pickedRow >= 0 && patch->pickedRow < nV;
    const int32_t pickedIndex = picked ? patch->pickedRow * nU + patch->pickedColumn : -1;
    Im3DVertex *vertices = OverlayBuffers.vertices;
    for (int32_t i = 0; i < count; ++i) {
        const float w = patch->weights[i];
        const float scale = w != 0.0f ? 1.0f / w : 1.0f;
        const float *q = &patch->points[3 * i];
        vertices[i].position = Vector{q[0] * scale, q[1] * scale, q[2] * scale};
        vertices[i].colour = i == pickedIndex ? OverlayPickedPointColour : OverlayNetColour;
    }
    uint32_t *index = OverlayBuffers.indices;
    for (int32_t r = 0; r < nV; ++r) {
        for (int32_t c = 0; c + 1 < nU; ++c) {
            *index++ = uint32_t(r * nU + c);
            *index++ = uint32_t(r * nU + c + 1);
        }
    }
    for (int32_t r = 0; r + 1 < nV; ++r) {
        for (int32_t c = 0; c < nU; ++c) {
            *index++ = uint32_t(r * nU + c);
            *index++ = uint32_t((r + 1) * nU + c);
        }
    }
    return OverlaySubmit(patch, count, indexCount);
}

// The plane-intersection functions of the clipping nodes, for the perspective and the parallel
// view volume, and the projection of the vertices they make. They read the camera values the
// clipping body loaded into PipeProjection (pipenodes.h); the records are the standard
// clusters' (stdclusters.h, im2d.h).
#include <cstdint>

#include "engine/pipe/clip_local.h"
#include "engine/pipe/pipenodes.h"

// ---------------------------------------------------------------------------------------------
// What every plane function interpolates besides the position.

// One colour byte, truncated towards zero. t leaves [0, 1] only for records whose codes do not
// match their positions; the clamp keeps the conversion defined for those.
static uint8_t ClipByte(uint8_t outside, uint8_t inside, float t)
{
    float value = float(outside) + t * (float(inside) - float(outside));
    if (!(value > 0.0f)) {
        value = 0.0f;
    } else if (value > 255.0f) {
        value = 255.0f;
    }
    return uint8_t(value);
}

// The texture coordinates and the screen colour; the camera colour floats are left alone, as
// lighting (their only reader) has run before clipping.
static void ClipAttributes(const CamVertex &o, const Im2DVertex &os, const CamVertex &i,
                           const Im2DVertex &is, float t, CamVertex *made, Im2DVertex *madeScreen)
{
    made->u = o.u + t * (i.u - o.u);
    made->v = o.v + t * (i.v - o.v);
    madeScreen->colour.red = ClipByte(os.colour.red, is.colour.red, t);
    madeScreen->colour.green = ClipByte(os.colour.green, is.colour.green, t);
    madeScreen->colour.blue = ClipByte(os.colour.blue, is.colour.blue, t);
    madeScreen->colour.alpha = ClipByte(os.colour.alpha, is.colour.alpha, t);
}

static float ClipLerp(float o, float i, float t)
{
    return o + t * (i - o);
}

// The side bits of a coordinate, as Transform gives them: y < 0 top, else beyond the far side
// (z in perspective, 1 in parallel) bottom; the same for x with left and right.
template <bool Perspective>
static uint32_t ClipBitsY(float y, float z)
{
    return y < 0.0f ? ClipTop : (y > (Perspective ? z : 1.0f) ? ClipBottom : 0u);
}

template <bool Perspective>
static uint32_t ClipBitsX(float x, float z)
{
    return x < 0.0f ? ClipLeft : (x > (Perspective ? z : 1.0f) ? ClipRight : 0u);
}

// ---------------------------------------------------------------------------------------------
// The planes. Near and far fix z, so x and y are interpolated and both get their bits again;
// top and bottom fix y and give x its bits again; left and right fix x and keep the rest of the
// outside vertex's code, which the earlier stages made right.

template <bool Perspective>
static float ClipNearFar(float plane, uint32_t bit, const CamVertex &o, const Im2DVertex &os,
                         const CamVertex &i, const Im2DVertex &is, CamVertex *made,
                         Im2DVertex *madeScreen)
{
    const float t = (plane - o.position.z) / (i.position.z - o.position.z);
    const float x = ClipLerp(o.position.x, i.position.x, t);
    const float y = ClipLerp(o.position.y, i.position.y, t);
    made->position = Vector{x, y, plane};
    made->clipCode = bit | ClipBitsY<Perspective>(y, plane) | ClipBitsX<Perspective>(x, plane);
    ClipAttributes(o, os, i, is, t, made, madeScreen);
    return t;
}

template <bool Perspective>
static float ClipNearPlane(const CamVertex &o, const Im2DVertex &os, const CamVertex &i,
                           const Im2DVertex &is, CamVertex *made, Im2DVertex *madeScreen)
{
    return ClipNearFar<Perspective>(PipeProjection.nearClip, ClipNear, o, os, i, is, made,
                                    madeScreen);
}

template <bool Perspective>
static float ClipFarPlane(const CamVertex &o, const Im2DVertex &os, const CamVertex &i,
                          const Im2DVertex &is, CamVertex *made, Im2DVertex *madeScreen)
{
    return ClipNearFar<Perspective>(PipeProjection.farClip, ClipFar, o, os, i, is, made,
                                    madeScreen);
}

template <bool Perspective>
static float ClipTopPlane(const CamVertex &o, const Im2DVertex &os, const CamVertex &i,
                          const Im2DVertex &is, CamVertex *made, Im2DVertex *madeScreen)
{
    const float t = o.position.y / (o.position.y - i.position.y);
    const float x = ClipLerp(o.position.x, i.position.x, t);
    const float z = ClipLerp(o.position.z, i.position.z, t);
    made->position = Vector{x, 0.0f, z};
    made->clipCode = (o.clipCode & ~uint32_t(ClipLeft | ClipRight | ClipBottom)) | ClipTop |
                     ClipBitsX<Perspective>(x, z);
    ClipAttributes(o, os, i, is, t, made, madeScreen);
    return t;
}

// y = z: the distance to the plane is y - z at both ends.
static float ClipBottomPerspective(const CamVertex &o, const Im2DVertex &os, const CamVertex &i,
                                   const Im2DVertex &is, CamVertex *made, Im2DVertex *madeScreen)
{
    const float outsideBeyond = o.position.y - o.position.z;
    const float t = outsideBeyond / (outsideBeyond - (i.position.y - i.position.z));
    const float x = ClipLerp(o.position.x, i.position.x, t);
    const float z = ClipLerp(o.position.z, i.position.z, t);
    made->position = Vector{x, z, z};
    made->clipCode = (o.clipCode & ~uint32_t(ClipLeft | ClipRight | ClipTop)) | ClipBottom |
                     ClipBitsX<true>(x, z);
    ClipAttributes(o, os, i, is, t, made, madeScreen);
    return t;
}

static float ClipBottomParallel(const CamVertex &o, const Im2DVertex &os, const CamVertex &i,
                                const Im2DVertex &is, CamVertex *made, Im2DVertex *madeScreen)
{
    const float t = (1.0f - o.position.y) / (i.position.y - o.position.y);
    const float x = ClipLerp(o.position.x, i.position.x, t);
    const float z = ClipLerp(o.position.z, i.position.z, t);
    made->position = Vector{x, 1.0f, z};
    made->clipCode = (o.clipCode & ~uint32_t(ClipLeft | ClipRight | ClipTop)) | ClipBottom |
                     ClipBitsX<false>(x, z);
    ClipAttributes(o, os, i, is, t, made, madeScreen);
    return t;
}

// x = 0 is the same plane in both projections.
static float ClipLeftPlane(const CamVertex &o, const Im2DVertex &os, const CamVertex &i,
                           const Im2DVertex &is, CamVertex *made, Im2DVertex *madeScreen)
{
    const float t = o.position.x / (o.position.x - i.position.x);
    made->position = Vector{0.0f, ClipLerp(o.position.y, i.position.y, t),
                            ClipLerp(o.position.z, i.position.z, t)};
    made->clipCode = (o.clipCode & ~uint32_t(ClipRight)) | ClipLeft;
    ClipAttributes(o, os, i, is, t, made, madeScreen);
    return t;
}

static float ClipRightPerspective(const CamVertex &o, const Im2DVertex &os, const CamVertex &i,
                                  const Im2DVertex &is, CamVertex *made, Im2DVertex *madeScreen)
{
    const float outsideBeyond = o.position.x - o.position.z;
    const float t = outsideBeyond / (outsideBeyond - (i.position.x - i.position.z));
    const float z = ClipLerp(o.position.z, i.position.z, t);
    made->position = Vector{z, ClipLerp(o.position.y, i.position.y, t), z};
    made->clipCode = (o.clipCode & ~uint32_t(ClipLeft)) | ClipRight;
    ClipAttributes(o, os, i, is, t, made, madeScreen);
    return t;
}

static float ClipRightParallel(const CamVertex &o, const Im2DVertex &os, const CamVertex &i,
                               const Im2DVertex &is, CamVertex *made, Im2DVertex *madeScreen)
{
    const float t = (1.0f - o.position.x) / (i.position.x - o.position.x);
    made->position = Vector{1.0f, ClipLerp(o.position.y, i.position.y, t),
                            ClipLerp(o.position.z, i.position.z, t)};
    made->clipCode = (o.clipCode & ~uint32_t(ClipLeft)) | ClipRight;
    ClipAttributes(o, os, i, is, t, made, madeScreen);
    return t;
}

const ClipPlaneSet ClipPerspectivePlanes = {
    {ClipNearPlane<true>, ClipFarPlane<true>, ClipTopPlane<true>, ClipBottomPerspective,
     ClipLeftPlane, ClipRightPerspective},
    1,
};

const ClipPlaneSet ClipParallelPlanes = {
    {ClipNearPlane<false>, ClipFarPlane<false>, ClipTopPlane<false>, ClipBottomParallel,
     ClipLeftPlane, ClipRightParallel},
    0,
};

// ---------------------------------------------------------------------------------------------
// Projection. A vertex lying on exactly one side plane is put on the raster's edge (and one on
// the near or far plane alone at the device's depth for it) instead of being divided out, so
// that adjacent clipped primitives meet the edge without a rounding gap.

void ClipProject(const CamVertex &camera, Im2DVertex *screen, int32_t perspective)
{
    const ProjectionValues &view = PipeProjection;
    const uint32_t code = camera.clipCode;
    const Vector &p = camera.position;
    const float w = perspective ? 1.0f / p.z : 1.0f;
    switch (code & (ClipLeft | ClipRight)) {
    case ClipLeft:
        screen->x = view.offsetX;
        break;
    case ClipRight:
        screen->x = view.offsetX + view.width;
        break;
    default:
        screen->x = view.offsetX + view.width * w * p.x;
        break;
    }
    switch (code & (ClipLeft | ClipRight | ClipTop | ClipBottom)) {
    case ClipTop:
        screen->y = view.offsetY;
        break;
    case ClipBottom:
        screen->y = view.offsetY + view.height;
        break;
    default:
        screen->y = view.offsetY + view.height * w * p.y;
        break;
    }
    switch (code & (ClipLeft | ClipRight | ClipTop | ClipBottom | ClipNear | ClipFar)) {
    case ClipNear:
        screen->z = view.zBufferNear;
        break;
    case ClipFar:
        screen->z = view.zBufferFar;
        break;
    default:
        screen->z = perspective ? w * view.zScale + view.zShift
                                : p.z * view.zScale + view.zShift;
        break;
    }
    screen->texCoord[0] = camera.u * w;
    screen->texCoord[1] = camera.v * w;
    screen->texCoord[2] = 0.0f;
    screen->texCoord[3] = w;
    screen->recipW = w;
}

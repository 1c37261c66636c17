// Cameras: creation with the defaults, the setters and their checks, the depth mapping, the
// frame sync that rebuilds the view matrix and the world-space frustum, begin/end-update, clear
// and show through the driver, and CameraPixelRay. Also CameraModule, which owns the pool.
#include "engine/core/camera.h"

#include <cmath>
#include <cstring>

#include "engine/core/driver.h"
#include "engine/core/engine.h"
#include "engine/core/errors.h"
#include "engine/core/frame.h"
#include "engine/core/globals.h"
#include "engine/core/pooledmodule.h"
#include "engine/core/rasterrecord.h"
#include "engine/core/registry.h"

// Turns a Camera's settings into the view data that drawing and picking read. A setter checks its
// values, stores them and marks the Camera's Frame dirty; the derived data stays as it was until
// CameraBeginUpdate flushes the dirty Frames, which runs CameraSync before the driver is called.
// CameraSync derives the view matrix and the frustum corners separately from the same window and
// offset, so a change to one formula needs the matching change in the other. The depth scale and
// shift do not wait for the sync: they are recomputed when a clip distance or the projection
// changes.
ExtensionRegistry CameraRegistry = ExtensionRegistryOf(int32_t(sizeof(Camera)));

// Call this before the cameras module opens: the pool takes its entry size from the registry at
// that point, and extension data has to fit in the entry.
int32_t RegisterCameraExtension(int32_t size, uint32_t extensionId,
                                ExtensionConstructor constructor, ExtensionDestructor destructor)
{
    return RegisterExtension(&CameraRegistry, size, extensionId, constructor, destructor, nullptr);
}

// ---------------------------------------------------------------------------------------------
// The cameras module (0x405): its globals are the Camera pool.

static PooledModule CameraPool = {&CameraRegistry, 0, alignof(Camera), 4, 0, 0};

const EngineModule CameraModule = PooledModuleDescriptor<CameraPool>(0x405);

// Takes no Camera because a refusal must leave it untouched; callers run their checks before the
// first write and return this null directly.
static Camera *CameraRefuse()
{
    ErrorSet(ErrorModuleCore, ErrorInvalidArgument);
    return nullptr;
}

// ---------------------------------------------------------------------------------------------
// Depth mapping: z scale and shift take the near plane a hair inside the device's near z and
// the far plane a hair inside its far z.

struct DepthMapping {
    // Negative in perspective when the device's far depth is the larger one, since 1/z falls as z
    // grows.
    float zScale;
    float zShift;
};

// False when the clip distances give no finite mapping.
static bool CameraDepthMapping(int32_t projection, float nearClip, float farClip,
                               DepthMapping *mapping)
{
    // The order near < far keeps f - n from being zero by intent, and near > 0 keeps 1/near
    // defined; parallel cameras follow the same limits.
    if (!std::isfinite(nearClip) || !std::isfinite(farClip) || !(nearClip > 0.0f) ||
        !(farClip > nearClip)) {
        return false;
    }
    const float zNear = EngineGetZBufferNear();
    const float zFar = EngineGetZBufferFar();
    // For a device range of 0 to 1 the planes land on 0.0001 and 0.9999. With a reversed range the
    // inset turns negative, so both ends still move inwards.
    const float inset = (zFar - zNear) * 0.0001f;
    const float zn = zNear + inset;
    const float zf = zFar - inset;
    const bool perspective = projection == CameraPerspective;
    // Perspective depth is linear in 1/z, parallel depth in z, so the same two-point fit below
    // serves both once n and f are chosen.
    const float n = perspective ? 1.0f / nearClip : nearClip;
    const float f = perspective ? 1.0f / farClip : farClip;
    const float scale = (zf - zn) / (f - n);
    // The shift centres the fit so that n gives zn and f gives zf. With near 0.05, far 10 and
    // device depths 0 to 1: n = 20, f = 0.1, scale is about -0.05024 and shift about 1.00492, so
    // depth is 0.0001 at near and 0.9999 at far.
    const float shift = ((zf + zn) - (n + f) * scale) * 0.5f;
    // Catches what the first test lets through: a near clip of 1e-39 is above zero, but its
    // reciprocal overflows to infinity, and two clips very close together can have equal
    // reciprocals.
    if (!std::isfinite(scale) || !std::isfinite(shift)) {
        return false;
    }
    *mapping = DepthMapping{scale, shift};
    return true;
}

// The new view reaches the frustum at the next sync of the Camera's Frame.
static Camera *CameraViewChanged(Camera *camera)
{
    // A Camera without a Frame has nothing to mark, and CameraSync skips it as well.
    if (Frame *frame = CameraGetFrame(camera)) {
        FrameMarkDirty(frame);
    }
    return camera;
}

// Stores clips and projection once they give a finite depth mapping.
static Camera *CameraSetDepthRange(Camera *camera, int32_t projection, float nearClip,
                                   float farClip)
{
    DepthMapping mapping;
    if (!CameraDepthMapping(projection, nearClip, farClip, &mapping)) {
        return CameraRefuse();
    }
    // These five fields change together; a clip or projection stored without its scale and shift
    // would give depths for the old range.
    camera->projection = projection;
    camera->nearPlane = nearClip;
    camera->farPlane = farClip;
    camera->zScale = mapping.zScale;
    camera->zShift = mapping.zShift;
    return CameraViewChanged(camera);
}

// ---------------------------------------------------------------------------------------------
// The camera sync: view matrix and frustum from the Frame's LTM.

// Takes world points w to (x', y', z'), with screen coordinates x'/z', y'/z'.
static void CameraBuildViewMatrix(Camera *camera, const Matrix *ltm)
{
    const Vector &right = ltm->right, &up = ltm->up, &at = ltm->at, &pos = ltm->pos;
    const Vector2 window = camera->viewWindow, offset = camera->viewOffset;
    Vector columnX, columnY;
    float positionX, positionY;
    // Screen x falls along the Frame's right and screen y falls along its up, hence the negative
    // factors. With window 1 and offset 0, a = -0.5 and b = 0.5: the point X = 1, Z = 1 gives x' =
    // 0, and X = -1 gives 1. In both projections the offset cancels at Z = 1, so it shears the
    // view around that plane.
    if (camera->projection == CameraPerspective) {
        // x' = a (X + offset x) + b Z, y' = a' (Y - offset y) + b' Z, z' = Z.
        const float a = -0.5f / window.x, b = 0.5f - a * offset.x;
        const float a2 = -0.5f / window.y, b2 = 0.5f + a2 * offset.y;
        columnX = VecAdd(VecScale(right, a), VecScale(at, b));
        columnY = VecAdd(VecScale(up, a2), VecScale(at, b2));
        // X, Y and Z are measured from the Frame's position, so its dot product with each column
        // is folded into the translation here.
        positionX = a * offset.x - VecDot(pos, columnX);
        positionY = -a2 * offset.y - VecDot(pos, columnY);
    } else {
        // x' = 0.5 + e X + f (Z - 1), y' = 0.5 + e' Y + f' (Z - 1), z' = Z.
        const float e = -0.5f / window.x, f = -e * offset.x;
        const float e2 = -0.5f / window.y, f2 = e2 * offset.y;
        columnX = VecAdd(VecScale(right, e), VecScale(at, f));
        columnY = VecAdd(VecScale(up, e2), VecScale(at, f2));
        positionX = 0.5f - f - VecDot(pos, columnX);
        positionY = 0.5f - f2 - VecDot(pos, columnY);
    }
    const Vector columnZ = at;
    const float positionZ = -VecDot(pos, at);
    Matrix *view = &camera->viewMatrix;
    // The columns are stored transposed: view->right holds what one unit of world x adds to x', y'
    // and z', view->up the same for world y and view->at for world z.
    view->right = Vector{columnX.x, columnY.x, columnZ.x};
    view->up = Vector{columnX.y, columnY.y, columnZ.y};
    view->at = Vector{columnX.z, columnY.z, columnZ.z};
    view->pos = Vector{positionX, positionY, positionZ};
    view->pad1 = view->pad2 = view->pad3 = 0;
    MatrixUpdate(view);
}

// Corner i lies at screen (0,0), (1,0), (1,1), (0,1): the signs of right and up per corner.
static const float CornerRightSign[4] = {1.0f, -1.0f, -1.0f, 1.0f};
static const float CornerUpSign[4] = {1.0f, 1.0f, -1.0f, -1.0f};

// Inverts the mapping of CameraBuildViewMatrix for the four screen corners at both clip distances.
// Picking and the planes rely on the index order, near 0-3 then far 4-7.
static void CameraBuildCorners(Camera *camera, const Matrix *ltm)
{
    const Vector2 window = camera->viewWindow, offset = camera->viewOffset;
    const float depths[2] = {camera->nearPlane, camera->farPlane};
    Vector *corners = camera->frustumCorners;
    if (camera->projection == CameraPerspective) {
        const Vector eye =
            VecAdd(ltm->pos, VecSub(VecScale(ltm->up, offset.y), VecScale(ltm->right, offset.x)));
        // The eye is where the view lines meet, which a view offset moves away from the Frame's
        // position. With window 1 and offset x 0.5, corner 0 starts from X = -0.5 and moves 1.5
        // per unit of depth: X = 1 at depth 1, as without an offset, and 2.5 at depth 2.
        const Vector eyeOffset = VecSub(eye, ltm->pos);
        for (int32_t i = 0; i < 4; ++i) {
            const Vector direction =
                VecAdd(ltm->at, VecAdd(VecScale(ltm->right, CornerRightSign[i] * window.x),
                                       VecScale(ltm->up, CornerUpSign[i] * window.y)));
            const Vector towards = VecSub(direction, eyeOffset);
            for (int32_t d = 0; d < 2; ++d) {
                corners[4 * d + i] = VecAdd(eye, VecScale(towards, depths[d]));
            }
        }
        return;
    }
    // Parallel corners are first built in the Frame's own space. The offset slides them with
    // depth: window 1 and offset x 0.5 put corner 0 at X = 1 for z = 1 and at X = 2 for z = 3.
    for (int32_t d = 0; d < 2; ++d) {
        const float z = depths[d];
        for (int32_t i = 0; i < 4; ++i) {
            corners[4 * d + i] = Vector{CornerRightSign[i] * window.x - offset.x * (1.0f - z),
                                        CornerUpSign[i] * window.y + offset.y * (1.0f - z), z};
        }
    }
    // Transforms in place, from the Frame's space to world space, so the planes and the box can
    // use the corners directly.
    TransformPoints(corners, corners, 8, ltm);
}

// The normal may have any length, as the cross products do; the distance is taken with the
// normalised one, so that both belong to the same plane equation.
static void FrustumPlaneSet(FrustumPlane *plane, const Vector &normal, const Vector &point)
{
    Vector unit;
    VecNormalizeFast(&unit, &normal);
    plane->normal = unit;
    plane->distance = VecDot(unit, point);
    // Tests the sign bit rather than comparing with zero, so -0.0 counts as negative. A normal of
    // (0.6, -0.8, 0.0) gives 1, 0, 1.
    plane->closest[0] = std::signbit(unit.x) ? 0 : 1;
    plane->closest[1] = std::signbit(unit.y) ? 0 : 1;
    plane->closest[2] = std::signbit(unit.z) ? 0 : 1;
    plane->pad = 0;
}

// Needs the corners of this same sync. Each side plane comes from two edges that meet at a far
// corner, and the operand order of the cross product sets which way the normal points: swapping
// the two would turn it into the frustum.
static void CameraBuildPlanes(Camera *camera, const Matrix *ltm)
{
    const Vector *nearC = camera->frustumCorners;
    const Vector *farC = camera->frustumCorners + 4;
    FrustumPlane *planes = camera->frustumPlanes;
    FrustumPlaneSet(&planes[FrustumFar], ltm->at, farC[0]);
    FrustumPlaneSet(&planes[FrustumNear], VecScale(ltm->at, -1.0f), nearC[0]);
    FrustumPlaneSet(&planes[FrustumRight],
                    VecCross(VecSub(nearC[1], farC[1]), VecSub(farC[2], farC[1])), nearC[1]);
    FrustumPlaneSet(&planes[FrustumTop],
                    VecCross(VecSub(farC[0], farC[1]), VecSub(nearC[1], farC[1])), nearC[1]);
    // The parallel branch negates the right and top normals, so those two planes must be filled in
    // before this point.
    if (camera->projection == CameraPerspective) {
        FrustumPlaneSet(&planes[FrustumLeft],
                        VecCross(VecSub(nearC[3], farC[3]), VecSub(farC[0], farC[3])), nearC[3]);
        FrustumPlaneSet(&planes[FrustumBottom],
                        VecCross(VecSub(farC[2], farC[3]), VecSub(nearC[3], farC[3])), nearC[3]);
    } else {
        // Parallel sides are parallel in pairs.
        FrustumPlaneSet(&planes[FrustumLeft], VecScale(planes[FrustumRight].normal, -1.0f),
                        nearC[3]);
        FrustumPlaneSet(&planes[FrustumBottom], VecScale(planes[FrustumTop].normal, -1.0f),
                        nearC[3]);
    }
}

// Without a Frame the matrix, corners, planes and box keep their previous values. The corners come
// before the planes and the box, which are both computed from them.
static FramedObject *CameraSync(FramedObject *object)
{
    Camera *camera = reinterpret_cast<Camera *>(object);   // the FramedObject comes first
    Frame *frame = FramedObjectGetFrame(object);
    if (!frame) {
        return object;
    }
    const Matrix *ltm = FrameGetLTM(frame);
    CameraBuildViewMatrix(camera, ltm);
    CameraBuildCorners(camera, ltm);
    CameraBuildPlanes(camera, ltm);
    BBoxCalculate(&camera->frustumBox, camera->frustumCorners, 8);
    return object;
}

// ---------------------------------------------------------------------------------------------
// Begin and end of an update, as installed in every new Camera.

static Camera *CameraEngineBeginUpdate(Camera *camera)
{
    CurrentGlobals->currentCamera = camera;
    // Has to precede the driver call, so that the driver receives a Camera whose matrix and
    // frustum match the latest Frame and setter changes.
    FrameSyncDirty();
    if (!CurrentGlobals->driverFunctions.slots[DrvBeginCameraUpdate](nullptr, camera, 0)) {
        return nullptr;
    }
    return camera;
}

static Camera *CameraEngineEndUpdate(Camera *camera)
{
    // The Camera is still current during this call, so render states, which RenderStateSet refuses
    // without a current camera, can still be set from within it.
    if (!CurrentGlobals->driverFunctions.slots[DrvEndCameraUpdate](nullptr, camera, 0)) {
        return nullptr;
    }
    CurrentGlobals->currentCamera = nullptr;
    return camera;
}

// Goes through the Camera's own function pointer, so a wrapper installed there takes part; calling
// the engine's function directly would bypass it.
Camera *CameraBeginUpdate(Camera *camera)
{
    return camera->beginUpdate(camera);
}

Camera *CameraEndUpdate(Camera *camera)
{
    return camera->endUpdate(camera);
}

Camera *CameraClear(Camera *camera, const RGBA *colour, int32_t clearMode)
{
    // The cast is needed because all driver slots share one signature with a non-const input.
    void *in = const_cast<RGBA *>(colour);
    if (!CurrentGlobals->driverFunctions.slots[DrvClearCamera](camera, in, clearMode)) {
        return nullptr;
    }
    return camera;
}

Camera *CameraShowRaster(Camera *camera, void *platformArgument, int32_t flags)
{
    // Checked before EnginePresentRaster, which marks a resource frame boundary even when the
    // driver then fails; a Camera without a frame buffer causes no mark.
    if (!camera->frameBuffer) {
        return CameraRefuse();
    }
    return EnginePresentRaster(camera->frameBuffer, platformArgument, flags) ? camera : nullptr;
}

// ---------------------------------------------------------------------------------------------
// Creation and destruction.

Camera *CameraCreate()
{
    Camera *camera = static_cast<Camera *>(PooledModuleAllocate(&CameraPool));
    if (!camera) {
        return nullptr;
    }
    camera->object.object.type = ObjectTypeCamera;
    camera->object.sync = CameraSync;
    camera->projection = CameraPerspective;
    camera->beginUpdate = CameraEngineBeginUpdate;
    camera->endUpdate = CameraEngineEndUpdate;
    MatrixSetIdentity(&camera->viewMatrix);
    camera->viewWindow = Vector2{1.0f, 1.0f};
    camera->recipViewWindow = Vector2{1.0f, 1.0f};
    camera->viewOffset = Vector2{0.0f, 0.0f};
    camera->nearPlane = 0.05f;
    camera->farPlane = 10.0f;
    camera->fogPlane = 5.0f;
    DepthMapping mapping = {0.0f, 0.0f};
    // The depth range is read from the device block now and stored in the Camera; it is read again
    // only when a clip distance or the projection is set.
    CameraDepthMapping(camera->projection, camera->nearPlane, camera->farPlane, &mapping);
    camera->zScale = mapping.zScale;
    camera->zShift = mapping.zShift;
    // Runs after the core fields are set, so extension constructors find the defaults in place.
    ConstructExtensions(&CameraRegistry, camera);
    return camera;
}

int32_t CameraDestroy(Camera *camera)
{
    if (!camera) {
        return 0;
    }
    // Extensions go first, while the Camera still has its Frame and its fields; the pool entry is
    // given back last.
    DestructExtensions(&CameraRegistry, camera);
    FramedObjectRemoveFrame(&camera->object);
    // A destroyed camera must not stay current: render-state changes would still be accepted.
    if (CurrentGlobals->currentCamera == camera) {
        CurrentGlobals->currentCamera = nullptr;
    }
    PooledModuleFree(&CameraPool, camera);
    return 1;
}

// ---------------------------------------------------------------------------------------------
// Setters and getters.

Camera *CameraSetFrame(Camera *camera, Frame *frame)
{
    FramedObjectSetFrame(&camera->object, frame);
    return camera;
}

Frame *CameraGetFrame(const Camera *camera)
{
    return FramedObjectGetFrame(&camera->object);
}

// The reciprocals are tested as well, because a tiny size such as 1e-39 is above zero while its
// reciprocal is infinite.
Camera *CameraSetViewWindow(Camera *camera, float x, float y)
{
    // A minimised window gives a zero view window.
    if (!(x > 0.0f) || !(y > 0.0f) || !std::isfinite(x) || !std::isfinite(y) ||
        !std::isfinite(1.0f / x) || !std::isfinite(1.0f / y)) {
        return CameraRefuse();
    }
    camera->viewWindow = Vector2{x, y};
    // Kept in step with viewWindow here, so the window should not be written directly.
    camera->recipViewWindow = Vector2{1.0f / x, 1.0f / y};
    return CameraViewChanged(camera);
}

const Vector2 *CameraGetViewWindow(const Camera *camera)
{
    return &camera->viewWindow;
}

// Unlike the window, zero and negative offsets are valid; only non-finite values are refused.
Camera *CameraSetViewOffset(Camera *camera, float x, float y)
{
    if (!std::isfinite(x) || !std::isfinite(y)) {
        return CameraRefuse();
    }
    camera->viewOffset = Vector2{x, y};
    return CameraViewChanged(camera);
}

const Vector2 *CameraGetViewOffset(const Camera *camera)
{
    return &camera->viewOffset;
}

// Checked against the current far clip, so the order of two changes matters. Going from 0.05-10 to
// 20-100 needs the far clip first, as a near clip of 20 is refused while far is 10.
Camera *CameraSetNearClip(Camera *camera, float nearClip)
{
    return CameraSetDepthRange(camera, camera->projection, nearClip, camera->farPlane);
}

float CameraGetNearClip(const Camera *camera)
{
    return camera->nearPlane;
}

// The mirror case: when both distances shrink below the current near clip, set the near clip
// first.
Camera *CameraSetFarClip(Camera *camera, float farClip)
{
    return CameraSetDepthRange(camera, camera->projection, camera->nearPlane, farClip);
}

float CameraGetFarClip(const Camera *camera)
{
    return camera->farPlane;
}

float CameraGetFogDistance(const Camera *camera)
{
    return camera->fogPlane;
}

Camera *CameraSetProjection(Camera *camera, int32_t projection)
{
    if (projection != CameraPerspective && projection != CameraParallel) {
        return CameraRefuse();
    }
    // The clips stay the same, but scale and shift must be recomputed because they apply to 1/z in
    // one projection and to z in the other.
    return CameraSetDepthRange(camera, projection, camera->nearPlane, camera->farPlane);
}

int32_t CameraGetProjection(const Camera *camera)
{
    return camera->projection;
}

// Holds the result of the last sync; after a setter it is out of date until the Frame is
// synchronised.
const Matrix *CameraGetViewMatrix(const Camera *camera)
{
    return &camera->viewMatrix;
}

// Stores the pointer without marking the Frame dirty, since neither the view matrix nor the
// frustum depends on the raster. CameraDestroy does not release it.
Camera *CameraSetRaster(Camera *camera, Raster *raster)
{
    camera->frameBuffer = raster;
    return camera;
}

Raster *CameraGetRaster(const Camera *camera)
{
    return camera->frameBuffer;
}

Camera *CameraSetZRaster(Camera *camera, Raster *raster)
{
    camera->zBuffer = raster;
    return camera;
}

Raster *CameraGetZRaster(const Camera *camera)
{
    return camera->zBuffer;
}

// ---------------------------------------------------------------------------------------------
// Picking.

// The point at (fx, fy) of the quadrilateral whose corners lie at screen (0,0), (1,0), (1,1),
// (0,1).
static Vector CornerBlend(const Vector *corners, float fx, float fy)
{
    const Vector top = VecAdd(corners[0], VecScale(VecSub(corners[1], corners[0]), fx));
    // Runs from corner 3 to corner 2, because the corners go round the quadrilateral; this way fx
    // increases in the same direction as on the top edge.
    const Vector bottom = VecAdd(corners[3], VecScale(VecSub(corners[2], corners[3]), fx));
    return VecAdd(top, VecScale(VecSub(bottom, top), fy));
}

// The pixel is not limited to the raster: positions outside it extrapolate beyond the frustum.
// Whole numbers name a pixel's top left corner, so its centre needs 0.5 added. After moving the
// Camera, synchronise first, or the line belongs to the old view.
Camera *CameraPixelRay(Camera *camera, PickLine *line, const Vector2 *pixel)
{
    if (!camera || !line || !pixel || !camera->frameBuffer || !std::isfinite(pixel->x) ||
        !std::isfinite(pixel->y)) {
        return CameraRefuse();
    }
    const int32_t width = camera->frameBuffer->width;
    const int32_t height = camera->frameBuffer->height;
    // An empty raster would make the divisions below yield infinity or NaN.
    if (width <= 0 || height <= 0) {
        return CameraRefuse();
    }
    // On a 640 x 480 raster, pixel (320, 120) gives fractions 0.5 and 0.25.
    const float fx = pixel->x / float(width);
    const float fy = pixel->y / float(height);
    line->start = CornerBlend(camera->frustumCorners, fx, fy);
    // Near and far corners share one order, so equal fractions pick points on the same line of
    // sight.
    line->end = CornerBlend(camera->frustumCorners + 4, fx, fy);
    return camera;
}

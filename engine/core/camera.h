// Cameras: a view onto the scene from the Frame a Camera hangs on: view window and offset,
// clip and fog distances, the rasters it renders into, the view matrix and the world-space
// frustum (kept up to date by the Camera's frame sync), begin/end-update through the driver,
// and the picking line through a pixel. The cameras module (0x405) owns the Camera pool.
#pragma once

#include <cstdint>

#include "engine/core/matrix.h"
#include "engine/core/module.h"
#include "engine/core/object.h"
#include "engine/core/vector.h"

struct ExtensionRegistry;
struct Frame;
struct Raster;
struct RGBA;

struct Vector2 {
    float x, y;
};

enum CameraProjection : int32_t {
    CameraPerspective = 1,
    CameraParallel = 2,
};

// The plane is the set of points p with normal . p = distance; normals point out of the
// frustum. closest[i] is 1 when component i of the normal has its sign bit clear.
struct FrustumPlane {
    Vector normal;
    float distance;
    uint8_t closest[3];
    uint8_t pad;
};

enum FrustumPlaneIndex : int32_t {
    FrustumFar = 0,
    FrustumNear = 1,
    FrustumRight = 2,    // through corners 1 and 2: screen x = 1
    FrustumTop = 3,      // through corners 0 and 1: screen y = 0
    FrustumLeft = 4,     // through corners 3 and 0: screen x = 0
    FrustumBottom = 5,   // through corners 2 and 3: screen y = 1
};

struct Camera;
typedef Camera *(*CameraUpdateFunction)(Camera *camera);

struct Camera {
    FramedObject object;               // type 4; parent: the Frame; sync: the camera sync
    int32_t projection;                // CameraProjection
    CameraUpdateFunction beginUpdate;  // other modules may install a wrapper
    CameraUpdateFunction endUpdate;
    Matrix viewMatrix;                 // world to screen: x/z and y/z run over [0, 1]
    Raster *frameBuffer;
    Raster *zBuffer;
    Vector2 viewWindow;                // half-extent at distance 1 (parallel: the half-extent)
    Vector2 recipViewWindow;
    Vector2 viewOffset;
    float nearPlane;
    float farPlane;
    float fogPlane;
    float zScale;                      // depth = zShift + zScale / z (parallel: * z)
    float zShift;
    int32_t unused;
    FrustumPlane frustumPlanes[6];     // FrustumPlaneIndex order
    BBox frustumBox;
    Vector frustumCorners[8];          // near 0-3 then far 0-3, at screen (0,0) (1,0) (1,1) (0,1)
};

// The world-space line through a pixel, from the near plane to the far plane.
struct PickLine {
    Vector start;
    Vector end;
};

// Clear-mode flags of CameraClear (their handling belongs to the driver).
enum CameraClearMode : int32_t {
    CameraClearImage = 1,
    CameraClearZ = 2,
    CameraClearStencil = 4,
};

// The Camera registry; its current size at the cameras module's open is the pool entry size.
extern ExtensionRegistry CameraRegistry;
int32_t RegisterCameraExtension(int32_t size, uint32_t extensionId,
                                ExtensionConstructor constructor, ExtensionDestructor destructor);

// Perspective, view window (1, 1), near 0.05, far 10, fog 5, no Frame and no rasters; or null.
Camera *CameraCreate();
// The Frame and the rasters stay; a current camera stops being current. Returns success.
int32_t CameraDestroy(Camera *camera);

Camera *CameraSetFrame(Camera *camera, Frame *frame);
Frame *CameraGetFrame(const Camera *camera);

// Through the Camera's begin/end-update functions: synchronise the Frames, make the Camera
// current and hand it to the driver; null when the driver fails.
Camera *CameraBeginUpdate(Camera *camera);
Camera *CameraEndUpdate(Camera *camera);
Camera *CameraClear(Camera *camera, const RGBA *colour, int32_t clearMode);
// Presents the frame buffer (the resource arena's frame boundary); null without one or when
// the driver fails.
Camera *CameraShowRaster(Camera *camera, void *platformArgument, int32_t flags);

// The setters refuse (error 0x80000016, Camera unchanged, null) what would make the view
// infinite or undefined: a view window not above 0 in both axes, a near clip not above 0 or
// not before the far clip, a far clip not beyond the near clip, any non-finite value. A new
// view takes effect at the next begin-update.
Camera *CameraSetViewWindow(Camera *camera, float x, float y);
const Vector2 *CameraGetViewWindow(const Camera *camera);
Camera *CameraSetViewOffset(Camera *camera, float x, float y);
const Vector2 *CameraGetViewOffset(const Camera *camera);
Camera *CameraSetNearClip(Camera *camera, float nearClip);
float CameraGetNearClip(const Camera *camera);
Camera *CameraSetFarClip(Camera *camera, float farClip);
float CameraGetFarClip(const Camera *camera);
float CameraGetFogDistance(const Camera *camera);
// CameraPerspective or CameraParallel.
Camera *CameraSetProjection(Camera *camera, int32_t projection);
int32_t CameraGetProjection(const Camera *camera);
const Matrix *CameraGetViewMatrix(const Camera *camera);

Camera *CameraSetRaster(Camera *camera, Raster *raster);
Raster *CameraGetRaster(const Camera *camera);
Camera *CameraSetZRaster(Camera *camera, Raster *raster);
Raster *CameraGetZRaster(const Camera *camera);

// The line through frame-buffer pixel (x, y) between the frustum corners of the last sync;
// null (error 0x80000016) without a frame buffer or with an empty one.
Camera *CameraPixelRay(Camera *camera, PickLine *line, const Vector2 *pixel);

extern const EngineModule CameraModule;

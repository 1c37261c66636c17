// Camera set-up and clear: begin-update (viewport, projection and view matrices, fog range),
// end-update (a camera texture takes its rendered frame), and the camera clear with a scissor box
// for sub-rasters. Owns GlCameras; reads the render-state cache for the depth and stencil states
// a clear must get round.
#include "engine/opengl/glcamera.h"

#include "engine/core/camera.h"
#include "engine/core/errors.h"
#include "engine/core/frame.h"
#include "engine/opengl/gl_local.h"
#include "engine/opengl/glrasterdata.h"
#include "engine/opengl/glrenderstate.h"

GlCameraState GlCameras;

void GlCameraInitialise()
{
    GlCameras = GlCameraState{nullptr, {0, 0, 0, 255}, 0.0f, 1.0f};
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glFogf(GL_FOG_START, GlCameras.fogStart);
    glFogf(GL_FOG_END, GlCameras.fogEnd);
}

// The engine's rasters have their origin top left, the GL's windows bottom left.
static GLint GlRasterWindowY(const Raster *raster)
{
    return GlClientHeight() - raster->offsetY - raster->height;
}

// A camera texture is read as a texture, row 0 first, so the picture is rendered upside down
// into the frame buffer, which turns the winding of every triangle round.
static void GlCameraProjection(const Camera *camera, const Raster *raster)
{
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    if (raster->type == RasterTypeCameraTexture) {
        glScalef(1.0f, -1.0f, 1.0f);
        glFrontFace(GL_CW);
    } else {
        glFrontFace(GL_CCW);
    }
    const float vx = camera->viewWindow.x;
    const float vy = camera->viewWindow.y;
    const float ox = camera->viewOffset.x;
    const float oy = camera->viewOffset.y;
    const float n = camera->nearPlane;
    const float f = camera->farPlane;
    if (camera->projection == CameraParallel) {
        GLfloat parallel[16] = {};
        parallel[0] = 1.0f / vx;
        parallel[5] = 1.0f / vy;
        parallel[8] = -ox / vx;
        parallel[9] = -oy / vy;
        parallel[10] = -2.0f / (f - n);
        parallel[14] = -(f + n) / (f - n);
        parallel[15] = 1.0f;
        glMultMatrixf(parallel);
        return;
    }
    glFrustum(-n * (ox + vx), n * (vx - ox), -n * (oy + vy), n * (vy - oy), n, f);
}

// The GL looks down its -z with +x to the right; the camera looks along its at vector with
// screen x falling along its right vector, so right and at are negated.
static void GlCameraView(const Camera *camera, const Matrix *ltm)
{
    const Vector &r = ltm->right;
    const Vector &u = ltm->up;
    const Vector &a = ltm->at;
    const GLfloat view[16] = {
        -r.x, u.x, -a.x, 0.0f,   // column 0
        -r.y, u.y, -a.y, 0.0f,
        -r.z, u.z, -a.z, 0.0f,
        0.0f, 0.0f, 0.0f, 1.0f,
    };
    const Vector eye = VecSub(VecAdd(ltm->pos, VecScale(u, camera->viewOffset.y)),
                              VecScale(r, camera->viewOffset.x));
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glMultMatrixf(view);
    glTranslatef(-eye.x, -eye.y, -eye.z);
}

// Fog starts at the camera's fog distance and is full at its far clip.
static void GlCameraFogRange(const Camera *camera)
{
    if (camera->fogPlane != GlCameras.fogStart) {
        glFogf(GL_FOG_START, camera->fogPlane);
        GlCameras.fogStart = camera->fogPlane;
    }
    if (camera->farPlane != GlCameras.fogEnd) {
        glFogf(GL_FOG_END, camera->farPlane);
        GlCameras.fogEnd = camera->farPlane;
    }
}

// in: the Camera, with a frame buffer and a Frame.
int32_t GlCameraBeginUpdate(void *, void *in, int32_t)
{
    Camera *camera = static_cast<Camera *>(in);
    Raster *raster = camera ? CameraGetRaster(camera) : nullptr;
    Frame *frame = camera ? CameraGetFrame(camera) : nullptr;
    if (!raster || !frame) {
        ErrorSet(ErrorModuleCore, ErrorInvalidArgument);
        return 0;
    }
    const Matrix *ltm = FrameGetLTM(frame);
    GlCameras.current = camera;
    if (!GlMakeCurrent()) {
        return 0;
    }
    glViewport(raster->offsetX, GlRasterWindowY(raster), raster->width, raster->height);
    GlCameraProjection(camera, raster);
    GlCameraView(camera, ltm);
    GlCameraFogRange(camera);
    return 1;
}

// A camera texture takes what was rendered into the frame buffer's bottom-left corner; the
// copy's binding is given back to the texture render state afterwards.
static int32_t GlCameraTextureCopy(const Raster *raster)
{
    const GlRasterData *data = GlRasterDataOf(raster);
    if (!data || data->texture == 0) {
        return 1;   // zero-sized: nothing was rendered
    }
    if (!GlMakeCurrent()) {
        return 0;
    }
    glReadBuffer(GL_BACK);
    glBindTexture(GL_TEXTURE_2D, data->texture);
    glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, GlClientHeight() - raster->height,
                        raster->width, raster->height);
    GlRenderStateRebindTexture();
    return 1;
}

// in: the Camera. The current camera is forgotten in every case.
int32_t GlCameraEndUpdate(void *, void *in, int32_t)
{
    Camera *camera = static_cast<Camera *>(in);
    if (!camera) {
        ErrorSet(ErrorModuleCore, ErrorInvalidArgument);
        return 0;
    }
    const Raster *raster = CameraGetRaster(camera);
    int32_t result = 1;
    if (raster && raster->type == RasterTypeCameraTexture) {
        result = GlCameraTextureCopy(raster);
    }
    GlCameras.current = nullptr;
    return result;
}

static void GlCameraClearColour(const RGBA *colour)
{
    const RGBA cached = GlCameras.clearColour;
    if (colour->red == cached.red && colour->green == cached.green &&
        colour->blue == cached.blue && colour->alpha == cached.alpha) {
        return;
    }
    const float scale = 1.0f / 255.0f;
    glClearColor(colour->red * scale, colour->green * scale, colour->blue * scale,
                 colour->alpha * scale);
    GlCameras.clearColour = *colour;
}

// A sub-raster is cleared inside its box only.
static int32_t GlCameraScissor(Raster *raster)
{
    const Raster *top = GlRasterTopLevel(raster);
    if (raster->width == top->width && raster->height == top->height &&
        raster->offsetX == top->offsetX && raster->offsetY == top->offsetY) {
        return 0;
    }
    glEnable(GL_SCISSOR_TEST);
    glScissor(raster->offsetX, GlRasterWindowY(raster), raster->width, raster->height);
    return 1;
}

// out: the Camera; in: its clear colour (RGBA; needed for a colour clear);
// clearMode: CameraClearImage, CameraClearZ, CameraClearStencil.
int32_t GlCameraClear(void *out, void *in, int32_t clearMode)
{
    Camera *camera = static_cast<Camera *>(out);
    const RGBA *colour = static_cast<const RGBA *>(in);
    Raster *raster = camera ? CameraGetRaster(camera) : nullptr;
    if (!raster || ((clearMode & CameraClearImage) && !colour)) {
        ErrorSet(ErrorModuleCore, ErrorInvalidArgument);
        return 0;
    }
    if (!GlMakeCurrent()) {
        return 0;
    }
    if (clearMode & CameraClearImage) {
        GlCameraClearColour(colour);
    }
    const int32_t scissored = GlCameraScissor(raster);
    GLbitfield mask = 0;
    mask |= (clearMode & CameraClearImage) ? GL_COLOR_BUFFER_BIT : 0;
    mask |= (clearMode & CameraClearZ) ? GL_DEPTH_BUFFER_BIT : 0;
    mask |= (clearMode & CameraClearStencil) ? GL_STENCIL_BUFFER_BIT : 0;
    const int32_t stencilAround = (clearMode & CameraClearStencil) && GlRenderStates.stencilEnable;
    const int32_t depthAround = (clearMode & CameraClearZ) && !GlRenderStates.zWrite;
    if (stencilAround) {
        glDisable(GL_STENCIL_TEST);
    }
    if (depthAround) {
        glDepthMask(GL_TRUE);   // the depth mask also masks clears
    }
    glClear(mask);
    if (depthAround) {
        glDepthMask(GL_FALSE);
    }
    if (stencilAround) {
        glEnable(GL_STENCIL_TEST);
    }
    if (scissored) {
        glDisable(GL_SCISSOR_TEST);
    }
    return 1;
}

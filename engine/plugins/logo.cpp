// The logo plugin's life: its attachment (the globals slice and the Camera extension), the
// slice's open, which turns the built-in picture into a texture the driver can draw, and its
// close, the Camera extension's callbacks, the flag and the rectangle. The drawing is in
// logodraw.cpp.
#include "engine/core/errors.h"
#include "engine/core/registry.h"
#include "engine/image/image.h"
#include "engine/image/raster.h"
#include "engine/plugins/logo.h"
#include "engine/plugins/logo_local.h"

LogoPluginState LogoPlugin = {-1, -1, 0};

// A copy the open owns: gamma correction writes into the pixels, and the built-in ones are
// constant.
static Image *LogoOwnCopy(const Image *picture)
{
    Image *copy = ImageCreate(LogoImageWidth, LogoImageHeight, 32);
    if (!copy) {
        return nullptr;
    }
    if (!ImageAllocatePixels(copy) || !ImageCopy(copy, picture)) {
        ImageDestroy(copy);
        return nullptr;
    }
    return copy;
}

// The picture at the size and in the format the driver takes for a texture, gamma-corrected
// for the device; null when an image or the raster cannot be made.
static Raster *LogoMakeRaster()
{
    Image *picture = ImageCreate(LogoImageWidth, LogoImageHeight, 32);
    if (!picture) {
        return nullptr;
    }
    ImageSetStride(picture, LogoImageStride);
    ImageSetPixels(picture, const_cast<uint8_t *>(LogoImagePixels));   // only ever read
    int32_t width = 0, height = 0, depth = 0, flags = 0;
    Image *sized = nullptr;
    if (ImageFindRasterFormat(picture, RasterTypeTexture, &width, &height, &depth, &flags)) {
        sized = width == LogoImageWidth && height == LogoImageHeight
                    ? LogoOwnCopy(picture)
                    : ImageResample(picture, width, height);
    }
    ImageDestroy(picture);
    if (!sized) {
        return nullptr;
    }
    Raster *raster = ImageGammaCorrect(sized) ? RasterCreate(width, height, depth, flags) : nullptr;
    if (raster && !RasterFromImage(raster, sized)) {
        RasterDestroy(raster);
        raster = nullptr;
    }
    ImageDestroy(sized);
    return raster;
}

static void *LogoOpen(void *globals, int32_t offset, int32_t)
{
    LogoGlobals *logo = reinterpret_cast<LogoGlobals *>(static_cast<char *>(globals) + offset);
    *logo = LogoGlobals{nullptr, LogoPositionBottomLeft, Rect{0, 0, 0, 0}};
    logo->logoRaster = LogoMakeRaster();
    if (!logo->logoRaster) {
        return nullptr;
    }
    ++LogoPlugin.openInstances;
    return globals;
}

static void *LogoClose(void *globals, int32_t offset, int32_t)
{
    LogoGlobals *logo = reinterpret_cast<LogoGlobals *>(static_cast<char *>(globals) + offset);
    if (logo->logoRaster) {
        RasterDestroy(logo->logoRaster);
        logo->logoRaster = nullptr;
    }
    --LogoPlugin.openInstances;
    return globals;
}

// Every new camera ends its updates through the logo, which then hands it on.
static void *LogoCameraConstruct(void *object, int32_t offset, int32_t)
{
    Camera *camera = static_cast<Camera *>(object);
    LogoCameraData *data =
        reinterpret_cast<LogoCameraData *>(static_cast<char *>(object) + offset);
    data->flag = 0;
    data->previousEndUpdate = camera->endUpdate;
    camera->endUpdate = LogoEndUpdate;
    return object;
}

static void *LogoCameraDestruct(void *object, int32_t offset, int32_t)
{
    reinterpret_cast<LogoCameraData *>(static_cast<char *>(object) + offset)->flag = 0;
    return object;
}

// A copy would carry the other camera's end-update; copying is refused.
static void *LogoCameraCopy(void *, const void *, int32_t, int32_t)
{
    return nullptr;
}

int32_t LogoPluginAttach()
{
    const int32_t globalsOffset =
        RegisterGlobalsExtension(int32_t(sizeof(LogoGlobals)), LogoPluginId, LogoOpen, LogoClose);
    const int32_t cameraOffset =
        RegisterExtension(&CameraRegistry, int32_t(sizeof(LogoCameraData)), LogoPluginId,
                          LogoCameraConstruct, LogoCameraDestruct, LogoCameraCopy);
    LogoPlugin.globalsOffset = globalsOffset;
    LogoPlugin.cameraOffset = cameraOffset;
    return globalsOffset >= 0 && cameraOffset >= 0;
}

int32_t LogoSetCameraFlag(Camera *camera, int32_t flag)
{
    if (!camera || LogoPlugin.openInstances <= 0 || LogoPlugin.cameraOffset < 0) {
        ErrorSet(LogoPluginId, ErrorInvalidArgument);
        return 0;
    }
    LogoCameraData *data = LogoCameraDataOf(camera);
    const int32_t previous = data->flag;
    data->flag = flag;
    return previous;
}

const Rect *LogoGetRect()
{
    return LogoPlugin.openInstances > 0 ? &LogoGlobalsOf()->rect : nullptr;
}

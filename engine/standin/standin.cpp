// STAND-IN for engine modules that are not built yet: rasters, the image-format registry and
// the raster charset. It only keeps the records the application shell reads back, so that the
// shell runs and its camera utilities can be tested, and presents a raster as the raster module
// will. Each piece is deleted when the real module lands; nothing here renders.
#include "engine/core/arena.h"
#include "engine/core/driver.h"
#include "engine/core/globals.h"
#include "engine/core/memory.h"
#include "engine/image/image.h"
#include "engine/image/raster.h"
#include "engine/toolkits/charset.h"

struct Raster {
    int32_t width, height, depth, flags;
};

int CharsetOpen() { return 1; }
void CharsetClose() {}

int ImageRegisterFormat(const char *, ImageReader, ImageWriter) { return 1; }
Image *ImageReadBmp(const char *) { return nullptr; }
Image *ImageReadPng(const char *) { return nullptr; }

Raster *RasterCreate(int32_t width, int32_t height, int32_t depth, int32_t flags)
{
    // The largest raster a device offers; beyond it creation fails, as with a real driver.
    const int32_t largest = 16384;
    if (width <= 0 || height <= 0 || width > largest || height > largest) {
        return nullptr;
    }
    Raster *raster = static_cast<Raster *>(EngineAllocZeroed(1, sizeof(Raster)));
    if (raster) {
        *raster = Raster{width, height, depth, flags};
    }
    return raster;
}

int RasterDestroy(Raster *raster)
{
    EngineFree(raster);
    return 1;
}

int32_t RasterGetWidth(const Raster *raster) { return raster->width; }
int32_t RasterGetHeight(const Raster *raster) { return raster->height; }

// As the raster module's show: the frame boundary of the resource arena, then the driver.
Raster *RasterShowRaster(Raster *raster, void *platformArgument, int32_t flags)
{
    ResourceFrameMark();
    if (!CurrentGlobals->driverFunctions.slots[DrvPresentRaster](raster, platformArgument,
                                                                 flags)) {
        return nullptr;
    }
    return raster;
}

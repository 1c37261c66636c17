// Images and Rasters through the driver: ImageFromRaster, RasterFromImage and
// ImageFindRasterFormat, each one driver slot with the gamma state carried across. Depends on
// the core (driver slots, the Raster record, errors).
#include "engine/core/driver.h"
#include "engine/core/errors.h"
#include "engine/core/globals.h"
#include "engine/core/rasterrecord.h"
#include "engine/image/image.h"

static DriverFunction ImageDriverSlot(int32_t slot)
{
    return CurrentGlobals->driverFunctions.slots[slot];
}

Image *ImageFromRaster(Image *image, Raster *raster)
{
    if (!image || !raster) {
        ErrorSet(ErrorModuleCore, ErrorInvalidArgument);
        return nullptr;
    }
    if (!ImageDriverSlot(DrvReadImageFromRaster)(image, raster, 0)) {
        return nullptr;   // the driver records why
    }
    if (raster->privateFlags & RasterGammaCorrected) {
        image->flags |= ImageGammaCorrected;
    }
    return image;
}

Raster *RasterFromImage(Raster *raster, Image *image)
{
    if (!raster || !image) {
        ErrorSet(ErrorModuleCore, ErrorInvalidArgument);
        return nullptr;
    }
    if (!ImageDriverSlot(DrvWriteImageToRaster)(raster, image, 0)) {
        return nullptr;
    }
    if (image->flags & ImageGammaCorrected) {
        raster->privateFlags |= RasterGammaCorrected;
    }
    return raster;
}

Image *ImageFindRasterFormat(Image *image, int32_t rasterType, int32_t *width, int32_t *height,
                             int32_t *depth, int32_t *flags)
{
    if (!image || !width || !height || !depth || !flags) {
        ErrorSet(ErrorModuleCore, ErrorInvalidArgument);
        return nullptr;
    }
    // The driver describes the Raster it would make in a record that is never a real Raster.
    Raster described = {};
    described.parent = &described;
    if (!ImageDriverSlot(DrvChooseRasterFormat)(&described, image, rasterType)) {
        return nullptr;
    }
    *width = described.width;
    *height = described.height;
    *depth = described.depth;
    *flags = (int32_t(described.format) << 8) | described.type;
    return image;
}

// STAND-IN for the raster module until it is built: rasters are plain records of the asked
// size with no driver data behind them, so that cameras can be given frame buffers and the
// application shell's camera utilities run and can be tested. Nothing here renders; showing a
// raster presents through the driver as the real module will.
#include "engine/core/engine.h"
#include "engine/core/memory.h"
#include "engine/image/raster.h"

// The largest raster a device offers; beyond it creation fails, as with a real driver.
constexpr int32_t StandinLargestRaster = 16384;

Raster *RasterCreate(int32_t width, int32_t height, int32_t depth, int32_t flags)
{
    if (width <= 0 || height <= 0 || width > StandinLargestRaster ||
        height > StandinLargestRaster) {
        return nullptr;
    }
    Raster *raster = static_cast<Raster *>(EngineAllocZeroed(1, sizeof(Raster)));
    if (raster) {
        raster->parent = raster;
        raster->width = width;
        raster->height = height;
        raster->depth = depth;
        raster->type = uint8_t(flags & 0xFF);
    }
    return raster;
}

int RasterDestroy(Raster *raster)
{
    EngineFree(raster);
    return 1;
}

int32_t RasterGetWidth(const Raster *raster)
{
    return raster->width;
}

int32_t RasterGetHeight(const Raster *raster)
{
    return raster->height;
}

Raster *RasterShowRaster(Raster *raster, void *platformArgument, int32_t flags)
{
    return EnginePresentRaster(raster, platformArgument, flags) ? raster : nullptr;
}

// GlRasterData: its registration with the Raster registry, the accessor, the drawing raster,
// and the size helpers of glrasterdata.h. Depends on the rasters module's registry and the device record.
#include "engine/opengl/glrasterdata.h"

#include "engine/image/raster.h"
#include "engine/opengl/gl_local.h"

GlDrawingState GlDrawing = {nullptr};

int32_t GlRasterRegister()
{
    const int32_t offset =
        RegisterRasterExtension(int32_t(sizeof(GlRasterData)), GlRasterDataId, nullptr, nullptr,
                                nullptr);
    GlDevice.rasterDataOffset = offset;
    return offset >= 0;
}

GlRasterData *GlRasterDataOf(const Raster *raster)
{
    if (!raster || GlDevice.rasterDataOffset < 0) {
        return nullptr;
    }
    const char *base = reinterpret_cast<const char *>(raster);
    return reinterpret_cast<GlRasterData *>(const_cast<char *>(base) + GlDevice.rasterDataOffset);
}

int32_t GlNextPowerOfTwo(int32_t n)
{
    uint32_t v = uint32_t(n) - 1;
    v |= v >> 1;
    v |= v >> 2;
    v |= v >> 4;
    v |= v >> 8;
    v |= v >> 16;
    return int32_t(v + 1);
}

int32_t GlRasterLevelCount(int32_t width, int32_t height)
{
    uint32_t larger = uint32_t(width > height ? width : height);
    int32_t count = 0;
    while (larger) {
        ++count;
        larger >>= 1;
    }
    return count;
}

// The null driver: renders nothing. It accepts the lifecycle requests, offers one windowed
// display mode of 640 x 480 x 32, makes rasters as plain records (no pixels behind them) and
// accepts camera updates, clears and presentation without drawing, so that command-line tools
// and window-less tests can run the engine (its math, streams, rasters and scene objects)
// without a display. Every other slot keeps the engine's failing filler.
#include "engine/core/driver.h"
#include "engine/core/engine.h"
#include "engine/core/rasterrecord.h"

// The largest raster a device offers; beyond it creation fails, as with a real driver.
constexpr int32_t NullLargestRaster = 16384;

static int32_t NullSucceed(void *, void *, int32_t)
{
    return 1;
}

// in: the Raster; integer: type | format word. A raster of the asked size with 32-bit pixels.
static int32_t NullCreateRaster(void *, void *in, int32_t flags)
{
    Raster *raster = static_cast<Raster *>(in);
    if (raster->width < 0 || raster->height < 0 || raster->width > NullLargestRaster ||
        raster->height > NullLargestRaster) {
        return 0;
    }
    raster->type = uint8_t(flags & 0x07);
    raster->flags = uint8_t(flags & 0xF8);
    raster->format = uint8_t(RasterFormat8888 >> 8);
    raster->depth = 32;
    raster->stride = raster->width * 4;
    return 1;
}

static int32_t NullDriverFunctions(DriverFunctionTable *table, int32_t count)
{
    const struct {
        int32_t slot;
        DriverFunction function;
    } filled[] = {
        {DrvBeginCameraUpdate, NullSucceed}, {DrvEndCameraUpdate, NullSucceed},
        {DrvClearCamera, NullSucceed},       {DrvCreateRaster, NullCreateRaster},
        {DrvDestroyRaster, NullSucceed},     {DrvPresentRaster, NullSucceed},
        {DrvRenderOrderHint, NullSucceed},
    };
    for (const auto &entry : filled) {
        if (entry.slot < count) {
            table->slots[entry.slot] = entry.function;
        }
    }
    return 1;
}

static int32_t NullDriverControl(int32_t request, void *out, void *in, int32_t value)
{
    switch (request) {
    case ReqOpen:
    case ReqClose:
    case ReqStart:
    case ReqStop:
        return 1;   // nothing to open or start
    case ReqGetDriverFunctions:
        return NullDriverFunctions(static_cast<DriverFunctionTable *>(out), value);
    case ReqGetDeviceBlock:
        *static_cast<DeviceBlock *>(out) = *DriverGetDeviceBlock();
        return 1;
    case ReqModeCount:
        *static_cast<int32_t *>(out) = 1;
        return 1;
    case ReqModeInfo:
        if (value != 0) {
            return 0;
        }
        *static_cast<DisplayMode *>(out) = DisplayMode{640, 480, 32, 0};
        return 1;
    case ReqUseMode:
        return value == 0;
    case ReqCurrentMode:
        *static_cast<int32_t *>(out) = 0;
        return 1;
    default:
        return 0;   // the subsystem requests and the rest: the engine's own answers
    }
}

static DeviceBlock MakeNullDevice()
{
    DeviceBlock device = {};
    device.gamma = 1.0f;
    device.control = NullDriverControl;
    device.zBufferFar = -65535.0f;
    return device;
}

static DeviceBlock NullDevice = MakeNullDevice();

DeviceBlock *DriverGetDeviceBlock()
{
    return &NullDevice;
}
